// Any text as a tovra's style sheet, through the filter that takes out what loads from
// elsewhere. What it gives is checked by a reader of its own, written after the engine's
// tokenizer (line ends and NUL read as the engine reads them, escapes decoded, blocks nested):
// no "@import", no url or loading function naming anything but an inline picture or a
// fragment, and nothing inside a block, bracket or function nested more than 64 deep (the
// engine's parser recurses on each; brackets emptied at the 65th level stay). The filter also gives no more than it was given, and changes nothing of
// its own output.
#include "Tovra/Web/web_content_policy.h"

#include <cctype>
#include <cstdint>
#include <optional>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Code points are kept as bytes: every non-ASCII one reads as 0x80, which no name we look for
// holds and which is a name character, as the engine's are.
class EngineReader {
public:
    explicit EngineReader(std::string_view css) {
        for (size_t i = 0; i < css.size(); ++i) {
            char c = css[i];
            if (c == '\r') {
                s_ += '\n';
                if (i + 1 < css.size() && css[i + 1] == '\n')
                    ++i;
            } else if (c == '\f') {
                s_ += '\n';
            } else if (c == '\0') {
                s_ += '\x80';
            } else {
                s_ += c;
            }
        }
    }

    // False when anything read loads from elsewhere or is nested past the bound.
    bool safe() {
        constexpr size_t kMaxNesting = 64;
        // Per open function or block: are strings in it addresses, and the character that
        // closes it (any other closing character inside is a token of it). An at-rule is read
        // as one only outside functions, "(...)" and "[...]".
        struct Open {
            bool loader;
            char closer;
        };
        std::vector<Open> loading;
        size_t inValue = 0;
        // A frame just opened past the bound must close at once.
        auto emptyPastBound = [&] {
            return loading.size() <= kMaxNesting ||
                   (loading.size() == kMaxNesting + 1 && (i_ >= s_.size() || s_[i_] == loading.back().closer));
        };
        while (i_ < s_.size()) {
            if (s_[i_] == '/' && at(1) == '*') {
                size_t end = s_.find("*/", i_ + 2);
                i_ = end == std::string::npos ? s_.size() : end + 2;
                continue;
            }
            char c = s_[i_];
            bool inLoader = !loading.empty() && loading.back().loader;
            if (c == '"' || c == '\'') {
                std::string v = string();
                if (inLoader && !allowed(v))
                    return false;
            } else if (c == '#' && (nameChar(at(1)) || escape(1))) {
                ++i_;
                name();
            } else if (startsNumber()) {
                number();
                if (startsIdent(0))
                    name();
                else if (at(0) == '%')
                    ++i_;
            } else if (c == '@' && startsIdent(1)) {
                ++i_;
                if (name() == "import" && inValue == 0)
                    return false;
            } else if (startsIdent(0)) {
                std::string n = name();
                if (at(0) == '(') {
                    ++i_;
                    if (n == "url") {
                        size_t k = i_;
                        while (k < s_.size() && space(s_[k]))
                            ++k;
                        if (k < s_.size() && (s_[k] == '"' || s_[k] == '\'')) {
                            loading.push_back({true, ')'});
                            ++inValue;
                            if (!emptyPastBound())
                                return false;
                        } else {
                            std::optional<std::string> v = urlToken();
                            if (v && !allowed(*v))
                                return false;
                        }
                    } else {
                        loading.push_back({inLoader || loads(n), ')'});
                        ++inValue;
                        if (!emptyPastBound())
                            return false;
                    }
                }
            } else if (c == '(' || c == '[' || c == '{') {
                loading.push_back({inLoader, c == '(' ? ')' : c == '[' ? ']' : '}'});
                inValue += c != '{';
                ++i_;
                if (!emptyPastBound())
                    return false;
                continue;
            } else if (c == ')' || c == ']' || c == '}') {
                if (!loading.empty() && loading.back().closer == c) {
                    inValue -= c != '}';
                    loading.pop_back();
                }
                ++i_;
            } else {
                ++i_;
            }
        }
        return true;
    }

private:
    char at(size_t k) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }
    bool has(size_t k) const { return i_ + k < s_.size(); }
    static bool space(char c) { return c == ' ' || c == '\t' || c == '\n'; }
    static bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
    static bool digit(char c) { return c >= '0' && c <= '9'; }
    static bool nameStart(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
    }
    static bool nameChar(char c) { return nameStart(c) || digit(c) || c == '-'; }
    bool escape(size_t k) const { return has(k) && s_[i_ + k] == '\\' && at(k + 1) != '\n'; }
    bool startsIdent(size_t k) const {
        if (!has(k))
            return false;
        char c = s_[i_ + k];
        if (c == '-')
            return (has(k + 1) && (nameStart(at(k + 1)) || at(k + 1) == '-')) || escape(k + 1);
        return nameStart(c) || escape(k);
    }
    bool startsNumber() const {
        char c = at(0);
        if (c == '+' || c == '-')
            return digit(at(1)) || (at(1) == '.' && digit(at(2)));
        if (c == '.')
            return digit(at(1));
        return digit(c);
    }
    void number() {
        if (at(0) == '+' || at(0) == '-')
            ++i_;
        while (digit(at(0)))
            ++i_;
        if (at(0) == '.' && digit(at(1))) {
            i_ += 1;
            while (digit(at(0)))
                ++i_;
        }
        if ((at(0) == 'e' || at(0) == 'E') &&
            (digit(at(1)) || ((at(1) == '+' || at(1) == '-') && digit(at(2))))) {
            i_ += 2;
            while (digit(at(0)))
                ++i_;
        }
    }
    // After the backslash: the escaped code point, ASCII lower-cased.
    char escaped() {
        if (!has(0))
            return '\x80';
        if (hex(s_[i_])) {
            uint32_t cp = 0;
            for (int n = 0; n < 6 && hex(at(0)); ++n, ++i_)
                cp = cp * 16 + uint32_t(digit(s_[i_]) ? s_[i_] - '0' : (s_[i_] | 0x20) - 'a' + 10);
            if (space(at(0)))
                ++i_;
            return cp > 0 && cp < 0x80 ? char(std::tolower(int(cp))) : '\x80';
        }
        char c = s_[i_++];
        return static_cast<unsigned char>(c) < 0x80 ? char(std::tolower(c)) : '\x80';
    }
    std::string name() {
        std::string n;
        while (has(0)) {
            if (nameChar(s_[i_])) {
                n += char(std::tolower(static_cast<unsigned char>(s_[i_++])));
            } else if (escape(0)) {
                ++i_;
                n += escaped();
            } else {
                break;
            }
        }
        return n;
    }
    std::string string() {
        char quote = s_[i_++];
        std::string v;
        while (has(0)) {
            char c = s_[i_];
            if (c == quote) {
                ++i_;
                break;
            }
            if (c == '\n')
                break; // a bad string; the line end is read again
            if (c == '\\') {
                ++i_;
                if (!has(0))
                    break;
                if (s_[i_] == '\n') {
                    ++i_;
                    continue;
                }
                v += escaped();
                continue;
            }
            v += c;
            ++i_;
        }
        return v;
    }
    // An unquoted url's address; none for a bad url, which loads nothing.
    std::optional<std::string> urlToken() {
        while (space(at(0)))
            ++i_;
        std::string v;
        while (has(0)) {
            char c = s_[i_];
            auto u = static_cast<unsigned char>(c);
            if (c == ')') {
                ++i_;
                return v;
            }
            if (space(c)) {
                while (space(at(0)))
                    ++i_;
                if (!has(0) || at(0) == ')') {
                    if (has(0))
                        ++i_;
                    return v;
                }
                break;
            }
            if (c == '"' || c == '\'' || c == '(' || u <= 8 || u == 0x0b || (u >= 0x0e && u <= 0x1f) || u == 0x7f)
                break;
            if (c == '\\') {
                if (!escape(0))
                    break;
                ++i_;
                v += escaped();
                continue;
            }
            v += c;
            ++i_;
        }
        if (!has(0))
            return v;
        // The rest of a bad url, up to its ")".
        while (has(0)) {
            if (s_[i_] == ')') {
                ++i_;
                break;
            }
            if (escape(0)) {
                ++i_;
                (void)escaped();
            } else {
                ++i_;
            }
        }
        return std::nullopt;
    }
    static bool loads(const std::string &n) {
        for (std::string_view f : {"image-set", "-webkit-image-set", "image", "-webkit-image", "cross-fade",
                                   "-webkit-cross-fade", "src", "element", "-moz-element"})
            if (n == f)
                return true;
        return false;
    }
    // As the URL parser reads an address: C0 controls and spaces at its ends and tabs and line
    // ends anywhere are dropped.
    static bool allowed(const std::string &v) {
        std::string t;
        for (char c : v)
            if (c != '\t' && c != '\n' && c != '\r')
                t += c;
        size_t b = 0;
        while (b < t.size() && static_cast<unsigned char>(t[b]) <= 0x20)
            ++b;
        t = t.substr(b);
        if (!t.empty() && t[0] == '#')
            return true;
        std::string lowered;
        for (char c : t.substr(0, 11))
            lowered += char(std::tolower(static_cast<unsigned char>(c)));
        return lowered == "data:image/";
    }

    std::string s_;
    size_t i_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view css(reinterpret_cast<const char *>(data), size);
    std::string out = tovra::host::web::withoutRemoteReferences(css);
    if (out.size() > css.size())
        std::abort();
    if (!EngineReader(out).safe())
        std::abort();
    if (tovra::host::web::withoutRemoteReferences(out) != out)
        std::abort();
    return 0;
}
