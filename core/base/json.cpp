#include "core/base/json.h"
#include "core/base/ascii.h"

#include "core/base/json_scan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace tovra::json {

// ---- construction and mutation ------------------------------------------------------

Value Value::numberText(Arena &a, std::string_view digits) {
    Value v(Kind::NumberText);
    v.u_.s = a.copy(digits).data();
    v.size_ = static_cast<uint32_t>(digits.size());
    return v;
}

Value Value::string(Arena &a, std::string_view s) {
    Value v(Kind::String);
    v.u_.s = a.copy(s).data();
    v.size_ = static_cast<uint32_t>(s.size());
    return v;
}

void Value::grow(Arena &a, size_t elemSize, size_t align) {
    uint32_t cap = cap_ < 4 ? 4 : cap_ * 2;
    void *fresh = a.alloc(size_t(cap) * elemSize, align);
    if (size_ > 0)
        std::memcpy(fresh, kind_ == Kind::Array ? static_cast<void *>(u_.items) : static_cast<void *>(u_.members),
                    size_t(size_) * elemSize);
    if (kind_ == Kind::Array)
        u_.items = static_cast<Value *>(fresh);
    else
        u_.members = static_cast<Member *>(fresh);
    cap_ = cap;
}

void Value::reserve(Arena &a, size_t n) {
    if ((kind_ != Kind::Array && kind_ != Kind::Object) || n <= cap_)
        return;
    size_t elemSize = kind_ == Kind::Array ? sizeof(Value) : sizeof(Member);
    size_t align = kind_ == Kind::Array ? alignof(Value) : alignof(Member);
    void *fresh = a.alloc(n * elemSize, align);
    if (size_ > 0)
        std::memcpy(fresh, kind_ == Kind::Array ? static_cast<void *>(u_.items) : static_cast<void *>(u_.members),
                    size_t(size_) * elemSize);
    if (kind_ == Kind::Array)
        u_.items = static_cast<Value *>(fresh);
    else
        u_.members = static_cast<Member *>(fresh);
    cap_ = static_cast<uint32_t>(n);
}

void Value::push(Arena &a, Value v) {
    if (size_ == cap_)
        grow(a, sizeof(Value), alignof(Value));
    u_.items[size_++] = v;
}

const Value *Value::find(std::string_view name) const {
    if (kind_ != Kind::Object)
        return nullptr;
    for (uint32_t i = 0; i < size_; ++i)
        if (u_.members[i].name == name)
            return &u_.members[i].value;
    return nullptr;
}

Value *Value::find(std::string_view name) { return const_cast<Value *>(static_cast<const Value *>(this)->find(name)); }

void Value::append(Arena &a, std::string_view name, Value v) {
    if (size_ == cap_)
        grow(a, sizeof(Member), alignof(Member));
    u_.members[size_++] = Member{a.copy(name), v};
}

void Value::set(Arena &a, std::string_view name, Value v) {
    if (Value *existing = find(name)) {
        *existing = v;
        return;
    }
    append(a, name, v);
}

bool Value::erase(std::string_view name) {
    if (kind_ != Kind::Object)
        return false;
    for (uint32_t i = 0; i < size_; ++i) {
        if (u_.members[i].name == name) {
            std::memmove(u_.members + i, u_.members + i + 1, sizeof(Member) * (size_ - i - 1));
            --size_;
            return true;
        }
    }
    return false;
}

const Value *Value::findString(std::string_view name) const {
    const Value *v = find(name);
    return v && v->isString() ? v : nullptr;
}

const Value *Value::findObject(std::string_view name) const {
    const Value *v = find(name);
    return v && v->isObject() ? v : nullptr;
}

std::string_view Value::stringOr(std::string_view name, std::string_view fallback) const {
    const Value *v = findString(name);
    return v ? v->asString() : fallback;
}

bool Value::trueAt(std::string_view name) const {
    const Value *v = find(name);
    return v && v->isTrue();
}

// ---- reader -------------------------------------------------------------------------

using scan::skipPlain;
using scan::utf8SequenceLength;

bool isValidUtf8(std::string_view s) {
    auto p = reinterpret_cast<const unsigned char *>(s.data());
    const unsigned char *end = p + s.size();
    while (p != end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        size_t n = utf8SequenceLength(p, end);
        if (n == 0)
            return false;
        p += n;
    }
    return true;
}

int hexDigit(unsigned char c) { return hexDigitValue(char(c)); }

int scan::hexDigit(unsigned char c) { return json::hexDigit(c); }

class Parser {
public:
    Parser(Arena &a, std::string_view text, const ParseOptions &o)
        : arena_(a), p_(reinterpret_cast<const unsigned char *>(text.data())), end_(p_ + text.size()), opts_(o) {}

    Result<Value> run() {
        skipSpace();
        Value v;
        if (auto st = parseValue(v, 0); !st)
            return fail(st.error());
        skipSpace();
        if (p_ != end_)
            return fail(Error::BadJson);
        return v;
    }

private:
    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    bool literal(const char *word, size_t n) {
        if (size_t(end_ - p_) < n || std::memcmp(p_, word, n) != 0)
            return false;
        p_ += n;
        return true;
    }

    Status parseValue(Value &out, uint32_t depth) {
        if (p_ == end_)
            return fail(Error::BadJson);
        switch (*p_) {
        case '{':
            return parseObject(out, depth + 1);
        case '[':
            return parseArray(out, depth + 1);
        case '"': {
            std::string_view s;
            TRY_STATUS(parseString(s));
            out = Value(Kind::String);
            out.u_.s = s.data();
            out.size_ = uint32_t(s.size());
            return {};
        }
        case 't':
            if (!literal("true", 4))
                return fail(Error::BadJson);
            out = Value::boolean(true);
            return {};
        case 'f':
            if (!literal("false", 5))
                return fail(Error::BadJson);
            out = Value::boolean(false);
            return {};
        case 'n':
            if (!literal("null", 4))
                return fail(Error::BadJson);
            out = Value();
            return {};
        default:
            return parseNumber(out);
        }
    }

    Status parseNumber(Value &out) {
        const unsigned char *start = p_;
        bool negative = false;
        if (p_ != end_ && *p_ == '-') {
            negative = true;
            ++p_;
        }
        if (p_ == end_ || *p_ < '0' || *p_ > '9')
            return fail(Error::BadJson);
        uint64_t mag = 0;
        bool overflow = false;
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
                unsigned d = *p_ - '0';
                if (mag > (UINT64_MAX - d) / 10)
                    overflow = true;
                else
                    mag = mag * 10 + d;
                ++p_;
            }
        }
        bool isFloat = false;
        if (p_ != end_ && *p_ == '.') {
            isFloat = true;
            ++p_;
            if (p_ == end_ || *p_ < '0' || *p_ > '9')
                return fail(Error::BadJson);
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            isFloat = true;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (p_ == end_ || *p_ < '0' || *p_ > '9')
                return fail(Error::BadJson);
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
        }
        std::string_view text(reinterpret_cast<const char *>(start), size_t(p_ - start));
        if (!isFloat) {
            const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
            if (!overflow && mag <= limit) {
                out = Value::integer(negative ? int64_t(0 - mag) : int64_t(mag));
                return {};
            }
            out = Value::numberText(arena_, text);
            return {};
        }
        double d = 0;
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
        if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(d)) {
            // Out of double range: keep the digits rather than lose the value.
            out = Value::numberText(arena_, text);
            return {};
        }
        out = Value::number(d);
        return {};
    }

    // On entry *p_ == '"'. The result lives in the arena.
    Status parseString(std::string_view &out) {
        ++p_;
        const unsigned char *runStart = p_;
        // Fast path: no escapes, all ASCII.
        p_ = skipPlain(p_, end_);
        if (p_ != end_ && *p_ == '"') {
            std::string_view run(reinterpret_cast<const char *>(runStart), size_t(p_ - runStart));
            out = opts_.borrowStrings ? run : arena_.copy(run);
            ++p_;
            return {};
        }
        buf_.assign(reinterpret_cast<const char *>(runStart), size_t(p_ - runStart));
        for (;;) {
            if (p_ == end_)
                return fail(Error::BadJson);
            unsigned char c = *p_;
            if (c == '"') {
                ++p_;
                break;
            }
            if (c < 0x20)
                return fail(Error::BadJson);
            if (c == '\\') {
                TRY_STATUS(parseEscape());
                continue;
            }
            if (c >= 0x80) {
                size_t n = utf8SequenceLength(p_, end_);
                if (n == 0) {
                    if (opts_.requireUtf8)
                        return fail(Error::InvalidUtf8);
                    n = 1;
                }
                buf_.append(reinterpret_cast<const char *>(p_), n);
                p_ += n;
                continue;
            }
            const unsigned char *s = p_;
            p_ = skipPlain(p_, end_);
            buf_.append(reinterpret_cast<const char *>(s), size_t(p_ - s));
        }
        out = arena_.copy(buf_);
        return {};
    }

    Status parseEscape() {
        if (!scan::decodeEscape(p_, end_, buf_))
            return fail(Error::BadJson);
        return {};
    }

    // After '[' or '{': true (and consumed) when the list closes at once.
    bool closesAtOnce(char close) {
        skipSpace();
        if (p_ != end_ && *p_ == close) {
            ++p_;
            return true;
        }
        return false;
    }

    // After an element: a comma asks for more, the closing bracket ends the list.
    enum class Step { More, End, Bad };
    Step listStep(char close) {
        skipSpace();
        if (p_ == end_)
            return Step::Bad;
        char c = char(*p_++);
        return c == ',' ? Step::More : c == close ? Step::End : Step::Bad;
    }

    // Moves the elements parsed since `base` off the scratch stack into the arena.
    template <class T> T *takeFrom(std::vector<T> &stack, size_t base, uint32_t &count) {
        size_t n = stack.size() - base;
        T *items = arena_.allocArray<T>(n);
        std::memcpy(static_cast<void *>(items), stack.data() + base, n * sizeof(T));
        stack.resize(base);
        count = uint32_t(n);
        return items;
    }

    Status parseArray(Value &out, uint32_t depth) {
        if (depth > opts_.maxDepth)
            return fail(Error::TooDeep);
        ++p_;
        out = Value::array();
        if (closesAtOnce(']'))
            return {};
        size_t base = values_.size();
        Step step;
        do {
            skipSpace();
            Value item;
            TRY_STATUS(parseValue(item, depth));
            values_.push_back(item);
        } while ((step = listStep(']')) == Step::More);
        if (step == Step::Bad)
            return fail(Error::BadJson);
        out.u_.items = takeFrom(values_, base, out.size_);
        out.cap_ = out.size_;
        return {};
    }

    Status parseObject(Value &out, uint32_t depth) {
        if (depth > opts_.maxDepth)
            return fail(Error::TooDeep);
        ++p_;
        out = Value::object();
        if (closesAtOnce('}'))
            return {};
        size_t base = members_.size();
        Step step;
        do {
            skipSpace();
            if (p_ == end_ || *p_ != '"')
                return fail(Error::BadJson);
            Member m;
            TRY_STATUS(parseString(m.name));
            skipSpace();
            if (p_ == end_ || *p_ != ':')
                return fail(Error::BadJson);
            ++p_;
            skipSpace();
            TRY_STATUS(parseValue(m.value, depth));
            members_.push_back(m);
        } while ((step = listStep('}')) == Step::More);
        if (step == Step::Bad)
            return fail(Error::BadJson);
        if (hasDuplicate(members_.data() + base, members_.size() - base))
            return fail(Error::DuplicateMember);
        out.u_.members = takeFrom(members_, base, out.size_);
        out.cap_ = out.size_;
        return {};
    }

    bool hasDuplicate(const Member *m, size_t n) {
        return scan::hasDuplicateName(m, n, names_, [](const Member &member) { return member.name; });
    }

    Arena &arena_;
    const unsigned char *p_;
    const unsigned char *end_;
    const ParseOptions &opts_;
    std::string buf_;
    std::vector<Value> values_;
    std::vector<Member> members_;
    std::vector<std::string_view> names_;
};

Result<Value> parse(Arena &a, std::string_view text, const ParseOptions &opts) {
    if (text.size() > opts.maxBytes)
        return fail(Error::ResourceTooLarge);
    Parser p(a, text, opts);
    return p.run();
}

// ---- writer -------------------------------------------------------------------------

namespace {

// The first byte at or after p that the writer cannot copy as it is, or end: the reader's
// eight-byte scan, stepping over the well-formed UTF-8 sequences it stops at.
const unsigned char *skipUnescaped(const unsigned char *p, const unsigned char *end) {
    for (;;) {
        p = skipPlain(p, end);
        if (p == end || *p < 0x80)
            return p;
        size_t n = utf8SequenceLength(p, end);
        if (n == 0)
            return p;
        p += n;
    }
}

// Appends into a std::string through a raw cursor: far fewer capacity checks than
// append() per token, which dominate when writing many small values.
class Sink {
public:
    explicit Sink(std::string &out) : out_(out), pos_(out.size()) {}
    ~Sink() { out_.resize(pos_); }

    char *reserve(size_t n) {
        if (pos_ + n > out_.size()) [[unlikely]]
            grow(n);
        return out_.data() + pos_;
    }
    void advance(size_t n) { pos_ += n; }
    void put(char c) {
        *reserve(1) = c;
        ++pos_;
    }
    void put(std::string_view s) {
        std::memcpy(reserve(s.size()), s.data(), s.size());
        pos_ += s.size();
    }

    void escaped(std::string_view s) {
        static constexpr char hex[] = "0123456789abcdef";
        const unsigned char *p = reinterpret_cast<const unsigned char *>(s.data());
        const unsigned char *end = p + s.size();
        while (p != end) {
            const unsigned char *run = p;
            p = skipUnescaped(p, end);
            put(std::string_view(reinterpret_cast<const char *>(run), size_t(p - run)));
            if (p == end)
                break;
            unsigned char c = *p++;
            if (c >= 0x80) {
                // Bytes that are no UTF-8 (a lenient read keeps them) go out as U+FFFD, so every
                // text written is UTF-8: one for each such byte, and one for the three bytes of
                // a surrogate, as the reader reads a lone surrogate's escape.
                if (c == 0xED && end - p >= 2 && p[0] >= 0xA0 && p[0] <= 0xBF && (p[1] & 0xC0) == 0x80)
                    p += 2;
                put("\xEF\xBF\xBD");
                continue;
            }
            switch (c) {
            case '"': put("\\\""); break;
            case '\\': put("\\\\"); break;
            case '\n': put("\\n"); break;
            case '\r': put("\\r"); break;
            case '\t': put("\\t"); break;
            default: {
                char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                put(std::string_view(u, 6));
            }
            }
        }
    }
    void quoted(std::string_view s) {
        put('"');
        escaped(s);
        put('"');
    }

    void floating(double d) {
        if (!std::isfinite(d)) {
            put("null"); // JSON has no form for them
            return;
        }
        char *buf = reserve(32);
        auto [ptr, ec] = std::to_chars(buf, buf + 32, d);
        std::string_view t(buf, size_t(ptr - buf));
        bool plain = t.find_first_of(".eE") == std::string_view::npos;
        advance(t.size());
        // Keep a float a float on the way back in.
        if (plain)
            put(".0");
    }

    void integer(int64_t i) {
        char *buf = reserve(24);
        auto [ptr, ec] = std::to_chars(buf, buf + 24, i);
        advance(size_t(ptr - buf));
    }

    void value(const Value &v) {
        switch (v.kind()) {
        case Kind::Null: put("null"); return;
        case Kind::Bool: put(v.asBool() ? std::string_view("true") : std::string_view("false")); return;
        case Kind::Int: integer(v.asInt()); return;
        case Kind::Float: floating(v.asFloat()); return;
        case Kind::NumberText: put(v.asString()); return;
        case Kind::String: quoted(v.asString()); return;
        case Kind::Array: {
            put('[');
            bool first = true;
            for (const Value &item : v) {
                if (!first)
                    put(',');
                first = false;
                value(item);
            }
            put(']');
            return;
        }
        case Kind::Object: {
            put('{');
            bool first = true;
            for (const Member *m = v.memberBegin(); m != v.memberEnd(); ++m) {
                if (!first)
                    put(',');
                first = false;
                quoted(m->name);
                put(':');
                value(m->value);
            }
            put('}');
            return;
        }
        }
    }

private:
    // Grows without filling: each byte below pos_ is written before it is read and the rest is
    // cut at the end. Zero-filling a doubled size on every small append made each one cost
    // the whole text written so far.
    [[gnu::noinline]] void grow(size_t n) {
        size_t want = std::max(out_.capacity(), pos_ + n + 64);
        if (want > out_.capacity())
            want = std::max(want, out_.capacity() * 2);
        out_.resize_and_overwrite(want, [](char *, size_t len) { return len; });
    }

    std::string &out_;
    size_t pos_;
};

} // namespace

void replaceLoneSurrogateEscapes(std::string &text) {
    auto escapeAt = [&](size_t i, uint32_t &cp) {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u')
            return false;
        const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data()) + i + 2;
        return scan::hex4(p, p + 4, cp);
    };
    for (size_t i = text.find('\\'); i != std::string::npos && i + 1 < text.size(); i = text.find('\\', i)) {
        uint32_t cp = 0, lo = 0;
        if (!escapeAt(i, cp) || cp < 0xD800 || cp > 0xDFFF) {
            i += 2; // any other escape, "\\" included
            continue;
        }
        if (cp <= 0xDBFF && escapeAt(i + 6, lo) && lo >= 0xDC00 && lo <= 0xDFFF) {
            i += 12;
            continue;
        }
        text.replace(i + 2, 4, "fffd");
        i += 6;
    }
}

void appendEscaped(std::string &out, std::string_view s) {
    Sink sink(out);
    sink.escaped(s);
}

void appendQuoted(std::string &out, std::string_view s) {
    Sink sink(out);
    sink.quoted(s);
}

void write(const Value &v, std::string &out) {
    Sink sink(out);
    sink.value(v);
}

std::string toString(const Value &v) {
    std::string s;
    write(v, s);
    return s;
}

// ---- copies and comparison ----------------------------------------------------------

// Walks with a list of its own instead of recursing: a state tree can nest deeper than a
// thread's stack would take, and the tree is copied whole when it is compacted.
Value clone(Arena &a, const Value &v) {
    // The value itself with fresh storage for its items or members, left for the walk to fill.
    auto shallow = [&a](const Value &from) {
        switch (from.kind()) {
        case Kind::NumberText: return Value::numberText(a, from.asString());
        case Kind::String: return Value::string(a, from.asString());
        case Kind::Array: {
            Value out = Value::array();
            out.u_.items = a.allocArray<Value>(from.size_);
            out.size_ = out.cap_ = from.size_;
            return out;
        }
        case Kind::Object: {
            Value out = Value::object();
            out.u_.members = a.allocArray<Member>(from.size_);
            out.size_ = out.cap_ = from.size_;
            return out;
        }
        default: return from;
        }
    };
    struct Pending {
        const Value *from;
        Value *to;
    };
    Value out = shallow(v);
    std::vector<Pending> pending;
    if (v.size() > 0)
        pending.push_back({&v, &out});
    while (!pending.empty()) {
        Pending p = pending.back();
        pending.pop_back();
        for (uint32_t i = 0; i < p.from->size_; ++i) {
            const Value *from;
            Value *to;
            if (p.from->isArray()) {
                from = &p.from->u_.items[i];
                to = &p.to->u_.items[i];
            } else {
                const Member &m = p.from->u_.members[i];
                p.to->u_.members[i] = Member{a.copy(m.name), Value()};
                from = &m.value;
                to = &p.to->u_.members[i].value;
            }
            *to = shallow(*from);
            if (from->size() > 0)
                pending.push_back({from, to});
        }
    }
    return out;
}

bool equal(const Value &x, const Value &y) {
    if (x.kind() != y.kind())
        return false;
    switch (x.kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return x.asBool() == y.asBool();
    case Kind::Int: return x.asInt() == y.asInt();
    case Kind::Float: return x.asFloat() == y.asFloat();
    case Kind::NumberText:
    case Kind::String: return x.asString() == y.asString();
    case Kind::Array:
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!equal(x[i], y[i]))
                return false;
        return true;
    case Kind::Object:
        if (x.size() != y.size())
            return false;
        for (const Member *m = x.memberBegin(); m != x.memberEnd(); ++m) {
            const Value *other = y.find(m->name);
            if (!other || !equal(m->value, *other))
                return false;
        }
        return true;
    }
    return false;
}

} // namespace tovra::json
