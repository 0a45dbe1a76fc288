// Version and range reading never fails; a parsed version written back reads the same, and
// the ranges that every version meets hold for it.
#include "core/packages/semver.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    size_t split = text.find('\n');
    std::string_view version = text.substr(0, split);
    std::string_view range = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
    using tovra::semver::Version;
    Version v = Version::parse(version);
    std::string back = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    if (Version::parse(back) != v)
        std::abort();
    if (!tovra::semver::satisfies(v, "") || !tovra::semver::satisfies(v, ">=0.0.0") ||
        !tovra::semver::satisfies(v, back) || !tovra::semver::satisfies(v, "^" + back) ||
        !tovra::semver::satisfies(v, "~" + back))
        std::abort();
    (void)tovra::semver::satisfies(v, range);
    return 0;
}
