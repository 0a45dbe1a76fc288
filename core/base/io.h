// The environment map and the I/O interface that the runtime, the scripts and the plugin
// loaders use for child processes and for reading the plugins directory. Io holds no state:
// one instance may be used from any number of threads at once.
#pragma once

#include "core/base/error.h"

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tovra {

// Name → value. Made once when a handle opens, so later changes of the process environment
// are not seen by children.
using EnvMap = std::map<std::string, std::string>;

// The directories that buildEnvMap appends to PATH when missing, in this order; the entries
// starting with "~/" are under the home directory (left out when there is none).
extern const char *const kToolPathDirs[11];

// A copy of the process environment with HOME and USER (from the password database when
// missing or empty) and PATH extended with kToolPathDirs.
EnvMap buildEnvMap();
// The same from an environment block ("NAME=value" texts, ending with null); buildEnvMap
// passes environ. For the first of repeated names the value is kept, as getenv does.
EnvMap buildEnvMapFrom(const char *const *envp);

// The error name for an errno value: FileNotFound, AccessDenied, NotDir, OutOfMemory, IoError.
Error errorFromErrno(int err);

// mkdir -p: creates the directory and its missing parents with `mode` (before the umask).
// An existing directory is success. Errors: PathTooLong when a parent to create is 4,096
// bytes or longer, MkdirFailed for every other refusal (an existing non-directory included);
// parents made before a failure stay.
Status ensureDirRecursive(std::string_view path, mode_t mode = 0755);
// A regular file's bytes when it has at most maxBytes: never a FIFO, device or directory
// (opened without blocking, checked after opening). nullopt otherwise.
std::optional<std::string> readRegularFile(const std::string &path, size_t maxBytes);

// Writes the text to path with mode 0600 from the file's creation: a fresh temporary file
// beside it, fsync, then rename, so an old file of another mode ends up replaced and no reader
// sees half a file. Errors: IoError or AccessDenied; the old file is then left as it was.
Status writePrivateFile(const std::string &path, std::string_view text);

enum class StdioMode { Inherit, Ignore, Pipe };

// A started child. The fds are the parent's pipe ends (-1 where not piped), all close-on-exec,
// so no later child inherits them and end-of-file arrives when this child ends.
struct Child {
    pid_t pid = -1;
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
};

enum class EntryKind { Directory, Symlink, Other };

struct DirEntry {
    std::string name;
    EntryKind kind = EntryKind::Other;
};

// As Io::spawn, for a child that must not outlive its starter: it is killed (SIGKILL) when
// the calling thread ends, the whole process ending or being killed included. The caller
// must therefore wait for the child on the thread that started it. The child leads a process
// group of its own, which is SIGKILLed when this process ends (child_groups.h).
Result<Child> spawnEndingWithCaller(const std::vector<std::string> &argv, const EnvMap &env, const std::string *cwd,
                                    StdioMode in, StdioMode out, StdioMode err);

class Io {
public:
    virtual ~Io() = default;

    // Starts argv[0] as given (no PATH search) with exactly `env` as its environment, in
    // `cwd` when not null. The child starts with an empty signal mask and SIGPIPE at its
    // default action. Errors: SpawnFailed (also when the executable or cwd cannot be used; no
    // child is left behind), OutOfMemory.
    virtual Result<Child> spawn(const std::vector<std::string> &argv, const EnvMap &env, const std::string *cwd,
                                StdioMode in, StdioMode out, StdioMode err);

    // Closes fd (nothing for a negative one).
    virtual void closeFd(int fd);

    // SIGTERM, then waits for the child's exit (both repeated while interrupted), closes its
    // pipe ends and forgets its pid. Waits without a time limit.
    virtual void endChild(Child &child);

    // Waits for the child to exit (repeated while interrupted) and forgets its pid; the pipe
    // ends stay open. Result: the exit status 0..255, or -1 when it ended through a signal.
    // Error: IoError when there is no such child.
    virtual Result<int> waitChild(Child &child);

    // The entries of a directory in listing order, without "." and "..". Errors: FileNotFound,
    // NotDir, AccessDenied, IoError.
    virtual Result<std::vector<DirEntry>> listDir(const std::string &path);

    // The whole file when it holds at most maxBytes. Errors: StreamTooLong past the limit,
    // FileNotFound, AccessDenied, NotDir, IoError.
    virtual Result<std::string> readFile(const std::string &path, size_t maxBytes);

    // True once the owner has begun to end everything started through this interface (a
    // handle closing): scripts using it end at their next check.
    virtual bool ending() const { return false; }
};

} // namespace tovra
