// Versions "x.y.z" and the four range forms (>=, ~, ^, exact) that manifests and registry
// requests use. Reading is lenient on purpose: a part that cannot be read counts as 0, and
// nothing here ever fails.
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

namespace tovra::semver {

struct Version {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t patch = 0;

    // Blanks (U+0020) around the text are ignored; pre-release and build suffixes read as
    // nothing; a part that is empty, not digits (underscores between digits allowed) or
    // beyond 4294967295 is 0; text after a third "." is ignored.
    static Version parse(std::string_view text);

    auto operator<=>(const Version &) const = default;
};

// Empty (or blank) range: every version. ">=q", "~q", "^q"; anything else is an exact version.
bool satisfies(const Version &v, std::string_view range);

} // namespace tovra::semver
