// What a tovra's page may reach. The page is served with a content security policy (as a meta
// element, since the scheme handler cannot add response headers) that lets it load its own
// scripts, styles and fonts from its tovra: origin, images from the web and data: addresses as
// the Image component does, and connect nowhere. A tovra's style sheet is written inline, so
// the policy cannot tell its backgrounds from the page's images: the sheet loses every remote
// reference before it is served. Toolkit-free.
#pragma once

#include <string>
#include <string_view>

namespace tovra::host::web {

// The policy's text for a page whose one inline script carries the given nonce.
std::string contentPolicy(std::string_view scriptNonce);

// The meta element that puts the policy in force for everything the page loads after it.
std::string contentPolicyElement(std::string_view scriptNonce);

// A fresh nonce for one serving of the page: 16 random bytes in base64.
std::string freshNonce();

// The style sheet with nothing in it that loads from elsewhere: "@import" rules are removed,
// and each url(), image-set(), image(), cross-fade() or src() that names anything but a
// "data:image/" address or a fragment ("#id") becomes "none". Read as the engine tokenizes CSS
// (comments, strings, escapes in names and addresses), so escaping a name hides nothing.
std::string withoutRemoteReferences(std::string_view css);

} // namespace tovra::host::web
