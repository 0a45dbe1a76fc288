// The store's lenient version helpers: any text is read as far as it goes, unreadable numbers
// count 0, pre-release and build suffixes take no part. They decide whether the store offers an
// update; the runtime's own range reading (core/packages/semver.h) decides what it installs.
// Pure; any thread.
#pragma once

#include <string_view>

namespace tovra::store {

// a orders strictly before b by their numeric components (1.2 and 1.2.0 are equal).
bool semverLessThan(std::string_view a, std::string_view b);

// Whether version meets range: "", "*" or "latest" (after trimming horizontal space) meet
// everything; ">=", "^" and "~" compare with their base; anything else is text equality.
bool semverSatisfies(std::string_view version, std::string_view range);

} // namespace tovra::store
