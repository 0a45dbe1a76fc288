#include "TovraNativeRuntime/components/texts/text_rules.h"

#include "TovraNativeRuntime/components/display/display_rules.h"
#include "TovraNativeRuntime/core/data_controller.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace tovra::native {

namespace {

DynamicColor system(std::string_view name) {
    return systemColorByName(name).value_or(DynamicColor{});
}

DynamicColor label() {
    return system("labelColor");
}

std::optional<double> number(const Object &o, std::string_view name) {
    const Value *v = o.find(name);
    return v && v->isNumber() ? std::optional<double>(v->asDouble()) : std::nullopt;
}

int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Handler props: "on" and a capital letter (onClick, onRemove, onDismiss, onEnter ...).
bool isHandlerProp(std::string_view name) {
    return name.size() > 2 && name[0] == 'o' && name[1] == 'n' && name[2] >= 'A' && name[2] <= 'Z';
}

NodePtr displayOnly(const NodePtr &n, int depth) {
    if (!n || depth > 64 || !isPluginDisplayType(n->type))
        return nullptr;
    std::optional<Object> props;
    if (n->props) {
        props.emplace();
        for (const auto &[k, v] : *n->props)
            if (!isHandlerProp(k))
                props->append(k, v);
    }
    std::optional<std::vector<NodePtr>> children;
    if (n->children) {
        children.emplace();
        for (const NodePtr &c : *n->children)
            if (NodePtr kept = displayOnly(c, depth + 1))
                children->push_back(std::move(kept));
    }
    // Slots hold triggers, popovers and row templates: none of them is display.
    return std::make_shared<Node>(n->type, n->id, std::move(props), std::move(children), nullptr, nullptr, nullptr,
                                  nullptr, nullptr);
}

} // namespace

std::optional<Object> liveDirective(const std::optional<Value> &v) {
    if (!v || !v->isObject() || v->asObject().empty())
        return std::nullopt;
    const Value *op = v->find("op");
    if (!op || !op->isString())
        return std::nullopt;
    return v->asObject();
}

LiveKind liveKind(const std::optional<Object> &dir) {
    if (!dir)
        return LiveKind::plain;
    const Value *op = dir->find("op");
    if (!op || !op->isString())
        return LiveKind::plain;
    if (op->asString() == "now")
        return LiveKind::now;
    if (op->asString() == "countdown")
        return LiveKind::countdown;
    return LiveKind::plain;
}

int liveIntervalMs(const Object &dir) {
    auto ms = number(dir, "interval");
    if (!ms)
        return 1000;
    if (!(*ms >= 100))
        return 100;
    return int(std::min(*ms, 86'400'000.0));
}

std::string isoMillis(int64_t epochMs) {
    const int64_t secs = floorDiv(epochMs, 1000);
    const int ms = int(epochMs - secs * 1000);
    std::time_t t = std::time_t(secs);
    std::tm tm{};
    if (!gmtime_r(&t, &tm))
        return std::to_string(epochMs);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return buf;
}

std::string liveText(const Object &dir, int64_t epochMs) {
    if (liveKind(dir) == LiveKind::countdown) {
        int64_t period = 30;
        if (auto p = number(dir, "period"))
            // Read as an integer; below 1 is 1, beyond a century counts a century.
            period = !(*p >= 1) ? 1 : *p >= 3.2e9 ? int64_t(3.2e9) : int64_t(*p);
        const int64_t s = epochMs / 1000;
        int64_t rem = s % period;
        if (rem < 0)
            rem += period;
        return std::to_string(period - rem);
    }
    const Value *f = dir.find("format");
    const std::string format = f && f->isString() ? f->asString() : "epoch_ms";
    if (format == "epoch_seconds")
        return std::to_string(epochMs / 1000);
    if (format == "iso")
        return isoMillis(epochMs);
    return std::to_string(epochMs);
}

namespace {

std::function<int64_t()> &clockSlot() {
    static std::function<int64_t()> clock;
    return clock;
}

} // namespace

int64_t liveNowMs() {
    if (clockSlot())
        return clockSlot()();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void setLiveClock(std::function<int64_t()> clock) {
    clockSlot() = std::move(clock);
}

bool isLiveValue(const Value &v) {
    const Value *op = v.isObject() ? v.find("op") : nullptr;
    return op && op->isString() && (op->asString() == "now" || op->asString() == "countdown");
}

bool drawsLiveItself(std::string_view type, std::string_view prop) {
    return prop == "content" && (type == "Text" || type == "Heading" || type == "Badge");
}

int withLiveTexts(std::string_view type, Object &props, int64_t epochMs) {
    int every = 0;
    for (auto &[k, v] : props.members()) {
        if (!isLiveValue(v) || drawsLiveItself(type, k))
            continue;
        auto dir = liveDirective(v);
        const int period = liveIntervalMs(*dir);
        v = Value(liveText(*dir, epochMs));
        every = every == 0 ? period : std::min(every, period);
    }
    return every;
}

DynamicColor textColorFor(std::string_view word) {
    if (word == "secondary")
        return system("secondaryLabelColor");
    if (word == "danger" || word == "destructive")
        return system("systemRed");
    if (word == "success")
        return system("systemGreen");
    if (word == "warning")
        return system("systemOrange");
    if (word == "primary")
        return TvTheme::token("accent").value_or(label());
    return label();
}

DynamicColor hlColor(std::string_view cls) {
    std::string_view first = cls;
    size_t start = cls.find_first_not_of('.');
    if (start != std::string_view::npos) {
        size_t end = cls.find('.', start);
        first = cls.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    }
    if (first == "keyword")
        return system("systemPink");
    if (first == "string")
        return system("systemGreen");
    if (first == "comment")
        return system("secondaryLabelColor");
    if (first == "number" || first == "constant")
        return system("systemOrange");
    if (first == "function")
        return system("systemBlue");
    if (first == "type")
        return system("systemTeal");
    return label();
}

std::string_view textStyleFor(bool muted, std::string_view size) {
    if (muted)
        return "footnote";
    if (size == "sm")
        return "caption";
    if (size == "lg")
        return "body";
    return "subheadline";
}

TextCase textCaseOf(const std::optional<std::string> &transform) {
    if (!transform)
        return TextCase::asWritten;
    if (*transform == "uppercase")
        return TextCase::upper;
    if (*transform == "lowercase")
        return TextCase::lower;
    if (*transform == "capitalize")
        return TextCase::capitalized;
    return TextCase::asWritten;
}

HeadingFont headingFontFor(double level) {
    const double l = std::isfinite(level) ? std::trunc(level) : 0;
    if (l == 1)
        return {"largeTitle", true, false};
    if (l == 2)
        return {"title", true, false};
    if (l == 3)
        return {"title3", true, false};
    if (l == 4)
        return {"headline", false, false};
    if (l == 5)
        return {"subheadline", false, true};
    return {"footnote", false, true};
}

std::vector<TextRun> parseRuns(const std::vector<Object> &runs) {
    std::vector<TextRun> out;
    out.reserve(runs.size());
    for (const Object &r : runs) {
        TextRun run;
        if (const Value *t = r.find("text"); t && t->isString())
            run.text = t->asString();
        const Value *marks = r.find("marks");
        if (marks && marks->isList() &&
            std::all_of(marks->asList().begin(), marks->asList().end(), [](const Value &m) { return m.isString(); }))
            for (const Value &m : marks->asList()) {
                const std::string &s = m.asString();
                run.bold |= s == "strong";
                run.italic |= s == "em";
                run.mono |= s == "code";
                run.strike |= s == "strike";
            }
        if (const Value *hl = r.find("hl"); hl && hl->isString())
            run.hl = hl->asString();
        if (const Value *href = r.find("href"); href && href->isString() && mayOpenURL(href->asString()))
            run.href = href->asString();
        out.push_back(std::move(run));
    }
    return out;
}

Object markdownParams(std::string_view source) {
    Object o;
    o.append("text", Value(source));
    return o;
}

std::optional<std::vector<NodePtr>> markdownNodes(const std::optional<std::string> &reply) {
    auto data = DataController::parsePayload(reply);
    if (!data)
        return std::nullopt;
    const Value *nodes = data->find("nodes");
    if (!nodes || !nodes->isList())
        return std::nullopt;
    std::vector<NodePtr> out;
    for (const Value &v : nodes->asList()) {
        auto n = Node::fromJSON(v);
        if (!n)
            continue;
        if (NodePtr kept = displayOnly(*n, 0))
            out.push_back(std::move(kept));
    }
    return out;
}

bool isPluginDisplayType(std::string_view type) {
    static constexpr std::string_view kTypes[] = {"VStack", "HStack", "Text",   "Heading", "CodeBlock", "Link",
                                                  "Divider", "Spacer", "Image", "Icon",    "Badge"};
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

} // namespace tovra::native
