#include "Tovra/Web/web_policy.h"

#include <gtest/gtest.h>

namespace tovra::host::web {
namespace {

TEST(WebPolicy, PageKeepsItsOriginAndOnlyWebAddressesGoOutside) {
    struct Case {
        NavigationRequest r;
        Navigation expected;
    } cases[] = {
        {{"", "", false, true, false}, Navigation::allow},
        {{"tovra", "demo.app", true, true, false}, Navigation::allow},
        {{"tovra", "Demo.App", true, true, false}, Navigation::allow},
        {{"tovra", "other", true, true, false}, Navigation::cancel},
        {{"about", "", true, true, false}, Navigation::cancel},
        {{"about", "", true, false, false}, Navigation::allow},
        {{"tovra", "demo.app", true, false, false}, Navigation::allow},
        {{"https", "example.com", true, true, true}, Navigation::openOutside},
        {{"mailto", "", true, true, true}, Navigation::openOutside},
        {{"http", "example.com", true, false, true}, Navigation::openOutside},
        // Set by script: the page stays and the address opens outside.
        {{"https", "example.com", true, true, false}, Navigation::openOutside},
        {{"https", "example.com", true, false, false}, Navigation::cancel},
        {{"data", "", true, false, false}, Navigation::cancel},
        {{"file", "", true, true, true}, Navigation::cancel},
        {{"javascript", "", true, true, true}, Navigation::cancel},
        {{"ssh", "host", true, true, true}, Navigation::cancel},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decideNavigation(c.r, "demo.app"), c.expected)
            << c.r.scheme << "://" << c.r.host << " main=" << c.r.mainFrame << " click=" << c.r.linkClick;
}

} // namespace
} // namespace tovra::host::web
