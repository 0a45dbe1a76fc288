// The filesystem plugin: a tovra reads, writes, inspects, lists and removes files anywhere
// the user may, and lets the user choose one (platform::fsPick), but never touches the
// runtime's own files: a path inside a protected root (the data and plugins directories, and
// the tovras shipped beside the program, which are installed trusted at every start) is
// refused with OS "AccessDenied" and listed as empty. Paths are resolved as the kernel would
// (the longest existing prefix through realpath, the rest by its names), so links, ".." and
// relative paths do not get round the roots, and the directories a path passes through are
// compared with the roots by identity, so neither does another letter case on a file system
// that ignores case, nor another mount of a root. Relative paths are the host process's.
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

private:
    mutable std::mutex mu_;
    std::vector<std::string> roots_;
};

// Where a path leads: absolute, its existing part through realpath, the rest by name with
// "." and ".." applied. None for a path holding a NUL byte.
std::optional<std::string> resolvePath(std::string_view path);

// The plugin's dispatch; ctx is a State.
Result<std::string> dispatch(void *ctx, std::string_view action, std::string_view paramsJson,
                             const PluginHost &host);

} // namespace tovra::plugins::fs
