// What the OAuth plugin reads from outside: a callback's query and the token and device
// answers of a provider. Any text is taken without a fault; a value percent-encoded into a
// query reads back as itself.
#include "core/plugins/builtin/oauth.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    namespace o = tovra::plugins::oauth;
    std::string_view text(reinterpret_cast<const char *>(data), size);
    (void)o::queryParam(text, "code");
    (void)o::queryParam(text, "state");
    (void)o::parseTokenResponse(text);
    (void)o::parseDeviceResponse(text);
    if (o::queryParam("a=1&code=" + o::percentEncode(text) + "&b", "code") != std::string(text))
        std::abort();
    return 0;
}
