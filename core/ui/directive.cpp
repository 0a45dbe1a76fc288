#include "core/ui/directive.h"

#include "core/ui/directive_ops.h"
#include "core/ui/json_text.h"
#include "core/ui/number_text.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace tovra::ui::directive {

using namespace ops;

uint32_t maxDepth() { return json::ParseOptions{}.maxDepth; }

// ---- conversions ----------------------------------------------------------------------

bool truthy(const Value &v) {
    switch (v.kind()) {
    case json::Kind::Null: return false;
    case json::Kind::Bool: return v.asBool();
    case json::Kind::Int: return v.asInt() != 0;
    case json::Kind::Float: return v.asFloat() != 0; // NaN is true
    case json::Kind::NumberText:
    case json::Kind::String: return !v.asString().empty();
    case json::Kind::Array:
    case json::Kind::Object: return v.size() > 0;
    }
    return false;
}

double toNumber(const Value &v) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    switch (v.kind()) {
    case json::Kind::Bool: return v.asBool() ? 1 : 0;
    case json::Kind::Int: return double(v.asInt());
    case json::Kind::Float: return v.asFloat();
    case json::Kind::String: return parseFloatText(v.asString()).value_or(nan);
    default: return nan;
    }
}

void writeAsString(std::string &out, const Value &v) {
    switch (v.kind()) {
    case json::Kind::Null: return;
    case json::Kind::Bool: out += v.asBool() ? "true" : "false"; return;
    case json::Kind::Int: out += std::to_string(v.asInt()); return;
    case json::Kind::Float: appendPlainDouble(out, v.asFloat()); return;
    case json::Kind::String: out += v.asString(); return;
    default: writeJson(out, v); return;
    }
}

std::string_view valueToString(DirectiveContext &ctx, const Value &v) {
    if (v.isString())
        return v.asString();
    std::string s;
    writeAsString(s, v);
    return ctx.arena.copy(s);
}

// ---- JSON pointer ---------------------------------------------------------------------

namespace {

constexpr size_t kSegmentMax = 256;

const Value *stepInto(const Value *cur, std::string_view seg) {
    if (cur->isArray()) {
        if (seg.empty())
            return nullptr;
        uint64_t index = 0;
        for (char c : seg) {
            if (c < '0' || c > '9')
                return nullptr;
            if (index > (uint64_t(1) << 40))
                return nullptr; // far beyond any array length
            index = index * 10 + uint64_t(c - '0');
        }
        return index < cur->size() ? &(*cur)[size_t(index)] : nullptr;
    }
    if (cur->isObject())
        return cur->find(seg);
    return nullptr;
}

// "~0" → "~", "~1" → "/", a trailing "~" stays; false for any other escape or a result
// longer than the buffer.
bool decodeSegment(std::string_view seg, char *buf, size_t &len) {
    len = 0;
    for (size_t i = 0; i < seg.size(); ++i) {
        char c = seg[i];
        if (c == '~' && i + 1 < seg.size()) {
            char n = seg[++i];
            if (n == '0')
                c = '~';
            else if (n == '1')
                c = '/';
            else
                return false;
        }
        if (len == kSegmentMax)
            return false;
        buf[len++] = c;
    }
    return true;
}

} // namespace

const Value *jsonPointer(const Value &root, std::string_view p) {
    if (p.empty())
        return &root;
    if (p[0] != '/')
        return nullptr;
    const Value *cur = &root;
    size_t pos = 1;
    for (;;) {
        size_t slash = p.find('/', pos);
        std::string_view seg = p.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
        char buf[kSegmentMax];
        if (seg.find('~') != std::string_view::npos) {
            size_t len = 0;
            if (!decodeSegment(seg, buf, len))
                return nullptr;
            seg = std::string_view(buf, len);
        }
        cur = stepInto(cur, seg);
        if (cur == nullptr)
            return nullptr;
        if (slash == std::string_view::npos)
            return cur;
        pos = slash + 1;
    }
}

std::string formatRouterStackPath(std::string_view key) {
    std::string path = "/state/_router/stacks/";
    path += key;
    path += "/stack";
    return path;
}

// ---- shared operator helpers ----------------------------------------------------------

namespace ops {

Value newString(DirectiveContext &ctx, std::string_view s) { return Value::string(ctx.arena, s); }

Value mathNumber(double d) {
    if (std::isfinite(d) && std::fabs(d) < 1e15 && std::trunc(d) == d)
        return Value::integer(int64_t(d));
    return Value::number(d);
}

Value aggregateNumber(double d) {
    if (std::isfinite(d) && std::fabs(d) < 9e15 && std::floor(d) == d)
        return Value::integer(int64_t(d));
    return Value::number(d);
}

Result<Value> evalRequired(DirectiveContext &ctx, const Value &expr, std::string_view name) {
    const Value *m = expr.find(name);
    if (m == nullptr)
        return fail(Error::BadDirectivePayload);
    return evalValue(ctx, *m);
}

Result<std::string_view> strArg(DirectiveContext &ctx, const Value &expr, std::string_view name) {
    const Value *m = expr.find(name);
    if (m == nullptr)
        return std::string_view();
    Value v = TRY(evalValue(ctx, *m));
    return valueToString(ctx, v);
}

namespace {

// Counts one level of nesting for the scope of a walk step.
class DepthGuard {
public:
    explicit DepthGuard(DirectiveContext &ctx) : ctx_(ctx) { ++ctx_.depth; }
    ~DepthGuard() { --ctx_.depth; }

private:
    DirectiveContext &ctx_;
};

Result<Value> walk(DirectiveContext &ctx, const Value &v) {
    if (v.isArray()) {
        Value out = Value::array();
        for (const Value &item : v)
            out.push(ctx.arena, TRY(evalValue(ctx, item)));
        return out;
    }
    if (const Value *op = v.find("op"); op && op->isString())
        return dispatch(ctx, op->asString(), v);
    Value out = Value::object();
    for (const json::Member *m = v.memberBegin(); m != v.memberEnd(); ++m)
        out.append(ctx.arena, m->name, TRY(evalValue(ctx, m->value)));
    return out;
}

} // namespace

Result<Value> evalValue(DirectiveContext &ctx, const Value &v) {
    if (!v.isArray() && !v.isObject())
        return v;
    if (ctx.depth >= maxDepth())
        return fail(Error::TooDeep);
    DepthGuard guard(ctx);
    return walk(ctx, v);
}

} // namespace ops

Result<Value> eval(DirectiveContext &ctx, const Value &v) {
    try {
        return evalValue(ctx, v);
    } catch (const std::bad_alloc &) {
        return fail(Error::OutOfMemory);
    }
}

// ---- state, data, control -------------------------------------------------------------

namespace {

Value found(const Value *v) { return v ? *v : Value(); }

Result<Value> evalState(DirectiveContext &ctx, const Value &expr) {
    const Value *path = expr.find("path");
    if (path == nullptr)
        return fail(Error::BadDirectivePayload);
    Value p = *path;
    if (!p.isString()) {
        p = TRY(evalValue(ctx, p));
        if (!p.isString())
            return fail(Error::BadDirectivePayload);
    }
    return found(jsonPointer(ctx.root, p.asString()));
}

Result<Value> evalBindItem(DirectiveContext &ctx, const Value &expr) {
    const Value *field = expr.findString("field");
    if (field == nullptr)
        return fail(Error::BadDirectivePayload);
    constexpr std::string_view prefix = "/item/";
    char buf[kSegmentMax];
    std::string_view f = field->asString();
    if (prefix.size() + f.size() > sizeof buf)
        return fail(Error::PointerError);
    std::memcpy(buf, prefix.data(), prefix.size());
    if (!f.empty())
        std::memcpy(buf + prefix.size(), f.data(), f.size());
    return found(jsonPointer(ctx.root, std::string_view(buf, prefix.size() + f.size())));
}

Result<Value> evalBindRouteParam(DirectiveContext &ctx, const Value &expr) {
    const Value *key = expr.findString("key");
    if (key == nullptr)
        return fail(Error::BadDirectivePayload);
    std::string_view active = "main";
    if (const Value *a = jsonPointer(ctx.root, "/state/_router/active"); a && a->isString() && !a->asString().empty())
        active = a->asString();
    const Value *stack = jsonPointer(ctx.root, formatRouterStackPath(active));
    if (stack == nullptr || !stack->isArray() || stack->size() == 0)
        return Value();
    const Value &top = (*stack)[stack->size() - 1];
    const Value *params = top.findObject("params");
    if (params == nullptr)
        return Value();
    return found(params->find(key->asString()));
}

Result<Value> evalData(DirectiveContext &ctx, const Value &expr) {
    if (!ctx.rows || ctx.rows->fn == nullptr)
        return Value();
    const Value *collection = expr.findString("collection");
    const Value *field = expr.findString("field");
    if (collection == nullptr || field == nullptr)
        return fail(Error::BadDirectivePayload);
    bool latest = expr.trueAt("latest");
    Value query = Value::object();
    if (const Value *where = expr.findObject("where"))
        query.append(ctx.arena, "where", *where);
    if (const Value *orderBy = expr.find("orderBy")) {
        query.append(ctx.arena, "orderBy", *orderBy);
    } else if (latest) {
        Value order = Value::object();
        order.append(ctx.arena, "field", Value::stringRef("ts"));
        order.append(ctx.arena, "direction", Value::stringRef("desc"));
        Value list = Value::array();
        list.push(ctx.arena, order);
        query.append(ctx.arena, "orderBy", list);
    }
    if (const Value *limit = expr.find("limit"))
        query.append(ctx.arena, "limit", *limit);
    else if (latest)
        query.append(ctx.arena, "limit", Value::integer(1));
    std::string text;
    json::write(query, text);
    auto reply = ctx.rows->fn(ctx.rows->ctx, collection->asString(), text, ctx.arena);
    if (!reply)
        return Value();
    auto parsed = json::parse(ctx.arena, *reply);
    if (!parsed || !parsed->isObject())
        return Value();
    const Value *items = parsed->find("items");
    if (items == nullptr || !items->isArray() || items->size() == 0 || !(*items)[0].isObject())
        return Value();
    const Value &record = (*items)[0];
    if (const Value *data = record.find("data"))
        return data->isObject() ? found(data->find(field->asString())) : Value();
    return found(record.find(field->asString()));
}

Result<Value> evalIf(DirectiveContext &ctx, const Value &expr, bool elseRequired) {
    Value c = TRY(evalRequired(ctx, expr, "cond"));
    if (truthy(c))
        return evalRequired(ctx, expr, "then");
    const Value *e = expr.find("else");
    if (e == nullptr)
        return elseRequired ? Result<Value>(fail(Error::BadDirectivePayload)) : Result<Value>(Value());
    return evalValue(ctx, *e);
}

Result<Value> evalSwitch(DirectiveContext &ctx, const Value &expr) {
    Value on = TRY(evalRequired(ctx, expr, "on"));
    const Value *cases = expr.findObject("cases");
    if (cases == nullptr)
        return fail(Error::BadDirectivePayload);
    std::string name;
    writeAsString(name, on);
    if (const Value *hit = cases->find(name))
        return evalValue(ctx, *hit);
    if (const Value *def = expr.find("default"))
        return evalValue(ctx, *def);
    return Value();
}

Result<Value> evalEach(DirectiveContext &ctx, const Value &expr) {
    Value arr = TRY(evalRequired(ctx, expr, "arr"));
    if (!arr.isArray())
        return Value::array();
    const Value *body = expr.find("do");
    if (body == nullptr)
        return fail(Error::BadDirectivePayload);
    Value out = Value::array();
    for (size_t i = 0; i < arr.size(); ++i) {
        Value root = Value::object();
        for (const json::Member *m = ctx.root.memberBegin(); m != ctx.root.memberEnd(); ++m)
            root.append(ctx.arena, m->name, m->value);
        root.set(ctx.arena, "item", arr[i]);
        root.set(ctx.arena, "index", Value::integer(int64_t(i)));
        DirectiveContext inner{ctx.arena, root, ctx.now, std::nullopt, ctx.depth};
        out.push(ctx.arena, TRY(evalValue(inner, *body)));
    }
    return out;
}

// ---- comparisons, logic, arithmetic, aggregates ---------------------------------------

enum class Cmp { Eq, Ne, Gt, Lt, Ge, Le };

template <class T> bool relate(Cmp op, const T &a, const T &b) {
    switch (op) {
    case Cmp::Eq: return a == b;
    case Cmp::Ne: return !(a == b);
    case Cmp::Gt: return a > b;
    case Cmp::Lt: return a < b;
    case Cmp::Ge: return a >= b;
    case Cmp::Le: return a <= b;
    }
    return false;
}

Result<Value> evalCmpAB(DirectiveContext &ctx, const Value &expr, Cmp op) {
    Value a = TRY(evalRequired(ctx, expr, "a"));
    Value b = TRY(evalRequired(ctx, expr, "b"));
    if (a.isString() && b.isString()) {
        int c = a.asString().compare(b.asString()); // unsigned byte order
        return Value::boolean(relate(op, c, 0));
    }
    return Value::boolean(relate(op, toNumber(a), toNumber(b)));
}

Result<Value> evalLogic(DirectiveContext &ctx, const Value &expr, bool isAnd) {
    const Value *args = expr.find("args");
    if (args == nullptr || !args->isArray())
        return fail(Error::BadDirectivePayload);
    for (const Value &item : *args) {
        bool t = truthy(TRY(evalValue(ctx, item)));
        if (isAnd && !t)
            return Value::boolean(false);
        if (!isAnd && t)
            return Value::boolean(true);
    }
    return Value::boolean(isAnd);
}

Result<Value> evalCoalesce(DirectiveContext &ctx, const Value &expr) {
    const Value *args = expr.find("args");
    if (args == nullptr || !args->isArray())
        return fail(Error::BadDirectivePayload);
    for (const Value &item : *args) {
        Value v = TRY(evalValue(ctx, item));
        if (!v.isNull() && !(v.isString() && v.asString().empty()))
            return v;
    }
    return Value();
}

Result<Value> evalMath(DirectiveContext &ctx, const Value &expr) {
    const Value *name = expr.findString("math");
    if (name == nullptr)
        return fail(Error::BadDirectivePayload);
    std::string_view m = name->asString();
    double a = toNumber(TRY(evalRequired(ctx, expr, "a")));
    if (m == "negate")
        return mathNumber(-a);
    double b = toNumber(TRY(evalRequired(ctx, expr, "b")));
    if (m == "add")
        return mathNumber(a + b);
    if (m == "subtract")
        return mathNumber(a - b);
    if (m == "multiply")
        return mathNumber(a * b);
    if (m == "divide")
        return b == 0 ? Value() : mathNumber(a / b);
    if (m == "modulo") {
        if (b == 0)
            return Value();
        double r = std::fmod(a, b);
        return mathNumber(a < 0 ? std::fmod(r + b, b) : r);
    }
    return fail(Error::BadDirectivePayload);
}

enum class Agg { Sum, Avg, Min, Max };

std::optional<double> aggregateCandidate(const Value &v) {
    double d;
    switch (v.kind()) {
    case json::Kind::Bool: return v.asBool() ? 1.0 : 0.0;
    case json::Kind::Int: return double(v.asInt());
    case json::Kind::Float: d = v.asFloat(); break;
    case json::Kind::String: d = parseFloatText(v.asString()).value_or(std::nan("")); break;
    default: return std::nullopt;
    }
    if (std::isnan(d))
        return std::nullopt;
    return d;
}

Result<Value> evalAggregate(DirectiveContext &ctx, const Value &expr, Agg agg) {
    Value arr = TRY(evalRequired(ctx, expr, "arr"));
    if (!arr.isArray())
        return agg == Agg::Sum || agg == Agg::Avg ? Value::integer(0) : Value();
    const Value *field = expr.findString("field");
    double sum = 0, lo = std::numeric_limits<double>::infinity(), hi = -lo;
    size_t count = 0;
    for (const Value &item : arr) {
        const Value *candidate = &item;
        if (field) {
            candidate = item.isObject() ? item.find(field->asString()) : nullptr;
            if (candidate == nullptr)
                continue;
        }
        auto d = aggregateCandidate(*candidate);
        if (!d)
            continue;
        sum += *d;
        ++count;
        lo = std::min(lo, *d);
        hi = std::max(hi, *d);
    }
    switch (agg) {
    case Agg::Sum: return aggregateNumber(sum);
    case Agg::Avg: return count == 0 ? Value::integer(0) : aggregateNumber(sum / double(count));
    case Agg::Min: return count == 0 ? Value() : aggregateNumber(lo);
    case Agg::Max: return count == 0 ? Value() : aggregateNumber(hi);
    }
    return Value();
}

// ---- template and i18n ----------------------------------------------------------------

// The next "}" at or after a position, for scans that only move forward: each search picks
// up where the last one ended, so a text full of openers stays linear.
class NextClose {
public:
    explicit NextClose(std::string_view t) : t_(t) {}
    size_t after(size_t from) {
        if (from > found_ || !searched_) {
            found_ = t_.find('}', from);
            searched_ = true;
        }
        return found_;
    }

private:
    std::string_view t_;
    size_t found_ = 0;
    bool searched_ = false;
};

Result<Value> evalTemplate(DirectiveContext &ctx, const Value &expr) {
    const Value *tpl = expr.findString("tpl");
    if (tpl == nullptr)
        return fail(Error::BadDirectivePayload);
    std::string_view t = tpl->asString();
    std::string out;
    out.reserve(t.size());
    NextClose closes(t);
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '$' && i + 1 < t.size() && t[i + 1] == '{') {
            size_t close = closes.after(i + 2);
            if (close != std::string_view::npos) {
                if (const Value *v = jsonPointer(ctx.root, t.substr(i + 2, close - i - 2)))
                    writeAsString(out, *v);
                i = close;
                continue;
            }
        }
        out += t[i];
    }
    return newString(ctx, out);
}

Result<Value> evalI18n(DirectiveContext &ctx, const Value &expr) {
    const Value *key = expr.findString("key");
    if (key == nullptr)
        return fail(Error::BadDirectivePayload);
    std::string pointer = "/t/";
    pointer += key->asString();
    const Value *text = jsonPointer(ctx.root, pointer);
    if (text == nullptr || !text->isString())
        return *key;
    const Value *params = expr.findObject("params");
    if (params == nullptr)
        return *text;
    std::string_view t = text->asString();
    std::string out;
    NextClose closes(t);
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '{') {
            size_t close = closes.after(i + 1);
            if (close != std::string_view::npos) {
                if (const Value *p = params->find(t.substr(i + 1, close - i - 1))) {
                    writeAsString(out, TRY(evalValue(ctx, *p)));
                    i = close;
                    continue;
                }
            }
        }
        out += t[i];
    }
    return newString(ctx, out);
}

using OpFn = Result<Value> (*)(DirectiveContext &, const Value &);

struct OpEntry {
    std::string_view name;
    OpFn fn;
};

#define OP(name, body) {name, [](DirectiveContext &ctx, const Value &expr) -> Result<Value> { return body; }}

const OpEntry kOps[] = {
    OP("state", evalState(ctx, expr)),
    OP("bind_state", evalState(ctx, expr)),
    OP("bind_item", evalBindItem(ctx, expr)),
    OP("bind_route_param", evalBindRouteParam(ctx, expr)),
    OP("data", evalData(ctx, expr)),
    OP("now", evalNow(ctx, expr)),
    OP("countdown", evalCountdown(ctx, expr)),
    OP("template", evalTemplate(ctx, expr)),
    OP("if", evalIf(ctx, expr, false)),
    OP("cond", evalIf(ctx, expr, true)),
    OP("expr", evalRequired(ctx, expr, "value")),
    OP("each", evalEach(ctx, expr)),
    OP("math", evalMath(ctx, expr)),
    OP("sum", evalAggregate(ctx, expr, Agg::Sum)),
    OP("avg", evalAggregate(ctx, expr, Agg::Avg)),
    OP("min", evalAggregate(ctx, expr, Agg::Min)),
    OP("max", evalAggregate(ctx, expr, Agg::Max)),
    OP("upper", evalStringOp(ctx, "upper", expr)),
    OP("lower", evalStringOp(ctx, "lower", expr)),
    OP("trim", evalStringOp(ctx, "trim", expr)),
    OP("slice", evalStringOp(ctx, "slice", expr)),
    OP("replace", evalStringOp(ctx, "replace", expr)),
    OP("split", evalStringOp(ctx, "split", expr)),
    OP("dateAdd", evalDateOp(ctx, "dateAdd", expr)),
    OP("dateDiff", evalDateOp(ctx, "dateDiff", expr)),
    OP("startOf", evalDateOp(ctx, "startOf", expr)),
    OP("coalesce", evalCoalesce(ctx, expr)),
    OP("switch", evalSwitch(ctx, expr)),
    OP("eq", evalCmpAB(ctx, expr, Cmp::Eq)),
    OP("ne", evalCmpAB(ctx, expr, Cmp::Ne)),
    OP("gt", evalCmpAB(ctx, expr, Cmp::Gt)),
    OP("lt", evalCmpAB(ctx, expr, Cmp::Lt)),
    OP("ge", evalCmpAB(ctx, expr, Cmp::Ge)),
    OP("le", evalCmpAB(ctx, expr, Cmp::Le)),
    OP("not", Result<Value>(Value::boolean(!truthy(TRY(evalRequired(ctx, expr, "value")))))),
    OP("and", evalLogic(ctx, expr, true)),
    OP("or", evalLogic(ctx, expr, false)),
    OP("concat", evalConcat(ctx, expr)),
    OP("i18n", evalI18n(ctx, expr)),
    OP("merge", evalMerge(ctx, expr)),
    OP("count", evalCount(ctx, expr)),
    OP("pluralize", evalPluralize(ctx, expr)),
    OP("join", evalJoin(ctx, expr)),
    OP("format", evalFormat(ctx, expr)),
};

#undef OP

static_assert(std::size(kOps) == 44);

} // namespace

namespace ops {

Result<Value> dispatch(DirectiveContext &ctx, std::string_view op, const Value &expr) {
    for (const OpEntry &e : kOps)
        if (e.name == op)
            return e.fn(ctx, expr);
    return fail(Error::UnknownDirective);
}

} // namespace ops

Result<Value> evalOp(DirectiveContext &ctx, std::string_view op, const Value &expr) {
    try {
        return dispatch(ctx, op, expr);
    } catch (const std::bad_alloc &) {
        return fail(Error::OutOfMemory);
    }
}

} // namespace tovra::ui::directive
