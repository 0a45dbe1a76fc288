#include "Tovra/Web/web_content_policy.h"

#include "core/base/base64.h"
#include "core/base/ulid.h"

#include <array>
#include <cstdint>

namespace tovra::host::web {

std::string contentPolicy(std::string_view scriptNonce) {
    std::string p = "default-src 'none'; script-src 'self' 'nonce-";
    p += scriptNonce;
    p += "'; style-src 'self' 'unsafe-inline'; font-src 'self'; img-src 'self' http: https: data:; "
         "connect-src 'none'; media-src 'none'; object-src 'none'; frame-src 'self'; worker-src 'none'; "
         "manifest-src 'none'; base-uri 'none'; form-action 'none'";
    return p;
}

std::string contentPolicyElement(std::string_view scriptNonce) {
    return R"(<meta http-equiv="Content-Security-Policy" content=")" + contentPolicy(scriptNonce) + R"(">)";
}

std::string freshNonce() {
    std::array<uint8_t, 16> bytes{};
    fillRandom(bytes.data(), bytes.size());
    return encodeBase64(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

namespace {

// A reader of CSS as the engine tokenizes it, only as far as finding what loads from elsewhere
// takes: names (with their escapes decoded), strings, comments and url tokens.
class StyleScanner {
public:
    explicit StyleScanner(std::string_view s) : s_(s) {}

    std::string run() {
        std::string out;
        // The closing characters of the blocks, brackets and functions open where i stands,
        // innermost last: a ")" or "]" or "}" closes only the innermost, as the engine reads it.
        std::string closers;
        size_t i = 0;
        while (i < s_.size()) {
            size_t from = i;
            char c = s_[i];
            char opens = closerOf(c);
            if (opens != '\0') {
                if (closers.size() >= kMaxNesting) {
                    // Deeper than any style needs, and deep enough to end the engine's
                    // recursion: what is below the bound goes, the brackets stay.
                    bool closed = false;
                    i = readGroup(i + 1, opens, nullptr, closers.size() + 1, &closed);
                    out += c;
                    if (closed)
                        out += opens;
                    continue;
                }
                closers += opens;
                ++i;
            } else if (!closers.empty() && c == closers.back()) {
                closers.pop_back();
                ++i;
            } else if (c == '/' && at(i + 1) == '*') {
                i = skipComment(i);
            } else if (c == '"' || c == '\'') {
                i = skipString(i, nullptr);
            } else if (c == '@' && startsName(i + 1)) {
                std::string name;
                size_t end = readName(i + 1, name);
                if (name == "import") {
                    i = endOfAtRule(end);
                    // The rule is left out; a space stands in its place, so what was before
                    // and after it cannot join into a name, a comment or a function.
                    auto parts = [](char c) { return isSpace(c) || c == '{' || c == '}' || c == ';'; };
                    if (!out.empty() && !atEnd(i) && !parts(out.back()) && !parts(s_[i]))
                        out += ' ';
                    continue;
                }
                i = end;
            } else if (c == '#') {
                i = skipKeyword(i);
            } else if (isDigit(c)) {
                i = skipNumber(i);
            } else if (startsName(i)) {
                std::string name;
                size_t end = readName(i, name);
                if (at(end) == '(' && (name == "url" || loads(name))) {
                    bool allowed = true;
                    i = name == "url" && !quotedUrl(end + 1) ? readUrlToken(end + 1, allowed)
                                                             : readGroup(end + 1, ')', &allowed, closers.size() + 1);
                    if (!allowed) {
                        // A name right after would join the word into a name of its own.
                        out += !atEnd(i) && (startsName(i) || isNameChar(s_[i])) ? "none " : "none";
                        continue;
                    }
                } else {
                    i = end;
                }
            } else {
                i += 1;
            }
            out.append(s_.substr(from, i - from));
        }
        return out;
    }

private:
    // Blocks, brackets and functions open at once, beyond which a sheet loses what is nested.
    static constexpr size_t kMaxNesting = 64;

    static char closerOf(char c) { return c == '(' ? ')' : c == '[' ? ']' : c == '{' ? '}' : '\0'; }

    char at(size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
    bool atEnd(size_t i) const { return i >= s_.size(); }
    static bool isNewline(char c) { return c == '\n' || c == '\r' || c == '\f'; }
    static bool isSpace(char c) { return c == ' ' || c == '\t' || isNewline(c); }
    static bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
    // The engine reads a NUL as U+FFFD, which, as every non-ASCII character, goes in names.
    static bool isNameStart(char c) {
        auto u = static_cast<unsigned char>(c);
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || u >= 0x80 || c == '\0';
    }
    static bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-'; }
    static char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

    // The functions whose arguments are addresses to load, strings included.
    static bool loads(const std::string &name) {
        for (std::string_view f : {"image-set", "-webkit-image-set", "image", "-webkit-image", "cross-fade",
                                   "-webkit-cross-fade", "src", "element", "-moz-element"})
            if (name == f)
                return true;
        return false;
    }

    // An address the engine may fetch: anything but an inline picture or a fragment.
    static bool allowedTarget(const std::string &decoded) {
        size_t b = 0;
        while (b < decoded.size() && isSpace(decoded[b]))
            ++b;
        std::string_view t = std::string_view(decoded).substr(b);
        if (t.starts_with('#'))
            return true;
        constexpr std::string_view kInline = "data:image/";
        if (t.size() < kInline.size())
            return false;
        for (size_t k = 0; k < kInline.size(); ++k)
            if (lower(t[k]) != kInline[k])
                return false;
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // From a digit: the number and, when a name follows, the unit that makes it a dimension,
    // which is never a function ("1url(" is a dimension and a bracket).
    size_t skipNumber(size_t i) const {
        while (isDigit(at(i)))
            ++i;
        if (at(i) == '.' && isDigit(at(i + 1))) {
            ++i;
            while (isDigit(at(i)))
                ++i;
        }
        if (startsName(i)) {
            std::string unit;
            i = readName(i, unit);
        }
        return i;
    }

    // From an "@" or a "#": the at-keyword or hash, whose name is never a function's.
    size_t skipKeyword(size_t i) const {
        std::string ignored;
        if (s_[i] == '@' && startsName(i + 1))
            return readName(i + 1, ignored);
        if (s_[i] == '#' && ((!atEnd(i + 1) && isNameChar(s_[i + 1])) || validEscape(i + 1)))
            return readName(i + 1, ignored);
        return i + 1;
    }

    bool validEscape(size_t i) const { return at(i) == '\\' && !isNewline(at(i + 1)); }

    bool startsName(size_t i) const {
        char c = at(i);
        if (c == '-')
            return (!atEnd(i + 1) && isNameStart(s_[i + 1])) || at(i + 1) == '-' || validEscape(i + 1);
        return (!atEnd(i) && isNameStart(c)) || validEscape(i);
    }

    // After the backslash of a valid escape: its character, lower-cased when ASCII (every
    // other code point reads as a byte no name we look for holds).
    size_t readEscape(size_t i, std::string &into) const {
        if (atEnd(i)) {
            into += '\x80';
            return i;
        }
        if (isHex(s_[i])) {
            uint32_t cp = 0;
            size_t k = 0;
            while (k < 6 && isHex(at(i + k))) {
                char h = lower(s_[i + k]);
                cp = cp * 16 + uint32_t(h <= '9' ? h - '0' : h - 'a' + 10);
                ++k;
            }
            i += k;
            if (at(i) == '\r' && at(i + 1) == '\n')
                i += 2;
            else if (isSpace(at(i)))
                i += 1;
            into += cp > 0 && cp < 0x80 ? lower(char(cp)) : '\x80';
            return i;
        }
        unsigned char u = static_cast<unsigned char>(s_[i]);
        into += u < 0x80 && u != 0 ? lower(char(u)) : '\x80';
        return i + 1;
    }

    size_t readName(size_t i, std::string &name) const {
        while (!atEnd(i)) {
            if (isNameChar(s_[i])) {
                name += lower(s_[i]);
                ++i;
            } else if (validEscape(i)) {
                i = readEscape(i + 1, name);
            } else {
                break;
            }
        }
        return i;
    }

    size_t skipComment(size_t i) const {
        size_t end = s_.find("*/", i + 2);
        return end == std::string_view::npos ? s_.size() : end + 2;
    }

    // A string from its opening quote; an unescaped line end ends it, as it does the engine's.
    size_t skipString(size_t i, std::string *decoded) const {
        char quote = s_[i++];
        while (!atEnd(i)) {
            char c = s_[i];
            if (c == quote)
                return i + 1;
            if (isNewline(c))
                return i;
            if (c == '\\') {
                if (atEnd(i + 1))
                    return i + 1;
                if (isNewline(s_[i + 1])) {
                    i += (s_[i + 1] == '\r' && at(i + 2) == '\n') ? 3 : 2;
                    continue;
                }
                std::string ignored;
                i = readEscape(i + 1, decoded ? *decoded : ignored);
                continue;
            }
            if (decoded)
                *decoded += c;
            ++i;
        }
        return i;
    }

    // After "url(": white space then a quote make it a function whose strings are addresses.
    bool quotedUrl(size_t i) const {
        while (isSpace(at(i)))
            ++i;
        return at(i) == '"' || at(i) == '\'';
    }

    // From just after an unquoted "url(": the url token up to its ")". The whole of it is
    // refused unless the address is allowed.
    size_t readUrlToken(size_t k, bool &allowed) const {
        std::string target;
        while (!atEnd(k) && s_[k] != ')') {
            if (validEscape(k))
                k = readEscape(k + 1, target);
            else
                target += s_[k++];
        }
        allowed = allowed && allowedTarget(target);
        return atEnd(k) ? k : k + 1;
    }

    // From just after the opening character of a block whose closing one is closer, depth
    // levels deep: up to its matching closer, past the blocks nested in it as the engine reads
    // them (a ")" inside "[...]" closes nothing). For a function that loads (allowed given),
    // every string and url inside must be allowed, and one nested past the bound is refused
    // whole. The nesting is kept on the heap. closed tells whether the closer was found.
    size_t readGroup(size_t i, char closer, bool *allowed, size_t depth, bool *closed = nullptr) const {
        std::string closers(1, closer);
        while (!atEnd(i)) {
            char c = s_[i];
            if (c == closers.back()) {
                closers.pop_back();
                ++i;
                if (closers.empty()) {
                    if (closed)
                        *closed = true;
                    return i;
                }
                continue;
            }
            char opens = closerOf(c);
            bool ignored = true;
            if (c == '/' && at(i + 1) == '*') {
                i = skipComment(i);
            } else if (c == '"' || c == '\'') {
                std::string decoded;
                i = skipString(i, allowed ? &decoded : nullptr);
                if (allowed)
                    *allowed = *allowed && allowedTarget(decoded);
            } else if (c == '@' || c == '#') {
                i = skipKeyword(i);
            } else if (isDigit(c)) {
                i = skipNumber(i);
            } else if (startsName(i)) {
                std::string name;
                i = readName(i, name);
                if (at(i) == '(') {
                    if (name == "url" && !quotedUrl(i + 1)) {
                        i = readUrlToken(i + 1, allowed ? *allowed : ignored);
                    } else {
                        closers += ')';
                        ++i;
                    }
                }
            } else if (opens != '\0') {
                closers += opens;
                ++i;
            } else {
                ++i;
            }
            if (allowed && depth - 1 + closers.size() > kMaxNesting)
                *allowed = false;
        }
        return i;
    }

    // Past the comment, string or escaped character that starts at i, none of which can open
    // or close a block; i itself when none starts there.
    size_t skipOpaque(size_t i) const {
        char c = s_[i];
        if (c == '/' && at(i + 1) == '*')
            return skipComment(i);
        if (c == '"' || c == '\'')
            return skipString(i, nullptr);
        if (c == '\\')
            return i + 2;
        return i;
    }

    // The end of an at-rule from after its name: its ";", the end of its block, or the end of
    // the block it stands in (which it leaves in place).
    size_t endOfAtRule(size_t i) const {
        int depth = 0;
        while (!atEnd(i)) {
            if (size_t past = skipOpaque(i); past != i) {
                i = past;
                continue;
            }
            char c = s_[i];
            if (c == '(' || c == '[') {
                ++depth;
            } else if ((c == ')' || c == ']') && depth > 0) {
                --depth;
            } else if (depth == 0 && c == ';') {
                return i + 1;
            } else if (depth == 0 && c == '}') {
                return i;
            } else if (depth == 0 && c == '{') {
                return skipBlock(i);
            }
            ++i;
        }
        return i;
    }

    size_t skipBlock(size_t i) const {
        int depth = 0;
        while (!atEnd(i)) {
            if (size_t past = skipOpaque(i); past != i) {
                i = past;
                continue;
            }
            char c = s_[i];
            if (c == '{')
                ++depth;
            else if (c == '}' && --depth == 0)
                return i + 1;
            ++i;
        }
        return i;
    }

    std::string_view s_;
};

} // namespace

std::string withoutRemoteReferences(std::string_view css) { return StyleScanner(css).run(); }

} // namespace tovra::host::web
