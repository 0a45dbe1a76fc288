#include "TovraNativeRuntime/core/value.h"

#include "core/base/arena.h"
#include "core/base/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tovra::native {

const Value *Object::find(std::string_view name) const {
    for (const auto &m : members_)
        if (m.first == name)
            return &m.second;
    return nullptr;
}

Value *Object::find(std::string_view name) {
    for (auto &m : members_)
        if (m.first == name)
            return &m.second;
    return nullptr;
}

void Object::set(std::string_view name, Value v) {
    if (Value *old = find(name)) {
        *old = std::move(v);
        return;
    }
    members_.emplace_back(std::string(name), std::move(v));
}

void Object::append(std::string name, Value v) { members_.emplace_back(std::move(name), std::move(v)); }

bool Object::erase(std::string_view name) {
    for (auto it = members_.begin(); it != members_.end(); ++it)
        if (it->first == name) {
            members_.erase(it);
            return true;
        }
    return false;
}

List &Value::mutList() {
    if (list_.use_count() > 1)
        list_ = std::make_shared<List>(*list_);
    return *list_;
}

Object &Value::mutObject() {
    if (object_.use_count() > 1)
        object_ = std::make_shared<Object>(*object_);
    return *object_;
}

bool operator==(const Object &a, const Object &b) {
    if (a.size() != b.size())
        return false;
    for (const auto &[name, v] : a) {
        const Value *other = b.find(name);
        if (!other || !(*other == v))
            return false;
    }
    return true;
}

bool operator==(const Value &a, const Value &b) {
    if (a.isNumber() && b.isNumber())
        return a.isInt() && b.isInt() ? a.asInt() == b.asInt() : a.asDouble() == b.asDouble();
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case Value::Kind::Null: return true;
    case Value::Kind::Bool: return a.asBool() == b.asBool();
    case Value::Kind::String: return a.asString() == b.asString();
    case Value::Kind::List: return a.asList() == b.asList();
    case Value::Kind::Object: return a.asObject() == b.asObject();
    default: return false;
    }
}

Value fromCore(const json::Value &v) {
    switch (v.kind()) {
    case json::Kind::Null: return Value();
    case json::Kind::Bool: return Value(v.asBool());
    case json::Kind::Int: return Value(v.asInt());
    case json::Kind::Float: return Value(v.asFloat());
    case json::Kind::NumberText: return Value(std::strtod(std::string(v.asString()).c_str(), nullptr));
    case json::Kind::String: return Value(std::string(v.asString()));
    case json::Kind::Array: {
        List l;
        l.reserve(v.size());
        for (const json::Value &item : v)
            l.push_back(fromCore(item));
        return Value(std::move(l));
    }
    case json::Kind::Object: {
        Object o;
        o.reserve(v.size());
        // The reader refuses repeated members, so every name is new.
        for (const json::Member *m = v.memberBegin(); m != v.memberEnd(); ++m)
            o.append(std::string(m->name), fromCore(m->value));
        return Value(std::move(o));
    }
    }
    return Value();
}

std::optional<Value> parseJSON(std::string_view text) {
    Arena arena;
    auto parsed = json::parse(arena, text);
    if (!parsed)
        return std::nullopt;
    return fromCore(*parsed);
}

namespace {

bool writeTo(const Value &v, std::string &out) {
    switch (v.kind()) {
    case Value::Kind::Null: out += "null"; return true;
    case Value::Kind::Bool: out += v.asBool() ? "true" : "false"; return true;
    case Value::Kind::Int: {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v.asInt());
        out.append(buf, r.ptr);
        return true;
    }
    case Value::Kind::Float: {
        double d = v.asDouble();
        if (!std::isfinite(d))
            return false;
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, d);
        std::string_view t(buf, size_t(r.ptr - buf));
        out += t;
        // As the core's writer: a float stays a float when read back.
        if (t.find_first_of(".eE") == std::string_view::npos)
            out += ".0";
        return true;
    }
    case Value::Kind::String: json::appendQuoted(out, v.asString()); return true;
    case Value::Kind::List: {
        out += '[';
        bool first = true;
        for (const Value &item : v.asList()) {
            if (!first)
                out += ',';
            first = false;
            if (!writeTo(item, out))
                return false;
        }
        out += ']';
        return true;
    }
    case Value::Kind::Object: {
        out += '{';
        bool first = true;
        for (const auto &[name, item] : v.asObject()) {
            if (!first)
                out += ',';
            first = false;
            json::appendQuoted(out, name);
            out += ':';
            if (!writeTo(item, out))
                return false;
        }
        out += '}';
        return true;
    }
    }
    return false;
}

} // namespace

bool writeJSON(const Value &v, std::string &out) { return writeTo(v, out); }

std::string toJSON(const Value &v) {
    std::string out;
    if (!writeJSON(v, out))
        return "null";
    return out;
}

} // namespace tovra::native
