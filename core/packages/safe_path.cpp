#include "core/packages/safe_path.h"

namespace tovra::packages {

bool isSafeComponent(std::string_view s) {
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
           s.find('\0') == std::string_view::npos;
}

bool isSafeRelativePath(std::string_view s) {
    if (s.empty() || s.front() == '/' || s.find('\0') != std::string_view::npos)
        return false;
    while (!s.empty()) {
        size_t slash = s.find('/');
        if (s.substr(0, slash) == "..")
            return false;
        s = slash == std::string_view::npos ? std::string_view() : s.substr(slash + 1);
    }
    return true;
}

bool isSafeArchiveEntry(std::string_view s) {
    return !s.empty() && s.front() != '/' && s.find("..") == std::string_view::npos &&
           s.find('\0') == std::string_view::npos;
}

std::string normalArchiveName(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    while (!s.empty()) {
        size_t slash = s.find('/');
        std::string_view part = s.substr(0, slash);
        s = slash == std::string_view::npos ? std::string_view() : s.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (!out.empty())
            out += '/';
        out += part;
    }
    return out;
}

} // namespace tovra::packages
