// The filesystem plugin: a tovra reads, writes, inspects, lists and removes files anywhere
// the user may, and lets the user choose one (platform::fsPick), but never touches the
// runtime's own files: a path inside a protected root (the data and plugins directories, and
// the tovras shipped beside the program, which are installed trusted at every start) is
// refused with OS "AccessDenied" and listed as empty. Paths are resolved as the kernel would
// (the longest existing prefix through realpath, the rest by its names), so links, ".." and
// relative paths do not get round the roots; the path is then opened along what was resolved
// without following any further link (State::openChecked), so neither does a link changed
// after the check. The directories a path passes through are compared with the roots by
// identity, so neither does another letter case on a file system that ignores case, nor
// another mount of a root, nor a hard link to a root's file. Relative paths are the host
// process's.
//
// Files of 64 MiB or more are not read ("StreamTooLong"). Texts from the file system are JSON
// strings when they are UTF-8, else arrays of their byte values.
#pragma once

#include "core/plugins/plugin.h"

#include <mutex>
#include <string>
#include <vector>

namespace tovra::plugins::fs {

inline constexpr size_t kMaxReadBytes = size_t(64) << 20;

class State {
public:
    // The directories no action may reach; they need not exist yet. Any thread.
    void protect(std::vector<std::string> roots);
    // Whether a path lies in (or is) a protected root.
    bool isProtected(std::string_view path) const;
    // Opens the path (open(2) flags; created files 0666 before the umask) where it leads now,
    // refusing with EACCES what isProtected refuses, a protected root met on the way, and a file
    // of several names on a root's file system (a hard link may be a root's file). The path
    // is resolved once, the links on it followed; then each directory of the resolved path is
    // opened in turn without following a link, so a link made or swapped in after the check
    // fails the open (ELOOP, ENOTDIR) instead of leading past it. -1 with err set on failure.
    int openChecked(std::string_view path, int flags, int &err) const;

private:
    // isProtected of a path resolvePath gave.
    bool isProtectedAt(const std::string &resolved) const;

    mutable std::mutex mu_;
    std::vector<std::string> roots_;
};

// Where a path leads: absolute, its existing part through realpath, a link whose target is
// missing by that target, the rest by name with "." and ".." applied. None for a path holding a
// NUL byte or passing more than 40 links.
std::optional<std::string> resolvePath(std::string_view path);

// The plugin's dispatch; ctx is a State.
Result<std::string> dispatch(void *ctx, std::string_view action, std::string_view paramsJson,
                             const PluginHost &host);

} // namespace tovra::plugins::fs
