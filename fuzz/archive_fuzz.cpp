// The archive reader must never crash or run past its caps, and whatever package it accepts
// must be one JSON object with a manifest and a ui. The first byte picks the layer: even,
// the rest is read as a .tovra archive; odd, the rest is gzipped here first, so the tar
// reader sees arbitrary streams too.
#include "core/packages/archive.h"
#include "core/packages/safe_path.h"
#include "core/packages/test_archive_util.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    std::string archive = (data[0] & 1) ? tovra::packages::testing::gzipOf(rest) : std::string(rest);
    tovra::Arena arena;
    auto pkg = tovra::packages::unpackPackage(arena, archive, {1 << 20, 8 << 20});
    if (pkg) {
        auto v = tovra::json::parse(arena, pkg->text);
        if (!v || !v->isObject() || !v->find("manifest") || !v->find("ui"))
            std::abort();
    }
    (void)tovra::packages::readArchiveManifest(archive);
    // Entry names are compared in their extracted form: it has no empty or "." component and
    // is its own extracted form.
    std::string name = tovra::packages::normalArchiveName(rest);
    if (name.starts_with('/') || name.ends_with('/') || name.find("//") != std::string::npos ||
        name.starts_with("./") || name.find("/./") != std::string::npos || name.ends_with("/.") || name == "." ||
        tovra::packages::normalArchiveName(name) != name)
        std::abort();
    return 0;
}
