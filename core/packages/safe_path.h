// Checks on texts from outside (registry names, meta.json file names, plugin namespaces,
// versions, archive entry names) before they are joined into a read or write path.
#pragma once

#include <string>
#include <string_view>

namespace tovra::packages {

// One path component: not empty, no "/", no NUL, not "." or "..".
bool isSafeComponent(std::string_view s);
// A relative path of "/"-separated components: not empty, not absolute, no NUL and no ".."
// component.
bool isSafeRelativePath(std::string_view s);
// An entry name of a plugin archive: not empty, not absolute, no NUL and no ".." anywhere
// (also inside a component, as in "a..b").
bool isSafeArchiveEntry(std::string_view s);
// An archive entry name as an extracting tar sees it: empty and "." components dropped, so
// "./a", "/a", "d//a" and "d/./a/" all name "a" or "d/a". Two entries of one archive are the same
// file exactly when these agree.
std::string normalArchiveName(std::string_view s);

} // namespace tovra::packages
