#include "core/ui/prop_resolver.h"

#include "core/ui/json_text.h"
#include "core/ui/number_text.h"

#include <new>

namespace tovra::ui::prop_resolver {

using json::Kind;
using json::Value;

PropKind lookupPropKind(std::string_view type, std::string_view prop) {
    const vocabulary::ComponentRow *row = vocabulary::findComponentRuntime(type);
    return row ? row->kindOf(prop) : PropKind::Text;
}

namespace {

Value asText(directive::DirectiveContext &ctx, const Value &v) {
    switch (v.kind()) {
    case Kind::Null: return Value::stringRef(std::string_view());
    case Kind::String: return v;
    case Kind::NumberText: return Value::stringRef(v.asString());
    case Kind::Bool: return Value::stringRef(v.asBool() ? "true" : "false");
    case Kind::Array:
    case Kind::Object: {
        std::string s;
        writeJson(s, v);
        return Value::string(ctx.arena, s);
    }
    default: {
        std::string s;
        directive::writeAsString(s, v);
        return Value::string(ctx.arena, s);
    }
    }
}

bool asBool(const Value &v) {
    switch (v.kind()) {
    case Kind::NumberText: return !v.asString().empty() && v.asString() != "0";
    default: return directive::truthy(v);
    }
}

double asNumber(const Value &v) {
    switch (v.kind()) {
    case Kind::Bool: return v.asBool() ? 1 : 0;
    case Kind::Int: return double(v.asInt());
    case Kind::Float: return v.asFloat();
    case Kind::NumberText:
    case Kind::String: return parseFloatText(v.asString()).value_or(0);
    default: return 0;
    }
}

bool leftForRenderer(const Value &v) {
    const Value *op = v.isObject() ? v.find("op") : nullptr;
    return op && op->isString();
}

} // namespace

Value coerce(directive::DirectiveContext &ctx, const Value &v, PropKind kind) {
    switch (kind) {
    case PropKind::Text:
    case PropKind::Color:
    case PropKind::Size: return asText(ctx, v);
    case PropKind::Bool: return Value::boolean(asBool(v));
    case PropKind::Number: return Value::number(asNumber(v));
    default: return v;
    }
}

Result<Value> resolveProps(directive::DirectiveContext &ctx, std::string_view type, const Value &props) {
    try {
        const vocabulary::ComponentRow *row = vocabulary::findComponentRuntime(type);
        Value out = Value::object();
        for (const json::Member *m = props.memberBegin(); m != props.memberEnd(); ++m) {
            PropKind kind = row ? row->kindOf(m->name) : PropKind::Text;
            const Value &v = m->value;
            Value resolved;
            if (kind == PropKind::Handler || v.isNull()) {
                resolved = v;
            } else if (v.isArray() || v.isObject()) {
                Value evaluated = TRY(directive::eval(ctx, v));
                resolved = leftForRenderer(evaluated) ? evaluated : coerce(ctx, evaluated, kind);
            } else {
                resolved = coerce(ctx, v, kind);
            }
            out.append(ctx.arena, m->name, resolved);
        }
        return out;
    } catch (const std::bad_alloc &) {
        return fail(Error::OutOfMemory);
    }
}

void writeResolved(std::string &out, const Value &resolved) { writeJson(out, resolved); }

} // namespace tovra::ui::prop_resolver
