#include "TovraNativeRuntime/core/locale_env.h"

#include <cstdlib>
#include <string_view>

namespace tovra::native {

std::string currentLocale() {
    for (const char *name : {"LC_ALL", "LANG"}) {
        const char *v = std::getenv(name);
        if (!v || !*v)
            continue;
        std::string_view s(v);
        s = s.substr(0, s.find_first_of(".@"));
        if (s.empty() || s == "C" || s == "POSIX")
            continue;
        return std::string(s);
    }
    return "en_US";
}

} // namespace tovra::native
