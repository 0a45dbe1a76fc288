#include "TovraNativeRuntime/core/style.h"

#include "TovraNativeRuntime/core/core_entries.h"
#include "TovraNativeRuntime/core/render_log.h"

#include <cmath>
#include <functional>
#include <unordered_map>

namespace tovra::native {

namespace {

using Err = std::string;

std::string quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

Err mismatch(std::string_view key, std::string_view expected) {
    return "type mismatch at " + quoted(key) + ": expected " + std::string(expected);
}

// An integer of at most `max`: integral numbers only, no booleans.
bool readUnsigned(const Value &v, uint64_t max, uint64_t &out) {
    if (v.isInt()) {
        if (v.asInt() < 0 || uint64_t(v.asInt()) > max)
            return false;
        out = uint64_t(v.asInt());
        return true;
    }
    if (v.kind() == Value::Kind::Float) {
        double d = v.asDouble();
        if (d != std::trunc(d) || d < 0 || d > double(max))
            return false;
        out = uint64_t(d);
        return true;
    }
    return false;
}

bool readDouble(const Value &v, double &out) {
    if (!v.isNumber())
        return false;
    out = v.asDouble();
    return true;
}

// A required member of a nested record.
const Value *need(const Value &o, std::string_view key, std::string_view parent, Err &err) {
    const Value *m = o.find(key);
    if (!m || m->isNull())
        err = "key not found: " + quoted(key) + " in " + quoted(parent);
    return m && !m->isNull() ? m : nullptr;
}

std::optional<Err> decode(const Value &v, std::string_view key, TovraColor &out) {
    if (!v.isList())
        return mismatch(key, "an array of four channels");
    const List &l = v.asList();
    if (l.size() < 4)
        return "too few channels at " + quoted(key) + ": " + std::to_string(l.size());
    uint8_t *ch[] = {&out.r, &out.g, &out.b, &out.a};
    for (size_t i = 0; i < 4; ++i) {
        uint64_t n = 0;
        if (!readUnsigned(l[i], 255, n))
            return mismatch(key, "a channel from 0 to 255 at index " + std::to_string(i));
        *ch[i] = uint8_t(n);
    }
    return std::nullopt;
}

template <class T> std::optional<Err> decodeOptional(const Value *v, std::string_view key, std::optional<T> &out);

std::optional<Err> decode(const Value &v, std::string_view key, TovraGradient &out) {
    if (!v.isObject())
        return mismatch(key, "an object");
    Err err;
    const Value *dir = need(v, "dir", key, err);
    if (!dir)
        return err;
    if (!dir->isString())
        return mismatch("dir", "a string");
    out.dir = dir->asString();
    for (auto [name, field] : {std::pair{"from", &out.from}, std::pair{"via", &out.via}, std::pair{"to", &out.to}})
        if (auto e = decodeOptional(v.find(name), name, *field))
            return e;
    return std::nullopt;
}

std::optional<Err> decode(const Value &v, std::string_view key, TovraDimension &out) {
    if (v.isString()) {
        const std::string &s = v.asString();
        using C = TovraDimension::Case;
        if (s == "full")
            out.kind = C::full;
        else if (s == "auto")
            out.kind = C::auto_;
        else if (s == "screen")
            out.kind = C::screen;
        else if (s == "fit")
            out.kind = C::fit;
        else
            return "unknown dimension: " + s;
        return std::nullopt;
    }
    if (!v.isObject())
        return mismatch(key, "a string or an object");
    if (const Value *s = v.find("spacing"); s && !s->isNull()) {
        uint64_t n = 0;
        if (!readUnsigned(*s, UINT32_MAX, n))
            return mismatch("spacing", "an unsigned 32-bit integer");
        out = {TovraDimension::Case::spacing, uint32_t(n), 0};
        return std::nullopt;
    }
    if (const Value *px = v.find("px"); px && !px->isNull()) {
        double d = 0;
        if (!readDouble(*px, d))
            return mismatch("px", "a number");
        out = {TovraDimension::Case::px, 0, d};
        return std::nullopt;
    }
    return std::string("unknown dimension shape");
}

// Records of required numbers (and one flag).
std::optional<Err> numbers(const Value &v, std::string_view key,
                           std::initializer_list<std::pair<std::string_view, double *>> fields) {
    if (!v.isObject())
        return mismatch(key, "an object");
    Err err;
    for (auto [name, field] : fields) {
        const Value *m = need(v, name, key, err);
        if (!m)
            return err;
        if (!readDouble(*m, *field))
            return mismatch(name, "a number");
    }
    return std::nullopt;
}

std::optional<Err> decode(const Value &v, std::string_view key, FontMetrics &out) {
    return numbers(v, key, {{"size_px", &out.sizePx}, {"line_px", &out.linePx}});
}

std::optional<Err> decode(const Value &v, std::string_view key, ShadowMetrics &out) {
    return numbers(v, key, {{"radius", &out.radius}, {"y", &out.y}, {"opacity", &out.opacity}});
}

std::optional<Err> decode(const Value &v, std::string_view key, RoundedShape &out) {
    if (auto e = numbers(v, key, {{"px", &out.px}}))
        return e;
    Err err;
    const Value *pill = need(v, "is_pill", key, err);
    if (!pill)
        return err;
    if (!pill->isBool())
        return mismatch("is_pill", "a boolean");
    out.isPill = pill->asBool();
    return std::nullopt;
}

std::optional<Err> decode(const Value &v, std::string_view key, std::string &out) {
    if (!v.isString())
        return mismatch(key, "a string");
    out = v.asString();
    return std::nullopt;
}

template <class U> std::optional<Err> decodeUnsigned(const Value &v, std::string_view key, U &out) {
    uint64_t n = 0;
    if (!readUnsigned(v, std::numeric_limits<U>::max(), n))
        return mismatch(key, "an unsigned " + std::to_string(sizeof(U) * 8) + "-bit integer");
    out = U(n);
    return std::nullopt;
}
std::optional<Err> decode(const Value &v, std::string_view key, uint32_t &out) { return decodeUnsigned(v, key, out); }
std::optional<Err> decode(const Value &v, std::string_view key, uint16_t &out) { return decodeUnsigned(v, key, out); }
std::optional<Err> decode(const Value &v, std::string_view key, uint8_t &out) { return decodeUnsigned(v, key, out); }

template <class T> std::optional<Err> decodeOptional(const Value *v, std::string_view key, std::optional<T> &out) {
    if (!v || v->isNull()) {
        out.reset();
        return std::nullopt;
    }
    T t{};
    if (auto e = decode(*v, key, t))
        return e;
    out = std::move(t);
    return std::nullopt;
}

std::optional<Err> decodeField(const Value *v, std::string_view key, std::optional<std::string> &out) {
    return decodeOptional(v, key, out);
}
template <class T> std::optional<Err> decodeField(const Value *v, std::string_view key, std::optional<T> &out) {
    return decodeOptional(v, key, out);
}
std::optional<Err> decodeField(const Value *v, std::string_view key, bool &out) {
    if (!v || v->isNull())
        return "key not found: " + quoted(key);
    if (!v->isBool())
        return mismatch(key, "a boolean");
    out = v->asBool();
    return std::nullopt;
}

Value colorJSON(const TovraColor &c) { return Value(List{int64_t(c.r), int64_t(c.g), int64_t(c.b), int64_t(c.a)}); }
Value toJSONValue(const TovraColor &c) { return colorJSON(c); }
Value toJSONValue(const TovraGradient &g) {
    Object o;
    o.append("dir", Value(g.dir));
    for (auto [name, c] : {std::pair{"from", &g.from}, std::pair{"via", &g.via}, std::pair{"to", &g.to}})
        if (*c)
            o.append(name, colorJSON(**c));
    return Value(std::move(o));
}
Value toJSONValue(const TovraDimension &d) {
    using C = TovraDimension::Case;
    switch (d.kind) {
    case C::spacing: {
        Object o;
        o.append("spacing", Value(int64_t(d.spacing)));
        return Value(std::move(o));
    }
    case C::px: {
        Object o;
        o.append("px", Value(d.px));
        return Value(std::move(o));
    }
    case C::full: return Value("full");
    case C::auto_: return Value("auto");
    case C::screen: return Value("screen");
    case C::fit: return Value("fit");
    }
    return Value();
}
Value toJSONValue(const FontMetrics &f) {
    Object o;
    o.append("size_px", Value(f.sizePx));
    o.append("line_px", Value(f.linePx));
    return Value(std::move(o));
}
Value toJSONValue(const RoundedShape &r) {
    Object o;
    o.append("px", Value(r.px));
    o.append("is_pill", Value(r.isPill));
    return Value(std::move(o));
}
Value toJSONValue(const ShadowMetrics &s) {
    Object o;
    o.append("radius", Value(s.radius));
    o.append("y", Value(s.y));
    o.append("opacity", Value(s.opacity));
    return Value(std::move(o));
}
Value toJSONValue(const std::string &s) { return Value(s); }
Value toJSONValue(uint32_t n) { return Value(int64_t(n)); }
Value toJSONValue(uint16_t n) { return Value(int64_t(n)); }
Value toJSONValue(uint8_t n) { return Value(int64_t(n)); }

template <class T> void encodeField(Object &o, std::string_view key, const std::optional<T> &v) {
    if (v)
        o.append(std::string(key), toJSONValue(*v));
}
void encodeField(Object &o, std::string_view key, bool v) { o.append(std::string(key), Value(v)); }

struct FieldDesc {
    std::string_view key;
    std::optional<Err> (*decode)(const Value &record, TovraStyle &s);
};

#define TOVRA_STYLE_DESC(member, key)                                                                                  \
    FieldDesc{key, [](const Value &r, TovraStyle &s) { return decodeField(r.find(key), key, s.member); }},
constexpr FieldDesc kFields[] = {TOVRA_STYLE_FIELDS(TOVRA_STYLE_DESC)};
#undef TOVRA_STYLE_DESC

// The order in which keys are read; the first fault ends the decode and names itself.
constexpr std::string_view kDecodeOrder[] = {
    "bg",          "fg",          "w",           "h",
    "p",           "pt",          "pr",          "pb",
    "pl",          "m",           "mt",          "mr",
    "mb",          "ml",          "gradient",    "position",
    "flex",        "justify",     "align",       "gap",
    "hidden",      "overflow",    "truncate",    "rounded",
    "opacity",     "shadow",      "inset_top",   "inset_right",
    "inset_bottom", "inset_left", "border_color", "bg_semantic",
    "fg_semantic", "border_semantic", "font_size_semantic", "min_w",
    "max_w",       "min_h",       "max_h",       "font_size",
    "font_weight", "text_align",  "border_width", "text_transform",
    "flex_direction"};
static_assert(std::size(kDecodeOrder) == std::size(kFields));

struct TransparentHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Process-wide memo, main thread only; entries are never removed.
struct StyleCache {
    static StyleCache &shared() {
        static StyleCache c;
        return c;
    }
    std::unordered_map<std::string, TovraStyle, TransparentHash, std::equal_to<>> dict;

    static TovraStyle parseFFI(std::string_view className) {
        std::string text(className);
        char *record = callParseClassName(text.c_str(), 1);
        if (!record)
            return {};
        TovraStyle style = styleFromRecordText(record);
        freeCoreString(record);
        return style;
    }
};

} // namespace

std::expected<TovraStyle, std::string> decodeTovraStyle(const Value &record) {
    if (!record.isObject())
        return std::unexpected(std::string("type mismatch: expected an object"));
    TovraStyle s;
    for (std::string_view key : kDecodeOrder)
        for (const FieldDesc &f : kFields)
            if (f.key == key) {
                if (auto e = f.decode(record, s))
                    return std::unexpected(*e);
                break;
            }
    return s;
}

std::expected<TovraStyle, std::string> decodeTovraStyleText(std::string_view text) {
    auto v = parseJSON(text);
    if (!v)
        return std::unexpected(std::string("the data is not valid JSON"));
    return decodeTovraStyle(*v);
}

TovraStyle styleFromRecordText(std::string_view text) {
    auto s = decodeTovraStyleText(text);
    if (s)
        return *s;
    renderLog("[tovra] style decode failed: " + s.error());
    return {};
}

Object styleToJSON(const TovraStyle &s) {
    Object o;
#define TOVRA_STYLE_ENC(member, key) encodeField(o, key, s.member);
    TOVRA_STYLE_FIELDS(TOVRA_STYLE_ENC)
#undef TOVRA_STYLE_ENC
    return o;
}

TovraStyle parseTovraStyle(std::optional<std::string_view> className) {
    if (!className || className->empty())
        return {};
    auto &dict = StyleCache::shared().dict;
    if (auto it = dict.find(*className); it != dict.end())
        return it->second;
    TovraStyle style = StyleCache::parseFFI(*className);
    dict.emplace(std::string(*className), style);
    return style;
}

} // namespace tovra::native
