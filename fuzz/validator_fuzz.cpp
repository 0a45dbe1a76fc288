// Packages come from archives and the registry. Validation of any text must end in a
// summary or one error with its record filled, never a crash.
#include "core/packages/validator.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace tovra;
    Arena arena;
    std::string_view text(reinterpret_cast<const char *>(data), size);
    validator::Diagnostic diag;
    ui::validator::FailureRecord ui;
    auto r = validator::validatePackageJsonFull(arena, text, vocabulary::kDefaultLimits, &ui, &diag);
    if (r) {
        if (r->id.size() < 2 || r->version.empty())
            std::abort();
        return 0;
    }
    switch (r.error()) {
    case Error::ValidationManifest:
    case Error::PermissionUnknown:
    case Error::NotFoundField:
        if (diag.message.empty())
            std::abort();
        break;
    case Error::ValidationUi:
        if (ui.kind.empty())
            std::abort();
        break;
    case Error::ResourceTooLarge:
    case Error::ResourceTooDeep:
    case Error::OutOfMemory:
        break;
    default:
        std::abort();
    }
    // Without records the same error comes back.
    Arena again;
    auto bare = validator::validatePackageJsonFull(again, text);
    if (bare.has_value() || bare.error() != r.error())
        std::abort();
    return 0;
}
