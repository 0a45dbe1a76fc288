#include "Tovra/Web/web_policy.h"

#include <cctype>

namespace tovra::host::web {

namespace {

bool sameHost(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

bool opensOutside(std::string_view scheme) { return scheme == "http" || scheme == "https" || scheme == "mailto"; }

Navigation decideNavigation(const NavigationRequest &r, std::string_view pageHost) {
    if (!r.hasUrl)
        return Navigation::allow;
    if (r.scheme == "tovra" && sameHost(r.host, pageHost))
        return Navigation::allow;
    if (!r.mainFrame && r.scheme == "about")
        return Navigation::allow;
    if ((r.mainFrame || r.linkClick) && opensOutside(r.scheme))
        return Navigation::openOutside;
    return Navigation::cancel;
}

} // namespace tovra::host::web
