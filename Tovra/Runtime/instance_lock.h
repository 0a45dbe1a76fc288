// One program per data directory: the program holds an advisory lock on the data directory
// itself for as long as it runs (the system drops it when the process ends, however it ends),
// and a second program on the same directory finds it held and leaves. Nothing put in the
// directory can stand in for the directory, as a link, a pipe or a directory at a lock file's
// path could for that file. The holder's process id and program name are written, for the
// second program's message only, to a file beside the data.
#pragma once

#include <string>

namespace tovra::host {

inline constexpr const char *kInstanceNoteFile = "tovra-app.lock";

struct DataDirClaim {
    // True only when this process now holds the directory.
    bool ours = false;
    // When another process holds it: its id and program as it wrote them, when known.
    std::string holderPid;
    std::string holderProgram;
    // When the lock could not be taken for another reason: why (empty when held or ours).
    std::string failure;
    // No directory is there, nor can one be made (a file stands in the way): no database can
    // be opened there either, so nothing is shared; the runtime's own opening says what is wrong.
    bool noDirectory = false;
    // Whether the program must leave the directory alone: another holds it, or it cannot be
    // locked while its database could still be opened.
    bool mustLeave() const { return !ours && !noDirectory; }

    // The line a second start writes on standard error before it leaves, for a claim that is
    // not ours: "tovra: <dir> is served by another <program> (pid <pid>); this one leaves it to
    // that one", or "tovra: <dir> cannot be claimed (<why>); this one leaves it alone".
    std::string refusal(const std::string &dir) const;
};

// Claims dir for this process, named program, until it ends; the directory is made (mode
// 0700) when missing.
DataDirClaim claimDataDir(const std::string &dir, const std::string &program = "tovra-app");

// Whether something accepts connections on the unix socket at path (a full backlog counts).
bool socketAnswers(const std::string &path);

// What stands at the socket's path when it is not a socket (nor nothing): "a regular file",
// "a directory", "a FIFO", "a symbolic link" or "something other than a socket". The server
// replaces only a stale socket; whatever else is there was put there by someone else and is
// never removed, so no runtime can serve at that path until it is moved away. Empty when the
// path is free or holds a socket.
std::string notASocketAt(const std::string &path);

// The error a program writes on standard error before it ends for such a path.
std::string socketPathRefusal(const std::string &path, const std::string &what);

} // namespace tovra::host
