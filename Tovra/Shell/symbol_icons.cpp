#include "Tovra/Shell/symbol_icons.h"

#include <sys/stat.h>

namespace tovra::host {

namespace {

bool validName(std::string_view s) {
    if (s.empty() || s.size() > 100 || s.front() == '.' || s.back() == '.')
        return false;
    char prev = 0;
    for (char c : s) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
        if (!ok || (c == '.' && prev == '.'))
            return false;
        prev = c;
    }
    return true;
}

} // namespace

std::optional<std::string> symbolIconPath(const std::string &resourcesDir, std::string_view symbol) {
    if (resourcesDir.empty() || !validName(symbol))
        return std::nullopt;
    std::string path = resourcesDir + "/icons/" + std::string(symbol) + ".svg";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return path;
}

} // namespace tovra::host
