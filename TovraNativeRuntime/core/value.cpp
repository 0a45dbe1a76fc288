#include "TovraNativeRuntime/core/value.h"

#include "core/base/arena.h"
#include "core/base/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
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

const Value *Value::find(std::string_view name) const { return isObject() ? object_->find(name) : nullptr; }

void Value::destroy() noexcept {
    switch (kind_) {
    case Kind::String: str_.~basic_string(); break;
    case Kind::List: list_.~shared_ptr(); break;
    case Kind::Object: object_.~shared_ptr(); break;
    default: break;
    }
    kind_ = Kind::Null;
}

void Value::copyFrom(const Value &o) {
    switch (o.kind_) {
    case Kind::String: new (&str_) std::string(o.str_); break;
    case Kind::List: new (&list_) std::shared_ptr<List>(o.list_); break;
    case Kind::Object: new (&object_) std::shared_ptr<Object>(o.object_); break;
    default: i_ = o.i_; break; // the widest scalar carries every scalar
    }
    kind_ = o.kind_;
}

void Value::moveFrom(Value &&o) noexcept {
    switch (o.kind_) {
    case Kind::String: new (&str_) std::string(std::move(o.str_)); break;
    case Kind::List: new (&list_) std::shared_ptr<List>(std::move(o.list_)); break;
    case Kind::Object: new (&object_) std::shared_ptr<Object>(std::move(o.object_)); break;
    default: i_ = o.i_; break;
    }
    kind_ = o.kind_;
    o.destroy();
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

Object Value::takeObject() && {
    if (object_.use_count() == 1)
        return std::move(*object_);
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

struct EscapeBytes {
    bool at[256];
    constexpr EscapeBytes() : at() {
        for (int c = 0; c < 256; ++c)
            at[c] = c < 0x20 || c == '"' || c == '\\' || c == 0xED;
    }
};
constexpr EscapeBytes kNeedsEscape;

// Writes straight from the value through a raw cursor, with the core writer's forms. Texts
// that need escapes go through the core's escaper into a small scratch text.
class Writer {
public:
    // Writes into the spare capacity that out already has before it grows it.
    explicit Writer(std::string &out) : out_(out), pos_(out.size()) { out_.resize(out_.capacity()); }
    ~Writer() { out_.resize(pos_); }

    bool value(const Value &v) {
        switch (v.kind()) {
        case Value::Kind::Null: put("null"); return true;
        case Value::Kind::Bool: put(v.asBool() ? std::string_view("true") : std::string_view("false")); return true;
        case Value::Kind::Int: {
            char *p = reserve(24);
            pos_ += size_t(std::to_chars(p, p + 24, v.asInt()).ptr - p);
            return true;
        }
        case Value::Kind::Float: return floating(v.asDouble());
        case Value::Kind::String: string(v.asString()); return true;
        case Value::Kind::List: {
            put('[');
            const List &items = v.asList();
            for (size_t i = 0; i < items.size(); ++i) {
                if (i)
                    put(',');
                if (!value(items[i]))
                    return false;
            }
            put(']');
            return true;
        }
        case Value::Kind::Object: return object(v.asObject());
        }
        return false;
    }

    bool object(const Object &o) {
        {
            put('{');
            bool first = true;
            for (const auto &[name, item] : o) {
                if (!first)
                    put(',');
                first = false;
                string(name);
                put(':');
                if (!value(item))
                    return false;
            }
            put('}');
            return true;
        }
    }

private:
    char *reserve(size_t n) {
        if (pos_ + n > out_.size())
            out_.resize(std::max(out_.size() * 2, pos_ + n + 256));
        return out_.data() + pos_;
    }
    void put(char c) {
        *reserve(1) = c;
        ++pos_;
    }
    void put(std::string_view s) {
        copy(reserve(s.size()), s);
        pos_ += s.size();
    }
    // Most tokens are a few bytes: a plain loop beats a call into the C library for them.
    static void copy(char *to, std::string_view s) {
        if (s.size() > 16) {
            std::memcpy(to, s.data(), s.size());
            return;
        }
        for (size_t i = 0; i < s.size(); ++i)
            to[i] = s[i];
    }

    bool floating(double d) {
        // JSON has no form for the non-finite numbers: the value cannot be written.
        if (!std::isfinite(d))
            return false;
        // Through the core's writer, so that number forms live in one place.
        scratch_.clear();
        json::write(json::Value::number(d), scratch_);
        put(scratch_);
        return true;
    }

    void string(std::string_view s) {
        // Most texts need no escape (the bytes the core's escaper looks at: quote, backslash,
        // controls and 0xED, which may start a surrogate): they are copied while looked at,
        // and the first such byte hands the text to the core's escaper instead.
        char *p = reserve(s.size() + 2);
        p[0] = '"';
        for (size_t i = 0; i < s.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (kNeedsEscape.at[c]) {
                scratch_.clear();
                json::appendQuoted(scratch_, s);
                put(scratch_);
                return;
            }
            p[i + 1] = char(c);
        }
        p[s.size() + 1] = '"';
        pos_ += s.size() + 2;
    }

    std::string &out_;
    size_t pos_;
    std::string scratch_;
};

} // namespace

bool writeJSON(const Value &v, std::string &out) { return Writer(out).value(v); }
bool writeJSON(const Object &o, std::string &out) { return Writer(out).object(o); }

std::string toJSON(const Value &v) {
    std::string out;
    if (!writeJSON(v, out))
        return "null";
    return out;
}

Value sortedKeys(const Value &v) {
    if (v.isObject()) {
        std::vector<const Object::Member *> members;
        for (const auto &m : v.asObject())
            members.push_back(&m);
        std::sort(members.begin(), members.end(), [](auto *a, auto *b) { return a->first < b->first; });
        Object out;
        out.reserve(members.size());
        for (const auto *m : members)
            out.append(m->first, sortedKeys(m->second));
        return Value(std::move(out));
    }
    if (v.isList()) {
        List out;
        out.reserve(v.asList().size());
        for (const Value &item : v.asList())
            out.push_back(sortedKeys(item));
        return Value(std::move(out));
    }
    return v;
}

std::optional<std::string> sortedKeysJSON(const Value &v) {
    std::string out;
    if (!writeJSON(sortedKeys(v), out))
        return std::nullopt;
    return out;
}

} // namespace tovra::native
