// The renderer's dynamic value: null, boolean, integer, float, string, list or object with
// text keys (members keep their order). Unlike the core's arena values these own their
// memory, so rows, props and state outlive the request that read them. Lists and objects are
// shared between copies and copied on the first write, so a merged state tree shares its
// namespaces instead of copying them. A possibly absent value is std::optional<Value>.
//
// Reading and writing go through the core's JSON reader and writer rules (core/base/json.h):
// the same bounds, the same strictness, the same number forms.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra::json {
class Value;
}

namespace tovra::native {

class Value;
using List = std::vector<Value>;

class Object {
public:
    using Member = std::pair<std::string, Value>;

    const Value *find(std::string_view name) const;
    Value *find(std::string_view name);
    // Replaces the member in place when it exists, else appends it.
    void set(std::string_view name, Value v);
    bool erase(std::string_view name);
    // Defined below Value: a member needs the whole Value.
    size_t size() const;
    bool empty() const;
    std::vector<Member>::const_iterator begin() const;
    std::vector<Member>::const_iterator end() const;
    void reserve(size_t n);
    // The caller guarantees the name is new.
    void append(std::string name, Value v);
    // Values may be changed in place; names may not (they stay unique).
    std::vector<Member> &members() { return members_; }

private:
    std::vector<Member> members_;
};

class Value {
public:
    enum class Kind : uint8_t { Null, Bool, Int, Float, String, List, Object };

    Value() {} // null
    Value(std::nullptr_t) {}
    Value(bool b) : kind_(Kind::Bool) { b_ = b; }
    Value(int v) : Value(int64_t(v)) {}
    Value(int64_t i) : kind_(Kind::Int) { i_ = i; }
    Value(double d) : kind_(Kind::Float) { d_ = d; }
    Value(std::string s) : kind_(Kind::String) { new (&str_) std::string(std::move(s)); }
    Value(std::string_view s) : Value(std::string(s)) {}
    Value(const char *s) : Value(std::string(s)) {}
    Value(List l) : kind_(Kind::List) { new (&list_) std::shared_ptr<List>(std::make_shared<List>(std::move(l))); }
    Value(Object o) : kind_(Kind::Object) {
        new (&object_) std::shared_ptr<Object>(std::make_shared<Object>(std::move(o)));
    }
    Value(const Value &o) { copyFrom(o); }
    Value(Value &&o) noexcept { moveFrom(std::move(o)); }
    Value &operator=(const Value &o) {
        if (this != &o) {
            Value tmp(o);
            destroy();
            moveFrom(std::move(tmp));
        }
        return *this;
    }
    Value &operator=(Value &&o) noexcept {
        if (this != &o) {
            destroy();
            moveFrom(std::move(o));
        }
        return *this;
    }
    ~Value() { destroy(); }

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null; }
    bool isBool() const { return kind_ == Kind::Bool; }
    bool isInt() const { return kind_ == Kind::Int; }
    bool isNumber() const { return kind_ == Kind::Int || kind_ == Kind::Float; }
    bool isString() const { return kind_ == Kind::String; }
    bool isList() const { return kind_ == Kind::List; }
    bool isObject() const { return kind_ == Kind::Object; }

    // Accessors assume the kind was checked.
    bool asBool() const { return b_; }
    int64_t asInt() const { return i_; }
    // Int or Float as a double (an integer beyond 2^53 rounds to the nearest double).
    double asDouble() const { return kind_ == Kind::Int ? double(i_) : d_; }
    const std::string &asString() const { return str_; }
    const List &asList() const { return *list_; }
    const Object &asObject() const { return *object_; }
    // Write access; copies the shared payload first when another value holds it.
    List &mutList();
    Object &mutObject();
    // The object's members, moved out when no other value shares them.
    Object takeObject() &&;

    // The member when this is an object that holds it.
    const Value *find(std::string_view name) const;

private:
    void destroy() noexcept;
    void copyFrom(const Value &o);
    void moveFrom(Value &&o) noexcept;

    // A tagged union: scalars and strings inline, lists and objects shared.
    Kind kind_ = Kind::Null;
    union {
        bool b_;
        int64_t i_;
        double d_;
        std::string str_;
        std::shared_ptr<List> list_;
        std::shared_ptr<Object> object_;
    };
};

inline size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline std::vector<Object::Member>::const_iterator Object::begin() const { return members_.begin(); }
inline std::vector<Object::Member>::const_iterator Object::end() const { return members_.end(); }
inline void Object::reserve(size_t n) { members_.reserve(n); }

// Deep structural equality; member order does not matter, Int 1 and Float 1.0 are equal.
bool operator==(const Value &a, const Value &b);
bool operator==(const Object &a, const Object &b);

// Reads one JSON text with the core's strict reader (bounded depth and size). Number texts
// beyond 64 bits become the nearest double.
std::optional<Value> parseJSON(std::string_view text);
// Compact JSON, members in order, the core writer's number forms (a float keeps a fraction or
// exponent). Non-finite floats have no JSON form: false is returned and out is unspecified.
bool writeJSON(const Value &v, std::string &out);
bool writeJSON(const Object &o, std::string &out);
std::string toJSON(const Value &v); // "null" when writing fails
// The value with the members of every object sorted by name, at every depth.
Value sortedKeys(const Value &v);
// Compact JSON with sorted members: the text by which queries, rows and object props are
// compared for change. nullopt for a value without a JSON form.
std::optional<std::string> sortedKeysJSON(const Value &v);

// Conversions from and to the core's arena values.
Value fromCore(const json::Value &v);

} // namespace tovra::native
