#include "core/base/io.h"

#include "core/base/child_groups.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <string_view>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace tovra {

const char *const kToolPathDirs[11] = {
    "/usr/local/bin",   "/usr/bin",          "/bin",
    "/usr/local/sbin",  "/usr/sbin",         "/sbin",
    "~/.local/bin",     "~/.cargo/bin",      "~/.nix-profile/bin",
    "/nix/var/nix/profiles/default/bin",     "/snap/bin",
};

namespace {

std::string_view trimSlashes(std::string_view dir) {
    while (dir.size() > 1 && dir.back() == '/')
        dir.remove_suffix(1);
    return dir;
}

bool pathHas(std::string_view path, std::string_view dir) {
    dir = trimSlashes(dir);
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (trimSlashes(path.substr(start, end - start)) == dir)
            return true;
        start = end + 1;
    }
    return false;
}

void fillFromPasswd(EnvMap &env) {
    auto missing = [&](const char *name) {
        auto it = env.find(name);
        return it == env.end() || it->second.empty();
    };
    if (!missing("HOME") && !missing("USER"))
        return;
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 16384);
    struct passwd pw, *found = nullptr;
    int rc;
    while ((rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found)) == ERANGE && buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    if (rc != 0 || found == nullptr)
        return;
    if (missing("HOME") && pw.pw_dir && *pw.pw_dir)
        env["HOME"] = pw.pw_dir;
    if (missing("USER") && pw.pw_name && *pw.pw_name)
        env["USER"] = pw.pw_name;
}

void extendPath(EnvMap &env) {
    auto it = env.find("HOME");
    bool haveHome = it != env.end() && !it->second.empty();
    std::string home = haveHome ? it->second : std::string();
    while (!home.empty() && home.back() == '/')
        home.pop_back(); // "/" becomes "", so its entries read "/.local/bin"
    std::string &path = env["PATH"];
    for (const char *entry : kToolPathDirs) {
        std::string dir = entry;
        if (dir.starts_with("~/")) {
            if (!haveHome)
                continue;
            dir = home + dir.substr(1);
        }
        if (pathHas(path, dir))
            continue;
        if (!path.empty())
            path.push_back(':');
        path += dir;
    }
}

int pipeFdAbove2(int fd) {
    // A pipe end at 0..2 would be overwritten by the child's own dup2 of another stream.
    if (fd > 2)
        return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

struct Pipes {
    int parent[3] = {-1, -1, -1};
    int child[3] = {-1, -1, -1};

    void closeChildEnds() {
        for (int &fd : child)
            if (fd >= 0) {
                ::close(fd);
                fd = -1;
            }
    }
    void closeAll() {
        closeChildEnds();
        for (int &fd : parent)
            if (fd >= 0) {
                ::close(fd);
                fd = -1;
            }
    }
};

bool makePipe(Pipes &p, int stream) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    fds[0] = pipeFdAbove2(fds[0]);
    fds[1] = pipeFdAbove2(fds[1]);
    // Standard input: the child reads, the parent writes; the others the other way round.
    int childEnd = stream == 0 ? fds[0] : fds[1];
    int parentEnd = stream == 0 ? fds[1] : fds[0];
    p.child[stream] = childEnd;
    p.parent[stream] = parentEnd;
    return childEnd >= 0 && parentEnd >= 0;
}

struct Exec {
    std::vector<char *> args, envp;
    std::vector<std::string> envTexts;
};

// The child side of a tied start, between vfork and exec: only calls that are safe there. A
// failure is written to the report pipe and ends the child.
[[noreturn]] void failChild(int report, int err) {
    while (::write(report, &err, sizeof err) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

[[noreturn]] void tiedChild(const Exec &e, const std::string *cwd, const StdioMode (&modes)[3], const Pipes &pipes,
                            pid_t parent, int report) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        failChild(report, errno);
    if (::getppid() != parent)
        failChild(report, ESRCH);
    // A group of its own, so that what it starts is ended with it.
    if (::setpgid(0, 0) != 0)
        failChild(report, errno);
    for (int stream = 0; stream < 3; ++stream) {
        int from = -1;
        if (modes[stream] == StdioMode::Ignore)
            from = ::open("/dev/null", stream == 0 ? O_RDONLY : O_WRONLY);
        else if (modes[stream] == StdioMode::Pipe)
            from = pipes.child[stream];
        else
            continue;
        if (from < 0 || ::dup2(from, stream) < 0)
            failChild(report, errno);
        if (modes[stream] == StdioMode::Ignore)
            ::close(from);
    }
    if (cwd != nullptr && ::chdir(cwd->c_str()) != 0)
        failChild(report, errno);
    // The host's handlers are not the child's; SIGPIPE, ignored by the host, is the default.
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction old{};
        if (sig == SIGKILL || sig == SIGSTOP || ::sigaction(sig, nullptr, &old) != 0)
            continue;
        bool handled = (old.sa_flags & SA_SIGINFO) != 0 || (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN);
        if (handled || sig == SIGPIPE)
            ::sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(e.args[0], e.args.data(), e.envp.data());
    failChild(report, errno);
}

Exec execOf(const std::vector<std::string> &argv, const EnvMap &env) {
    Exec e;
    e.args.reserve(argv.size() + 1);
    for (const std::string &a : argv)
        e.args.push_back(const_cast<char *>(a.c_str()));
    e.args.push_back(nullptr);
    e.envTexts.reserve(env.size());
    for (const auto &[name, value] : env)
        e.envTexts.push_back(name + "=" + value);
    e.envp.reserve(e.envTexts.size() + 1);
    for (std::string &t : e.envTexts)
        e.envp.push_back(t.data());
    e.envp.push_back(nullptr);
    return e;
}

// A start whose child is killed when the starting thread ends (the process included): vfork,
// so nothing of the host is copied, with every signal blocked until the child has reset them.
int spawnTied(pid_t &pid, const std::vector<std::string> &argv, const EnvMap &env, const std::string *cwd,
              const StdioMode (&modes)[3], const Pipes &pipes) {
    Exec e = execOf(argv, env);
    // The child tells a failure before exec through a pipe that exec closes, which holds
    // whether vfork shares the memory or, as under ThreadSanitizer, copies it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return errno;
    report[0] = pipeFdAbove2(report[0]);
    report[1] = pipeFdAbove2(report[1]);
    if (report[0] < 0 || report[1] < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return EMFILE;
    }
    sigset_t all, old;
    sigfillset(&all);
#if !defined(__SANITIZE_THREAD__)
    // Under ThreadSanitizer vfork is a fork: no handler of the host can run in shared memory,
    // and a start with every signal blocked there loses the parent-death signal.
    pthread_sigmask(SIG_SETMASK, &all, &old);
#endif
    pid_t parent = ::getpid();
    pid_t child = ::vfork();
    if (child == 0)
        tiedChild(e, cwd, modes, pipes, parent, report[1]);
    int forkErr = errno;
#if !defined(__SANITIZE_THREAD__)
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
#endif
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        return forkErr;
    }
    int err = 0;
    ssize_t got;
    while ((got = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == ssize_t(sizeof err)) {
        int status;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return err != 0 ? err : ECHILD;
    }
    pid = child;
    return 0;
}

// posix_spawn reports a failed exec (and chdir) as its result and reaps that child itself.
int spawnWith(pid_t &pid, const std::vector<std::string> &argv, const EnvMap &env, const std::string *cwd,
              const StdioMode (&modes)[3], const Pipes &pipes) {
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envTexts;
    envTexts.reserve(env.size());
    for (const auto &[name, value] : env)
        envTexts.push_back(name + "=" + value);
    std::vector<char *> envp;
    envp.reserve(envTexts.size() + 1);
    for (std::string &t : envTexts)
        envp.push_back(t.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (int rc = posix_spawn_file_actions_init(&actions))
        return rc;
    if (int rc = posix_spawnattr_init(&attr)) {
        posix_spawn_file_actions_destroy(&actions);
        return rc;
    }
    int rc = 0;
    if (cwd)
        rc = posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());
    for (int stream = 0; stream < 3 && rc == 0; ++stream) {
        if (modes[stream] == StdioMode::Ignore)
            rc = posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
        else if (modes[stream] == StdioMode::Pipe)
            rc = posix_spawn_file_actions_adddup2(&actions, pipes.child[stream], stream);
    }
    // The calling thread may block signals, and the host ignores SIGPIPE: neither should
    // reach the child.
    sigset_t none, pipe;
    sigemptyset(&none);
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    if (rc == 0)
        rc = posix_spawnattr_setsigmask(&attr, &none);
    if (rc == 0)
        rc = posix_spawnattr_setsigdefault(&attr, &pipe);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc == 0)
        rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

} // namespace

EnvMap buildEnvMapFrom(const char *const *envp) {
    EnvMap env;
    for (; envp && *envp; ++envp) {
        std::string_view entry = *envp;
        size_t eq = entry.find('=');
        if (eq == std::string_view::npos || eq == 0)
            continue;
        env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    fillFromPasswd(env);
    extendPath(env);
    return env;
}

EnvMap buildEnvMap() { return buildEnvMapFrom(environ); }

Status ensureDirRecursive(std::string_view path, mode_t mode) {
    constexpr size_t kMaxPath = 4096;
    if (path.empty() || path.size() >= kMaxPath)
        return fail(path.empty() ? Error::MkdirFailed : Error::PathTooLong);
    std::string p(path);
    auto existsAsDir = [&] {
        struct stat st;
        return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    if (::mkdir(p.c_str(), mode) == 0)
        return {};
    if (errno == EEXIST)
        return existsAsDir() ? Status{} : fail(Error::MkdirFailed);
    if (errno != ENOENT)
        return fail(Error::MkdirFailed);
    size_t slash = path.find_last_of('/');
    // "a/b/" names "a/b": the parent is what comes before the last separator of the name.
    while (slash != std::string_view::npos && slash + 1 == path.size() && slash > 0)
        slash = path.find_last_of('/', slash - 1);
    if (slash == std::string_view::npos || slash == 0)
        return fail(Error::MkdirFailed);
    TRY_STATUS(ensureDirRecursive(path.substr(0, slash), mode));
    if (::mkdir(p.c_str(), mode) == 0)
        return {};
    if (errno == EEXIST && existsAsDir())
        return {};
    return fail(Error::MkdirFailed);
}

Error errorFromErrno(int err) {
    switch (err) {
    case ENOENT:
        return Error::FileNotFound;
    case EACCES:
    case EPERM:
        return Error::AccessDenied;
    case ENOTDIR:
        return Error::NotDir;
    case ENOMEM:
        return Error::OutOfMemory;
    default:
        return Error::IoError;
    }
}

namespace {

Result<Child> startChild(const std::vector<std::string> &argv, const EnvMap &env, const std::string *cwd,
                         StdioMode in, StdioMode out, StdioMode err, bool tied) {
    if (argv.empty() || argv[0].empty())
        return fail(Error::SpawnFailed);
    const StdioMode modes[3] = {in, out, err};
    Pipes pipes;
    for (int stream = 0; stream < 3; ++stream) {
        if (modes[stream] == StdioMode::Pipe && !makePipe(pipes, stream)) {
            pipes.closeAll();
            return fail(Error::SpawnFailed);
        }
    }
    pid_t pid = -1;
    int rc = tied ? spawnTied(pid, argv, env, cwd, modes, pipes) : spawnWith(pid, argv, env, cwd, modes, pipes);
    pipes.closeChildEnds();
    if (rc != 0) {
        pipes.closeAll();
        return fail(rc == ENOMEM ? Error::OutOfMemory : Error::SpawnFailed);
    }
    if (tied)
        keepChildGroup(pid);
    Child child;
    child.pid = pid;
    child.stdinFd = pipes.parent[0];
    child.stdoutFd = pipes.parent[1];
    child.stderrFd = pipes.parent[2];
    return child;
}

} // namespace

Result<Child> Io::spawn(const std::vector<std::string> &argv, const EnvMap &env, const std::string *cwd,
                        StdioMode in, StdioMode out, StdioMode err) {
    return startChild(argv, env, cwd, in, out, err, false);
}

Result<Child> spawnEndingWithCaller(const std::vector<std::string> &argv, const EnvMap &env, const std::string *cwd,
                                    StdioMode in, StdioMode out, StdioMode err) {
    return startChild(argv, env, cwd, in, out, err, true);
}

void Io::closeFd(int fd) {
    // Linux releases the descriptor even when close is interrupted: never retry.
    if (fd >= 0)
        ::close(fd);
}

void Io::endChild(Child &child) {
    if (child.pid > 0) {
        while (::kill(child.pid, SIGTERM) != 0 && errno == EINTR) {
        }
        int status;
        while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    child.pid = -1;
    for (int *fd : {&child.stdinFd, &child.stdoutFd, &child.stderrFd}) {
        closeFd(*fd);
        *fd = -1;
    }
}

Result<int> Io::waitChild(Child &child) {
    if (child.pid <= 0)
        return fail(Error::IoError);
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(child.pid, &status, 0)) < 0 && errno == EINTR) {
    }
    child.pid = -1;
    if (r < 0)
        return fail(Error::IoError);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Result<std::vector<DirEntry>> Io::listDir(const std::string &path) {
    DIR *dir = ::opendir(path.c_str());
    if (!dir)
        return fail(errorFromErrno(errno));
    std::vector<DirEntry> entries;
    int dfd = ::dirfd(dir);
    for (;;) {
        errno = 0;
        struct dirent *d = ::readdir(dir);
        if (!d)
            break;
        std::string_view name = d->d_name;
        if (name == "." || name == "..")
            continue;
        unsigned char type = d->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(dfd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        DirEntry e;
        e.name = name;
        e.kind = type == DT_DIR ? EntryKind::Directory : type == DT_LNK ? EntryKind::Symlink : EntryKind::Other;
        entries.push_back(std::move(e));
    }
    int readErr = errno;
    ::closedir(dir);
    if (readErr != 0)
        return fail(Error::IoError);
    return entries;
}

Result<std::string> Io::readFile(const std::string &path, size_t maxBytes) {
    int fd;
    while ((fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (fd < 0)
        return fail(errorFromErrno(errno));
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return fail(Error::StreamTooLong);
    }
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            return fail(errorFromErrno(e));
        }
        if (n == 0)
            break;
        // The file may grow after fstat, and devices report no size.
        if (data.size() + static_cast<size_t>(n) > maxBytes) {
            ::close(fd);
            return fail(Error::StreamTooLong);
        }
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

Status writePrivateFile(const std::string &path, std::string_view text) {
    std::string tmp = path + ".XXXXXX";
    // mkstemp creates the file with mode 0600 whatever the umask.
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(errorFromErrno(errno));
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    bool ok = done == text.size() && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return fail(ok ? errorFromErrno(e) : Error::IoError);
    }
    return {};
}

std::optional<std::string> readRegularFile(const std::string &path, size_t maxBytes) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused just below.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || out.size() + size_t(n) > maxBytes) { // it grew while we read
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        out.append(buf, size_t(n));
    }
    ::close(fd);
    return out;
}

} // namespace tovra
