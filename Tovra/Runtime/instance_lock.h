// One program per data directory: the program holds an advisory lock on a file in the data
// directory for as long as it runs (the system drops it when the process ends, however it
// ends), and a second program on the same directory finds it held and leaves.
#pragma once

#include <string>

namespace tovra::host {

inline constexpr const char *kInstanceLockFile = "tovra-app.lock";

struct DataDirClaim {
    // False only when another process holds the directory; a directory that cannot be
    // claimed at all (it cannot be made, or something other than a file stands at the lock's
    // path) counts as free, and the runtime's own opening then says what is wrong.
    bool ours = true;
    std::string holderPid; // the holder's process id as it wrote it, when known
};

// Claims dir for this process until it ends; the directory is made (mode 0700) when missing.
DataDirClaim claimDataDir(const std::string &dir);

} // namespace tovra::host
