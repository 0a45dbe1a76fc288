// The string, collection, date, clock and format operators of the evaluator.
#include "core/ui/directive_ops.h"
#include "core/ui/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <unordered_map>

namespace tovra::ui::directive {

using namespace ops;

double unitMs(std::string_view u) {
    if (u == "day" || u == "days")
        return 86400000;
    if (u == "hour" || u == "hours")
        return 3600000;
    if (u == "minute" || u == "minutes")
        return 60000;
    if (u == "second" || u == "seconds")
        return 1000;
    return 1;
}

bool isCoreFormatKind(std::string_view k) { return k == "bytes" || k == "rate" || k == "percent" || k == "duration"; }

std::string humanBytes(double v, bool rate) {
    static constexpr const char *kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    if (!(v >= 0))
        v = 0;
    std::string out;
    size_t unit = 0;
    if (v < 1024) {
        appendRounded(out, v, 0);
    } else {
        while (v >= 1024 && unit < 5) {
            v /= 1024;
            ++unit;
        }
        appendRounded(out, v, 1);
        if (out.ends_with(".0"))
            out.resize(out.size() - 2);
    }
    out += ' ';
    out += kUnits[unit];
    if (rate)
        out += "/s";
    return out;
}

std::string formatCore(std::string_view kind, double v) {
    if (kind == "bytes")
        return humanBytes(v, false);
    if (kind == "rate")
        return humanBytes(v, true);
    std::string out;
    if (kind == "percent") {
        if (std::isfinite(v))
            appendRounded(out, v, 0);
        else
            appendPlainDouble(out, v);
        out += '%';
        return out;
    }
    if (kind == "duration") {
        // Clamped to the 64-bit range; a longer duration reads as the longest one.
        double whole = v > 0 ? std::trunc(v) : 0;
        int64_t s = whole >= 9.2e18 ? std::numeric_limits<int64_t>::max() : int64_t(whole);
        int64_t d = s / 86400, h = (s % 86400) / 3600, m = (s % 3600) / 60, sec = s % 60;
        if (d >= 1)
            return std::to_string(d) + "d " + std::to_string(h) + "h";
        if (h > 0)
            return std::to_string(h) + "h " + std::to_string(m) + "m";
        if (m > 0)
            return std::to_string(m) + "m " + std::to_string(sec) + "s";
        return std::to_string(sec) + "s";
    }
    return out;
}

namespace ops {

namespace {

Result<std::string_view> subject(DirectiveContext &ctx, const Value &expr) {
    Value v = TRY(evalRequired(ctx, expr, "value"));
    return valueToString(ctx, v);
}

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// An offset member of slice: absent, failing or NaN gives the fallback.
double offsetArg(DirectiveContext &ctx, const Value &expr, std::string_view name, double fallback, double len) {
    const Value *m = expr.find(name);
    if (m == nullptr)
        return fallback;
    auto v = evalValue(ctx, *m);
    if (!v)
        return fallback;
    double d = toNumber(*v);
    if (std::isnan(d))
        return fallback;
    d = std::trunc(d);
    return d < 0 ? d + len : d;
}

Value sliceOf(std::string_view s, DirectiveContext &ctx, const Value &expr) {
    double len = double(s.size());
    double start = std::clamp(offsetArg(ctx, expr, "start", 0, len), 0.0, len);
    double end = std::min(offsetArg(ctx, expr, "end", len, len), len);
    if (!(end > start))
        return Value::stringRef(std::string_view());
    // Offsets count bytes, but a cut character would make text no renderer can take:
    // an offset inside a character moves to leave that character out.
    auto continues = [&](size_t i) { return i < s.size() && (uint8_t(s[i]) & 0xC0) == 0x80; };
    size_t b = size_t(start), e = size_t(end);
    while (continues(b))
        ++b;
    while (e > b && continues(e))
        --e;
    if (e <= b)
        return Value::stringRef(std::string_view());
    return Value::stringRef(s.substr(b, e - b));
}

Value replaceIn(DirectiveContext &ctx, std::string_view s, std::string_view from, std::string_view to) {
    if (from.empty())
        return Value::stringRef(s);
    size_t hits = 0;
    for (size_t pos = s.find(from); pos != std::string_view::npos; pos = s.find(from, pos + from.size()))
        ++hits;
    if (hits == 0)
        return Value::stringRef(s);
    size_t size = s.size() + hits * to.size() - hits * from.size();
    char *buf = static_cast<char *>(ctx.arena.alloc(size == 0 ? 1 : size, 1));
    char *w = buf;
    size_t last = 0;
    for (size_t pos = s.find(from); pos != std::string_view::npos; pos = s.find(from, pos + from.size())) {
        w = std::copy(s.data() + last, s.data() + pos, w);
        w = std::copy(to.begin(), to.end(), w);
        last = pos + from.size();
    }
    std::copy(s.data() + last, s.data() + s.size(), w);
    return Value::stringRef(std::string_view(buf, size));
}

Value splitOf(DirectiveContext &ctx, std::string_view s, std::string_view sep) {
    Value out = Value::array();
    if (sep.empty()) {
        out.push(ctx.arena, Value::stringRef(s));
        return out;
    }
    size_t start = 0;
    for (;;) {
        size_t pos = s.find(sep, start);
        if (pos == std::string_view::npos) {
            out.push(ctx.arena, Value::stringRef(s.substr(start)));
            return out;
        }
        out.push(ctx.arena, Value::stringRef(s.substr(start, pos - start)));
        start = pos + sep.size();
    }
}

// A time or an amount: booleans, integers, floats and strings that read as floats.
std::optional<double> readTime(const Value &v) {
    double d;
    switch (v.kind()) {
    case json::Kind::Bool:
    case json::Kind::Int:
    case json::Kind::Float:
    case json::Kind::String: d = toNumber(v); break;
    default: return std::nullopt;
    }
    if (std::isnan(d))
        return std::nullopt;
    return d;
}

double amount(DirectiveContext &ctx, const Value &expr, std::string_view name) {
    const Value *m = expr.find(name);
    if (m == nullptr)
        return 0;
    auto v = evalValue(ctx, *m);
    if (!v)
        return 0;
    return readTime(*v).value_or(0);
}

Result<double> unitArg(DirectiveContext &ctx, const Value &expr) {
    const Value *m = expr.find("unit");
    if (m == nullptr)
        return 1.0;
    Value v = TRY(evalValue(ctx, *m));
    return unitMs(valueToString(ctx, v));
}

int64_t nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

Value isoTime(DirectiveContext &ctx, int64_t ms) {
    time_t secs = time_t(ms / 1000);
    tm t{};
    gmtime_r(&secs, &t);
    char *buf = static_cast<char *>(ctx.arena.alloc(32, 1));
    int n = std::snprintf(buf, 32, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                          t.tm_hour, t.tm_min, t.tm_sec, int(ms % 1000));
    return Value::stringRef(std::string_view(buf, size_t(std::clamp(n, 0, 31))));
}

} // namespace

Result<Value> evalStringOp(DirectiveContext &ctx, std::string_view op, const Value &expr) {
    std::string_view s = TRY(subject(ctx, expr));
    if (op == "upper" || op == "lower") {
        char *buf = static_cast<char *>(ctx.arena.alloc(s.empty() ? 1 : s.size(), 1));
        bool up = op == "upper";
        for (size_t i = 0; i < s.size(); ++i) {
            char c = s[i];
            if (up && c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
            else if (!up && c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            buf[i] = c;
        }
        return Value::stringRef(std::string_view(buf, s.size()));
    }
    if (op == "trim") {
        size_t b = 0, e = s.size();
        while (b < e && isTrimmed(s[b]))
            ++b;
        while (e > b && isTrimmed(s[e - 1]))
            --e;
        return Value::stringRef(s.substr(b, e - b));
    }
    if (op == "slice")
        return sliceOf(s, ctx, expr);
    if (op == "replace") {
        std::string_view from = TRY(strArg(ctx, expr, "from"));
        std::string_view to = TRY(strArg(ctx, expr, "to"));
        return replaceIn(ctx, s, from, to);
    }
    std::string_view sep = TRY(strArg(ctx, expr, "sep"));
    return splitOf(ctx, s, sep);
}

Result<Value> evalDateOp(DirectiveContext &ctx, std::string_view op, const Value &expr) {
    if (op == "dateDiff") {
        Value a = TRY(evalRequired(ctx, expr, "a"));
        Value b = TRY(evalRequired(ctx, expr, "b"));
        auto ta = readTime(a), tb = readTime(b);
        if (!ta || !tb)
            return Value();
        double divisor = TRY(unitArg(ctx, expr));
        return aggregateNumber((*ta - *tb) / divisor);
    }
    Value v = TRY(evalRequired(ctx, expr, "value"));
    auto t = readTime(v);
    if (!t)
        return Value();
    if (op == "startOf") {
        const Value *m = expr.find("unit");
        double u = 1;
        if (m)
            u = unitMs(valueToString(ctx, TRY(evalValue(ctx, *m))));
        return aggregateNumber(std::floor(*t / u) * u);
    }
    double total = amount(ctx, expr, "ms");
    total += 1000 * amount(ctx, expr, "seconds");
    total += 60000 * amount(ctx, expr, "minutes");
    total += 3600000 * amount(ctx, expr, "hours");
    total += 86400000 * amount(ctx, expr, "days");
    return aggregateNumber(*t + total);
}

Result<Value> evalConcat(DirectiveContext &ctx, const Value &expr) {
    const Value *args = expr.find("args");
    if (args == nullptr || !args->isArray())
        return fail(Error::BadDirectivePayload);
    Value results = Value::array();
    bool allArrays = true;
    for (const Value &item : *args) {
        Value r = TRY(evalValue(ctx, item));
        allArrays = allArrays && r.isArray();
        results.push(ctx.arena, r);
    }
    if (allArrays) {
        Value out = Value::array();
        for (const Value &r : results)
            for (const Value &x : r)
                out.push(ctx.arena, x);
        return out;
    }
    std::string s;
    for (const Value &r : results)
        writeAsString(s, r);
    return newString(ctx, s);
}

Result<Value> evalMerge(DirectiveContext &ctx, const Value &expr) {
    const Value *args = expr.find("args");
    if (args == nullptr || !args->isArray())
        return fail(Error::BadDirectivePayload);
    // Members are found through an index, so merging large objects stays linear.
    Value out = Value::object();
    std::unordered_map<std::string_view, size_t> at;
    for (const Value &item : *args) {
        Value r = TRY(evalValue(ctx, item));
        for (const json::Member *m = r.memberBegin(); m != r.memberEnd(); ++m) {
            auto [it, fresh] = at.try_emplace(m->name, out.size());
            if (fresh)
                out.append(ctx.arena, m->name, m->value);
            else
                out.memberBegin()[it->second].value = m->value;
        }
    }
    return out;
}

Result<Value> evalCount(DirectiveContext &ctx, const Value &expr) {
    Value v = TRY(evalRequired(ctx, expr, "value"));
    if (v.isString())
        return Value::integer(int64_t(v.asString().size()));
    return Value::integer(int64_t(v.size()));
}

Result<Value> evalPluralize(DirectiveContext &ctx, const Value &expr) {
    Value n = TRY(evalRequired(ctx, expr, "n"));
    const Value *chosen = expr.find(toNumber(n) == 1 ? "one" : "other");
    if (chosen == nullptr)
        return Value::stringRef(std::string_view());
    return evalValue(ctx, *chosen);
}

Result<Value> evalJoin(DirectiveContext &ctx, const Value &expr) {
    Value arr = TRY(evalRequired(ctx, expr, "arr"));
    if (!arr.isArray())
        return Value::stringRef(std::string_view());
    std::string_view sep = expr.stringOr("sep", ", ");
    std::string out;
    for (size_t i = 0; i < arr.size(); ++i) {
        if (i > 0)
            out += sep;
        writeAsString(out, arr[i]);
    }
    return newString(ctx, out);
}

Result<Value> evalNow(DirectiveContext &ctx, const Value &expr) {
    if (const Value *interval = expr.find("interval")) {
        if ((interval->isInt() && interval->asInt() >= 1) || (interval->isFloat() && interval->asFloat() >= 1.0))
            return expr;
    }
    std::string_view format = ctx.now ? "iso" : "epoch_ms";
    if (const Value *f = expr.find("format"))
        format = f->isString() ? f->asString() : "epoch_ms";
    int64_t ms = nowMs();
    if (format == "epoch_seconds")
        return Value::integer(ms / 1000);
    if (format == "iso")
        return ctx.now ? Value::stringRef(*ctx.now) : isoTime(ctx, ms);
    return Value::integer(ms);
}

Result<Value> evalCountdown(DirectiveContext &ctx, const Value &expr) {
    Value p = TRY(evalRequired(ctx, expr, "period"));
    int64_t period = 30;
    if (p.isInt()) {
        period = p.asInt();
    } else if (p.isFloat() && !std::isnan(p.asFloat())) {
        double t = std::trunc(p.asFloat());
        period = t >= 9.2e18 ? std::numeric_limits<int64_t>::max() : t <= -9.2e18 ? std::numeric_limits<int64_t>::min()
                                                                                : int64_t(t);
    } else if (p.kind() == json::Kind::NumberText) {
        std::string_view s = p.asString();
        int64_t n = 0;
        auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        if (ec == std::errc() && ptr == s.data() + s.size())
            period = n;
    }
    if (period <= 0)
        return Value::integer(0);
    Value out = Value::object();
    for (const json::Member *m = expr.memberBegin(); m != expr.memberEnd(); ++m)
        out.append(ctx.arena, m->name, m->name == "period" ? Value::integer(period) : m->value);
    return out;
}

Result<Value> evalFormat(DirectiveContext &ctx, const Value &expr) {
    std::string_view kind = expr.stringOr("kind", "");
    if (isCoreFormatKind(kind)) {
        double v = toNumber(TRY(evalRequired(ctx, expr, "value")));
        if (std::isnan(v))
            return Value::stringRef(std::string_view());
        return newString(ctx, formatCore(kind, v));
    }
    Value out = Value::object();
    for (const json::Member *m = expr.memberBegin(); m != expr.memberEnd(); ++m)
        out.append(ctx.arena, m->name, m->name == "value" ? TRY(evalValue(ctx, m->value)) : m->value);
    return out;
}

} // namespace ops

} // namespace tovra::ui::directive
