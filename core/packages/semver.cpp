#include "core/packages/semver.h"

namespace tovra::semver {

namespace {

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

uint32_t readPart(std::string_view part) {
    if (size_t cut = part.find_first_of("+-"); cut != std::string_view::npos)
        part = part.substr(0, cut);
    if (part.empty() || part.front() == '_' || part.back() == '_')
        return 0;
    uint64_t value = 0;
    for (char c : part) {
        if (c == '_')
            continue;
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + uint64_t(c - '0');
        if (value > UINT32_MAX)
            return 0;
    }
    return uint32_t(value);
}

// The text up to the next "." (or the end); the rest after that point, or empty when none.
std::string_view nextPart(std::string_view &rest, bool &more) {
    size_t dot = rest.find('.');
    std::string_view part = rest.substr(0, dot);
    more = dot != std::string_view::npos;
    rest = more ? rest.substr(dot + 1) : std::string_view();
    return part;
}

} // namespace

Version Version::parse(std::string_view text) {
    std::string_view rest = trimBlanks(text);
    Version v;
    bool more = true;
    v.major = readPart(nextPart(rest, more));
    if (more)
        v.minor = readPart(nextPart(rest, more));
    if (more)
        v.patch = readPart(nextPart(rest, more));
    return v;
}

bool satisfies(const Version &v, std::string_view range) {
    std::string_view r = trimBlanks(range);
    if (r.empty())
        return true;
    if (r.starts_with(">="))
        return v >= Version::parse(r.substr(2));
    if (r.front() == '~') {
        std::string_view rest = r.substr(1);
        Version q = Version::parse(rest);
        if (v < q)
            return false;
        if (rest.find('.') != std::string_view::npos)
            return v.major == q.major && v.minor == q.minor;
        return v.major == q.major;
    }
    if (r.front() == '^') {
        Version q = Version::parse(r.substr(1));
        if (v < q)
            return false;
        if (q.major != 0)
            return v.major == q.major;
        return v.major == 0 && v.minor == q.minor;
    }
    return v == Version::parse(r);
}

} // namespace tovra::semver
