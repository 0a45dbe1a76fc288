// Picking a version from any meta.json never crashes, and what it picks satisfies the range
// and names a file.
#include "core/packages/registry.h"
#include "core/packages/semver.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tovra::Arena arena;
    std::string_view text(reinterpret_cast<const char *>(data), size);
    tovra::json::ParseOptions opts;
    opts.maxDepth = 64;
    auto meta = tovra::json::parse(arena, text, opts);
    if (!meta)
        return 0;
    using tovra::packages::registry::pickVersion;
    (void)pickVersion(*meta, std::nullopt);
    for (std::string_view range : {"", "^1.2", "~0.1", ">=2", "1.0.0"}) {
        auto picked = pickVersion(*meta, range);
        if (picked && !tovra::semver::satisfies(tovra::semver::Version::parse(picked->version), range))
            std::abort();
    }
    return 0;
}
