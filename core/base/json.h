// The core's JSON value. Eight kinds: null, bool, integer (int64), float (double), number
// text (an integer beyond 64 bits kept as its digits), string (bytes), array, object
// (members in insertion order, names unique).
//
// Values are small handles into an Arena: copying a Value copies the handle, not the tree.
// Everything a value points to (strings, items, members) lives in the arena it was built
// in, so a value must not outlive that arena. Mutating calls take the arena to grow into.
#pragma once

#include "core/base/arena.h"
#include "core/base/error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tovra::json {

enum class Kind : uint8_t { Null, Bool, Int, Float, NumberText, String, Array, Object };

struct Member;

class Value {
public:
    Value() = default; // null

    static Value null() { return Value(); }
    static Value boolean(bool b) {
        Value v(Kind::Bool);
        v.u_.b = b;
        return v;
    }
    static Value integer(int64_t i) {
        Value v(Kind::Int);
        v.u_.i = i;
        return v;
    }
    static Value number(double d) {
        Value v(Kind::Float);
        v.u_.d = d;
        return v;
    }
    // The text must be a valid JSON number; it is copied into the arena.
    static Value numberText(Arena &a, std::string_view digits);
    static Value string(Arena &a, std::string_view s); // copies
    // Refers to s without copying; s must outlive the value.
    static Value stringRef(std::string_view s) {
        Value v(Kind::String);
        v.u_.s = s.data();
        v.size_ = static_cast<uint32_t>(s.size());
        return v;
    }
    static Value array() { return Value(Kind::Array); }
    static Value object() { return Value(Kind::Object); }

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null; }
    bool isBool() const { return kind_ == Kind::Bool; }
    bool isInt() const { return kind_ == Kind::Int; }
    bool isFloat() const { return kind_ == Kind::Float; }
    bool isNumber() const { return kind_ == Kind::Int || kind_ == Kind::Float || kind_ == Kind::NumberText; }
    bool isString() const { return kind_ == Kind::String; }
    bool isArray() const { return kind_ == Kind::Array; }
    bool isObject() const { return kind_ == Kind::Object; }
    bool isTrue() const { return kind_ == Kind::Bool && u_.b; }

    // Accessors assume the kind was checked.
    bool asBool() const { return u_.b; }
    int64_t asInt() const { return u_.i; }
    double asFloat() const { return u_.d; }
    // String bytes, or the digits of a number text.
    std::string_view asString() const { return {u_.s, size_}; }

    // Arrays and objects: count of items or members.
    size_t size() const { return (kind_ == Kind::Array || kind_ == Kind::Object) ? size_ : 0; }

    // Arrays.
    const Value *begin() const { return kind_ == Kind::Array ? u_.items : nullptr; }
    const Value *end() const { return kind_ == Kind::Array ? u_.items + size_ : nullptr; }
    Value *begin() { return kind_ == Kind::Array ? u_.items : nullptr; }
    Value *end() { return kind_ == Kind::Array ? u_.items + size_ : nullptr; }
    const Value &operator[](size_t i) const { return u_.items[i]; }
    Value &operator[](size_t i) { return u_.items[i]; }
    void push(Arena &a, Value v);
    // Room for n items (array) or members (object) in all: a count known up front costs one
    // allocation instead of a doubling series.
    void reserve(Arena &a, size_t n);

    // Objects.
    const Member *memberBegin() const;
    const Member *memberEnd() const;
    Member *memberBegin();
    Member *memberEnd();
    const Value *find(std::string_view name) const;
    Value *find(std::string_view name);
    // Replaces the member's value in place when the name exists, else appends it.
    // The name is copied into the arena.
    void set(Arena &a, std::string_view name, Value v);
    // Appends without the uniqueness check; the caller guarantees the name is new.
    void append(Arena &a, std::string_view name, Value v);
    bool erase(std::string_view name);

    // Field readers: the member when present and of that kind.
    const Value *findString(std::string_view name) const;
    const Value *findObject(std::string_view name) const;
    std::string_view stringOr(std::string_view name, std::string_view fallback) const;
    bool trueAt(std::string_view name) const; // member is the boolean true

private:
    explicit Value(Kind k) : kind_(k) {}
    friend class Parser;
    friend Value clone(Arena &, const Value &);
    void grow(Arena &a, size_t elemSize, size_t align);

    union {
        bool b;
        int64_t i;
        double d;
        const char *s;
        Value *items;
        Member *members;
    } u_{};
    uint32_t size_ = 0;
    uint32_t cap_ = 0;
    Kind kind_ = Kind::Null;
};

struct Member {
    std::string_view name;
    Value value;
};

inline const Member *Value::memberBegin() const { return kind_ == Kind::Object ? u_.members : nullptr; }
inline const Member *Value::memberEnd() const { return kind_ == Kind::Object ? u_.members + size_ : nullptr; }
inline Member *Value::memberBegin() { return kind_ == Kind::Object ? u_.members : nullptr; }
inline Member *Value::memberEnd() { return kind_ == Kind::Object ? u_.members + size_ : nullptr; }

struct ParseOptions {
    // Nesting of arrays and objects beyond this is TooDeep, never a stack overflow.
    uint32_t maxDepth = 128;
    // Input longer than this is ResourceTooLarge.
    size_t maxBytes = size_t(64) << 20;
    // Strict: raw string bytes must be valid UTF-8 (InvalidUtf8). Lenient passes them through.
    bool requireUtf8 = true;
    // Strings without escapes point into the text instead of being copied into the arena,
    // so the value must not outlive the text either.
    bool borrowStrings = false;
};

// A strict reader of one JSON text (white space around it allowed). Errors: BadJson,
// TooDeep, ResourceTooLarge, InvalidUtf8, DuplicateMember.
Result<Value> parse(Arena &a, std::string_view text, const ParseOptions &opts = {});

// Compact writer: no white space, members in order, exact number forms; strings as
// appendEscaped writes them.
void write(const Value &v, std::string &out);
std::string toString(const Value &v);

// Whether the bytes are valid UTF-8 (no overlong forms, no surrogates), as the strict reader
// requires of raw string bytes.
bool isValidUtf8(std::string_view s);

// Appends s as JSON string content (no quotes): " \ and control bytes escaped, UTF-8 copied
// unchanged, and each byte that is no UTF-8 (a lone surrogate's three bytes taken as one) as
// U+FFFD, so what is written is always UTF-8. Every hand-written JSON text of the core escapes
// through this; the writer above does the same.
void appendEscaped(std::string &out, std::string_view s);
// Appends "s" with quotes.
void appendQuoted(std::string &out, std::string_view s);

// A JSON text written elsewhere (the script engine's JSON.stringify) with each escape of a lone
// surrogate ("\ud800") made the escape of U+FFFD, in place: the text then reads as the reader
// reads the original, and a strict reader anywhere takes it. Pairs of escapes stay.
void replaceLoneSurrogateEscapes(std::string &text);

// The value of a hexadecimal digit of either case, -1 for any other byte.
int hexDigit(unsigned char c);

// A deep copy into another arena.
Value clone(Arena &a, const Value &v);
// Structural equality; member order does not matter, Int 1 and Float 1.0 are not equal.
bool equal(const Value &x, const Value &y);

} // namespace tovra::json
