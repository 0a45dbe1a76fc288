#include "core/scripts/js_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovra::scripts {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Length of the well-formed sequence at s[i], 0 when the bytes there form none.
size_t sequenceLength(std::string_view s, size_t i, uint32_t &cp) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    size_t left = s.size() - i;
    auto cont = [&](size_t k) { return k < left && (byte(i + k) & 0xC0) == 0x80; };
    if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) {
        cp = (b0 & 0x1Fu) << 6 | (byte(i + 1) & 0x3Fu);
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
        cp = (b0 & 0x0Fu) << 12 | (byte(i + 1) & 0x3Fu) << 6 | (byte(i + 2) & 0x3Fu);
        return cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
        cp = (b0 & 0x07u) << 18 | (byte(i + 1) & 0x3Fu) << 12 | (byte(i + 2) & 0x3Fu) << 6 | (byte(i + 3) & 0x3Fu);
        return cp >= 0x10000 && cp <= 0x10FFFF ? 4 : 0;
    }
    return 0;
}

void appendCodePoint(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | (cp >> 12 & 0x3F));
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::u16string utf16FromUtf8(std::string_view s) {
    // Never more units than bytes.
    std::u16string out(s.size(), u'\0');
    out.resize(utf16FromUtf8Into(s, out.data()));
    return out;
}

size_t utf16FromUtf8Into(std::string_view s, char16_t *const out) {
    char16_t *o = out;
    size_t i = 0;
    while (i < s.size()) {
        // Runs of ASCII go sixteen bytes at a time, then eight: megabytes of a child's output
        // are widened here.
#if defined(__SSE2__)
        while (i + 16 <= s.size()) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.data() + i));
            if (_mm_movemask_epi8(v) != 0)
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi8(v, _mm_setzero_si128()));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 8), _mm_unpackhi_epi8(v, _mm_setzero_si128()));
            o += 16;
            i += 16;
        }
#endif
        while (i + 8 <= s.size()) {
            uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            if (w & 0x8080808080808080ull)
                break;
            for (int k = 0; k < 8; ++k)
                o[k] = char16_t(static_cast<unsigned char>(s[i + k]));
            o += 8;
            i += 8;
        }
        if (i >= s.size())
            break;
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            *o++ = char16_t(b);
            ++i;
            continue;
        }
        uint32_t cp = 0;
        size_t n = sequenceLength(s, i, cp);
        if (n == 0) {
            // One replacement per invalid byte: a cut sequence never swallows the next character.
            *o++ = kReplacement;
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *o++ = char16_t(0xD800 | cp >> 10);
            *o++ = char16_t(0xDC00 | (cp & 0x3FF));
        } else {
            *o++ = char16_t(cp);
        }
        i += n;
    }
    return size_t(o - out);
}

void appendUtf8FromUtf16(std::string &out, const char16_t *u, size_t n) {
    out.reserve(out.size() + n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = u[i];
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            appendCodePoint(out, 0x10000 + ((c - 0xD800) << 10) + (uint32_t(u[i + 1]) - 0xDC00));
            ++i;
            continue;
        }
        appendCodePoint(out, c >= 0xD800 && c <= 0xDFFF ? kReplacement : c);
    }
}

namespace {

// Plain ASCII without NUL is the one text the engine's own UTF-8 reader takes whole; it
// keeps it in one byte per character.
bool plainAscii(std::string_view s) {
    // Eight bytes at a time: a high bit set, or a zero byte (the classic haszero test), in
    // any of them fails; what is left is tested byte by byte. Megabytes of a child's output
    // pass through here.
    constexpr uint64_t kLow = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    const char *p = s.data();
    size_t n = s.size(), i = 0;
    uint64_t bad = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        bad |= (w & kHigh) | ((w - kLow) & ~w & kHigh);
    }
    if (bad != 0)
        return false;
    for (; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80 || p[i] == '\0')
            return false;
    return true;
}

} // namespace

JSStringRef fromUtf16(const std::u16string &u) {
    return JSStringCreateWithCharacters(reinterpret_cast<const JSChar *>(u.data()), u.size());
}

JsString::JsString(std::string_view utf8) {
    if (plainAscii(utf8)) {
        std::string copy(utf8);
        s_ = JSStringCreateWithUTF8CString(copy.c_str());
        return;
    }
    s_ = fromUtf16(utf16FromUtf8(utf8));
}

JsString::JsString(const std::string &utf8) {
    if (plainAscii(utf8)) {
        s_ = JSStringCreateWithUTF8CString(utf8.c_str());
        return;
    }
    s_ = fromUtf16(utf16FromUtf8(utf8));
}

JsString &JsString::operator=(JsString &&o) noexcept {
    if (this != &o) {
        if (s_)
            JSStringRelease(s_);
        s_ = o.s_;
        o.s_ = nullptr;
    }
    return *this;
}

JsString::~JsString() {
    if (s_)
        JSStringRelease(s_);
}

std::string JsString::utf8() const {
    std::string out;
    if (s_)
        appendUtf8FromUtf16(out, reinterpret_cast<const char16_t *>(JSStringGetCharactersPtr(s_)),
                            JSStringGetLength(s_));
    return out;
}

std::optional<std::string> valueToUtf8(JSContextRef ctx, JSValueRef value, JSValueRef *exception) {
    JSValueRef exc = nullptr;
    JsString s = JsString::adopt(JSValueToStringCopy(ctx, value, &exc));
    if (exc != nullptr || !s) {
        if (exception)
            *exception = exc;
        return std::nullopt;
    }
    return s.utf8();
}

JSValueRef makeString(JSContextRef ctx, std::string_view utf8) {
    JsString s(utf8);
    return JSValueMakeString(ctx, s.get());
}

JSValueRef makeString(JSContextRef ctx, const std::string &utf8) {
    JsString s(utf8);
    return JSValueMakeString(ctx, s.get());
}

namespace {

// Where a text may be cut at or just before `end` (bytes from `end` on unknown): before the
// last of the three bytes ahead of it that could begin a sequence reaching past it, else at
// `end`. A cut before a byte that is no continuation byte never splits a sequence, and a
// sequence is at most four bytes long.
size_t safeCut(const char *p, size_t begin, size_t end) {
    for (size_t k = end; k > begin && end - k < 3; --k) {
        unsigned char b = static_cast<unsigned char>(p[k - 1]);
        if (b < 0x80)
            return end;
        if (b >= 0xC0)
            return k - 1;
    }
    return end;
}

// Joins the pieces pairwise, round after round, so the engine's rope stays shallow.
constexpr const char *kJoinPieces = R"JS((function (parts) {
  for (var n = parts.length; n > 1; n = (n + 1) >> 1)
    for (var i = 0; i < n; i += 2) parts[i >> 1] = i + 1 < n ? parts[i] + parts[i + 1] : parts[i];
  return parts[0];
}))JS";

} // namespace

JsTextBuilder::JsTextBuilder(JSContextRef ctx, size_t pieceBytes)
    : ctx_(ctx), pieceBytes_(std::max<size_t>(pieceBytes, 4)), capacity_(pieceBytes_ + kOutputReadBytes),
      bytes_(new char[capacity_]) {}

JsTextBuilder::~JsTextBuilder() {
    if (pieces_)
        JSValueUnprotect(ctx_, pieces_);
}

std::span<char> JsTextBuilder::room() { return {bytes_.get() + size_, capacity_ - size_}; }

void JsTextBuilder::took(size_t n) {
    size_ += n;
    if (pieces_ == nullptr && size_ < pieceBytes_)
        return; // may still be a short text
    convert(false);
}

void JsTextBuilder::convert(bool last) {
    const char *p = bytes_.get();
    size_t end = last ? size_ : safeCut(p, 0, size_);
    if (end == 0 && !last)
        return;
    if (pieces_ == nullptr) {
        pieces_ = JSObjectMakeArray(ctx_, 0, nullptr, &failure_);
        if (pieces_ == nullptr)
            return;
        JSValueProtect(ctx_, pieces_);
        units_.reset(new char16_t[pieceBytes_]);
    }
    for (size_t at = 0; at < end && failure_ == nullptr;) {
        size_t stop = end - at > pieceBytes_ ? safeCut(p, at, at + pieceBytes_) : end;
        size_t n = utf16FromUtf8Into(std::string_view(p + at, stop - at), units_.get());
        JSStringRef s = JSStringCreateWithCharacters(reinterpret_cast<const JSChar *>(units_.get()), n);
        JSObjectSetPropertyAtIndex(ctx_, pieces_, count_++, JSValueMakeString(ctx_, s), &failure_);
        JSStringRelease(s);
        at = stop;
    }
    std::memmove(bytes_.get(), p + end, size_ - end);
    size_ -= end;
}

JSValueRef JsTextBuilder::finish(JSValueRef *exception) {
    if (pieces_ == nullptr && failure_ == nullptr)
        return makeString(ctx_, std::string_view(bytes_.get(), size_));
    if (failure_ == nullptr)
        convert(true);
    if (failure_ == nullptr) {
        static const JsString &join = *new JsString(kJoinPieces);
        JSValueRef fn = JSEvaluateScript(ctx_, join.get(), nullptr, nullptr, 1, &failure_);
        if (fn != nullptr) {
            JSValueRef args[] = {pieces_};
            JSValueRef whole =
                JSObjectCallAsFunction(ctx_, JSValueToObject(ctx_, fn, nullptr), nullptr, 1, args, &failure_);
            if (whole != nullptr && failure_ == nullptr)
                return whole;
        }
    }
    *exception = failure_;
    return nullptr;
}

} // namespace tovra::scripts
