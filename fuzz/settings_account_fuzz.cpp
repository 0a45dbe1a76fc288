// The account record comes from the OAuth provider unchanged: reading it must never crash, and
// whatever it holds, only an http or https page becomes the profile that the menu opens.
#include "Tovra/AppSettingsSheet/account_menu.h"
#include "core/base/arena.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace tovra;
    std::string_view in(reinterpret_cast<const char *>(data), size);
    Arena arena;
    json::ParseOptions opts;
    opts.maxDepth = 64;
    auto v = json::parse(arena, in, opts);
    if (!v)
        return 0;
    host::AccountState s = host::accountFromStatus("p", &*v);
    if (s.profileUrl && !host::isWebUrl(*s.profileUrl))
        std::abort();
    (void)host::accountProvider(*v);
    return 0;
}
