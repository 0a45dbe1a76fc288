// What a tovra's web view does with a navigation or a link: the page stays on its own origin,
// and only web and mail links reach the desktop's opener. Toolkit-free, so it tests headless.
#pragma once

#include <string_view>

namespace tovra::host::web {

enum class Navigation { allow, cancel, openOutside };

struct NavigationRequest {
    std::string_view scheme; // lower case, as URLs report it; empty for a request without URL
    std::string_view host;
    bool hasUrl = true;
    bool mainFrame = true;
    bool linkClick = false; // a link was activated (the engine counts script navigations too)
};

// The page's own origin is tovra://<pageHost>/. The main frame never leaves it: a navigation of
// it to an address the opener takes (a link, or a location set by script) opens there instead.
// Subframes may show tovra: pages of that origin and about: documents, and send activated links
// to the opener; every other navigation is cancelled.
Navigation decideNavigation(const NavigationRequest &r, std::string_view pageHost);

// http, https and mailto: the schemes handed to the desktop's opener.
bool opensOutside(std::string_view scheme);

} // namespace tovra::host::web
