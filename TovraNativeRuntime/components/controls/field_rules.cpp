#include "TovraNativeRuntime/components/controls/field_rules.h"

#include "TovraNativeRuntime/core/coercion.h"
#include "TovraNativeRuntime/core/prop_resolver.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovra::native {

std::optional<std::string> bindPath(const Object &props) {
    if (const Value *b = props.find("bind"); b && b->isString() && !b->asString().empty())
        return b->asString();
    if (const Value *n = props.find("name"); n && n->isString() && !n->asString().empty())
        return "/form/" + n->asString();
    return std::nullopt;
}

std::optional<Value> valueAt(const Value &tree, const std::optional<std::string> &path) {
    if (!path)
        return std::nullopt;
    return jsonPointerGet(tree, *path);
}

StringBinding::StringBinding(std::shared_ptr<ScopeRegistry> scope, std::optional<std::string> path,
                             std::string fallback)
    : scope_(std::move(scope)), path_(std::move(path)), fallback_(std::move(fallback)) {}

std::string StringBinding::get() const {
    if (!path_ || !scope_)
        return path_ ? std::string() : fallback_;
    return get(Value(scope_->stateTree()));
}

std::string StringBinding::get(const Value &tree) const {
    if (!path_)
        return fallback_;
    return stringify(valueAt(tree, path_));
}

void StringBinding::set(const std::string &text) const {
    if (path_ && scope_)
        scope_->set(*path_, Value(text));
}

StringBinding stringBinding(std::shared_ptr<ScopeRegistry> scope, std::optional<std::string> path,
                            std::string fallback) {
    return StringBinding(std::move(scope), std::move(path), std::move(fallback));
}

BoolBinding::BoolBinding(std::shared_ptr<ScopeRegistry> scope, std::optional<std::string> path, bool fallback)
    : scope_(std::move(scope)), path_(std::move(path)), fallback_(fallback) {}

bool BoolBinding::get() const {
    if (!path_ || !scope_)
        return path_ ? false : fallback_;
    return get(Value(scope_->stateTree()));
}

bool BoolBinding::get(const Value &tree) const {
    if (!path_)
        return fallback_;
    return truthy(valueAt(tree, path_));
}

void BoolBinding::set(bool on) const {
    if (path_ && scope_)
        scope_->set(*path_, Value(on));
}

BoolBinding boolBinding(std::shared_ptr<ScopeRegistry> scope, std::optional<std::string> path, bool fallback) {
    return BoolBinding(std::move(scope), std::move(path), fallback);
}

FieldMetrics tvFieldMetrics(const std::optional<std::string> &size) {
    if (size && *size == "sm")
        return {8, 5, "caption"};
    if (size && *size == "lg")
        return {14, 10, "body"};
    return {11, 7, "callout"};
}

std::vector<OptionSpec> optionSpecs(const std::optional<std::vector<NodePtr>> &children, std::string_view type,
                                    const EvalCtx &ctx) {
    std::vector<OptionSpec> out;
    if (!children)
        return out;
    for (const NodePtr &child : *children) {
        if (!child || child->type != type)
            continue;
        Object props = PropResolver::resolveProps(type, child->props, ctx);
        const Value *v = props.find("value");
        if (!v || !v->isString() || v->asString().empty())
            continue;
        const Value *l = props.find("label");
        out.push_back({v->asString(), l && l->isString() ? l->asString() : v->asString()});
    }
    return out;
}

std::optional<OptionSpec> rowOption(const Value &row, std::string_view valueField, std::string_view labelField) {
    if (!row.isObject() || row.asObject().empty())
        return std::nullopt;
    const Value *v = row.find(valueField);
    if (!v)
        return std::nullopt;
    std::string value = stringify(*v);
    if (value.empty())
        return std::nullopt;
    const Value *l = row.find(labelField);
    std::string label = l ? stringify(*l) : std::string();
    if (label.empty())
        label = value;
    return OptionSpec{std::move(value), std::move(label)};
}

std::vector<OptionSpec> selectOptions(const OptionSource &source, const std::optional<std::vector<NodePtr>> &children,
                                      const Value &stateTree, const DataController *data) {
    if (source.collection && !source.collection->empty()) {
        std::vector<OptionSpec> out;
        if (!data)
            return out;
        std::string_view valueField = source.optionValue.empty() ? "id" : std::string_view(source.optionValue);
        std::string_view labelField = source.optionLabel.empty() ? "label" : std::string_view(source.optionLabel);
        const std::vector<Value> &rows = data->items(*source.collection, source.optionQuery);
        out.reserve(rows.size());
        for (const Value &row : rows)
            if (auto o = rowOption(row, valueField, labelField))
                out.push_back(std::move(*o));
        return out;
    }
    EvalCtx ctx;
    ctx.state = stateTree;
    return optionSpecs(children, "Option", ctx);
}

std::vector<OptionSpec> segmentSpecs(const std::vector<Object> &options) {
    std::vector<OptionSpec> out;
    for (const Object &o : options) {
        const Value *v = o.find("value");
        if (o.empty() || !v || !v->isString())
            continue;
        const Value *l = o.find("label");
        out.push_back({v->asString(), l && l->isString() ? l->asString() : v->asString()});
    }
    return out;
}

std::optional<double> numberFieldWrite(double x, std::optional<double> lo, std::optional<double> hi) {
    if (!std::isfinite(x))
        return std::nullopt;
    if (lo && std::isfinite(*lo))
        x = std::max(x, *lo);
    if (hi && std::isfinite(*hi))
        x = std::min(x, *hi);
    return x;
}

Value jsonNumber(double x) {
    if (std::isfinite(x) && std::trunc(x) == x && std::fabs(x) <= 9007199254740992.0)
        return Value(int64_t(x));
    return Value(x);
}

SliderTrack SliderTrack::make(double min, double max, double step) {
    SliderTrack t;
    t.min = std::isfinite(min) ? min : 0;
    t.max = std::isfinite(max) ? std::max(t.min, max) : t.min;
    t.step = std::isfinite(step) && step > 0 ? step : 0;
    t.tick = t.step > 0 ? t.step : 0.01;
    double span = t.max - t.min;
    double n = std::isfinite(span) ? std::ceil(span / t.tick - 1e-9) : std::numeric_limits<double>::infinity();
    if (!(n <= double(kMaxTicks))) {
        // A fine step over a wide range: coarser ticks, each a whole number of steps where
        // that can be had. Divided first, so that a span beyond the doubles still has ticks.
        n = kMaxTicks;
        t.tick = t.max / n - t.min / n;
        if (t.step > 0)
            if (double k = std::ceil(t.tick / t.step); std::isfinite(k))
                t.tick = k * t.step;
        n = std::ceil(t.max / t.tick - t.min / t.tick - 1e-9);
    }
    t.ticks = int(std::clamp(n, 0.0, double(kMaxTicks)));
    return t;
}

int SliderTrack::tickOf(double value) const {
    if (!std::isfinite(value) || value <= min)
        return 0;
    if (value >= max)
        return ticks;
    double i = std::round((value - min) / tick);
    return int(std::clamp(i, 0.0, double(ticks)));
}

double SliderTrack::valueOf(int i) const {
    if (i >= ticks)
        return max;
    return min + double(std::max(i, 0)) * tick;
}

std::optional<double> SliderTrack::write(double x) const {
    if (!std::isfinite(x))
        return std::nullopt;
    if (step > 0)
        x = min + std::round((x - min) / step) * step;
    // The track's own ends: a max below min is the single point min.
    return std::min(std::max(x, min), max);
}

DateMode dateMode(std::string_view mode) {
    if (mode.empty() || mode == "date")
        return {DateMode::Kind::Date, "yyyy-MM-dd", true};
    if (mode == "datetime")
        return {DateMode::Kind::DateTime, "yyyy-MM-dd'T'HH:mm", false};
    if (mode == "time")
        return {DateMode::Kind::Time, "HH:mm", false};
    return {DateMode::Kind::Date, "yyyy-MM-dd", false};
}

} // namespace tovra::native
