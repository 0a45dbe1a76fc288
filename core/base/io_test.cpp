#include "core/base/io.h"

#include <gtest/gtest.h>

#include <thread>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tovra;
namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/tovra-io-XXXXXX";
        path = fs::canonical(::mkdtemp(tmpl));
    }
    ~TempDir() { fs::remove_all(path); }
};

// Reads until end-of-file; fails the test when nothing arrives within 10 s.
std::string drain(int fd) {
    std::string out;
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        int r = ::poll(&p, 1, 10000);
        if (r <= 0) {
            ADD_FAILURE() << "no end-of-file within 10 s";
            return out;
        }
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            return out;
        out.append(buf, static_cast<size_t>(n));
    }
}

size_t openFdCount() {
    size_t n = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

struct ChildRun {
    int code;
    std::string out;
};

ChildRun run(Io &io, const std::vector<std::string> &argv, const EnvMap &env = {}, const std::string *cwd = nullptr) {
    auto c = io.spawn(argv, env, cwd, StdioMode::Ignore, StdioMode::Pipe, StdioMode::Inherit);
    if (!c) {
        ADD_FAILURE() << "spawn " << argv[0] << ": " << errorName(c.error());
        return {-100, ""};
    }
    std::string out = drain(c->stdoutFd);
    io.closeFd(c->stdoutFd);
    auto code = io.waitChild(*c);
    EXPECT_TRUE(code);
    EXPECT_EQ(c->pid, -1);
    return {code.value_or(-100), out};
}

} // namespace

TEST(Io, SpawnsWithPipedOutputAndExactEnvironment) {
    Io io;
    ChildRun echo = run(io, {"/bin/echo", "hello", "world"});
    EXPECT_EQ(echo.code, 0);
    EXPECT_EQ(echo.out, "hello world\n");

    ChildRun env = run(io, {"/usr/bin/env"}, {{"A", "1"}, {"B", "x=y"}});
    EXPECT_EQ(env.out, "A=1\nB=x=y\n");

    EXPECT_EQ(run(io, {"/bin/sh", "-c", "exit 3"}).code, 3);
    EXPECT_EQ(run(io, {"/bin/sh", "-c", "kill -9 $$"}).code, -1);
}

TEST(Io, StandardStreamModes) {
    Io io;
    // Ignored standard input reads as empty; a piped standard error is separate from output.
    auto c = io.spawn({"/bin/sh", "-c", "cat; echo out; echo err >&2"}, {}, nullptr, StdioMode::Ignore,
                      StdioMode::Pipe, StdioMode::Pipe);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->stdinFd, -1);
    EXPECT_EQ(drain(c->stdoutFd), "out\n");
    EXPECT_EQ(drain(c->stderrFd), "err\n");
    io.endChild(*c);
    EXPECT_EQ(c->pid, -1);
    EXPECT_EQ(c->stdoutFd, -1);
    EXPECT_EQ(c->stderrFd, -1);

    // Piped standard input.
    auto cat = io.spawn({"/bin/cat"}, {}, nullptr, StdioMode::Pipe, StdioMode::Pipe, StdioMode::Ignore);
    ASSERT_TRUE(cat);
    ASSERT_EQ(::write(cat->stdinFd, "ping", 4), 4);
    io.closeFd(cat->stdinFd);
    cat->stdinFd = -1;
    EXPECT_EQ(drain(cat->stdoutFd), "ping");
    io.endChild(*cat);
}

TEST(Io, FailedStartIsAnErrorAndLeavesNoChildOrFd) {
    Io io;
    size_t fds = openFdCount();
    TempDir dir;
    std::ofstream(dir.path / "not-executable") << "#!/bin/sh\n";
    std::string missingCwd = (dir.path / "gone").string();
    struct Case {
        std::vector<std::string> argv;
        const std::string *cwd;
    } cases[] = {
        {{"/nonexistent/program"}, nullptr},
        {{"echo", "x"}, nullptr}, // no PATH search
        {{(dir.path / "not-executable").string()}, nullptr},
        {{"/bin/echo"}, &missingCwd},
        {{}, nullptr},
    };
    for (const Case &k : cases) {
        auto c = io.spawn(k.argv, {{"PATH", "/bin:/usr/bin"}}, k.cwd, StdioMode::Pipe, StdioMode::Pipe,
                          StdioMode::Pipe);
        ASSERT_FALSE(c) << (k.argv.empty() ? "<empty>" : k.argv[0]);
        EXPECT_EQ(c.error(), Error::SpawnFailed);
    }
    int status;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1); // no zombie waits
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(openFdCount(), fds);
}

TEST(Io, WorkingDirectoryIsHonoured) {
    Io io;
    TempDir dir;
    std::string cwd = dir.path.string();
    EXPECT_EQ(run(io, {"/bin/pwd"}, {}, &cwd).out, cwd + "\n");
}

TEST(Io, ChildrenDoNotInheritEachOthersPipes) {
    Io io;
    auto cat = io.spawn({"/bin/cat"}, {}, nullptr, StdioMode::Pipe, StdioMode::Pipe, StdioMode::Ignore);
    ASSERT_TRUE(cat);
    // A second child started while the first one's pipes are open.
    auto sleeper = io.spawn({"/bin/sleep", "60"}, {}, nullptr, StdioMode::Ignore, StdioMode::Pipe, StdioMode::Inherit);
    ASSERT_TRUE(sleeper);
    io.closeFd(cat->stdinFd);
    cat->stdinFd = -1;
    // Had the sleeper inherited cat's standard input, cat would never see end-of-file.
    EXPECT_EQ(drain(cat->stdoutFd), "");
    EXPECT_EQ(io.waitChild(*cat).value_or(-100), 0);
    io.endChild(*cat);
    io.endChild(*sleeper); // SIGTERM ends it at once
    EXPECT_EQ(sleeper->pid, -1);
}

TEST(Io, ChildStartsWithDefaultSignals) {
    Io io;
    auto old = std::signal(SIGPIPE, SIG_IGN);
    sigset_t block, saved;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &block, &saved);
    ChildRun r = run(io, {"/bin/grep", "-E", "^Sig(Ign|Blk)", "/proc/self/status"});
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    std::signal(SIGPIPE, old);
    unsigned long long blocked = 0, ignored = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "SigBlk:\t%llx\nSigIgn:\t%llx", &blocked, &ignored), 2) << r.out;
    EXPECT_EQ(blocked, 0u);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
}

namespace {
struct TiedIo : Io {
    Result<Child> spawn(const std::vector<std::string> &argv, const EnvMap &env, const std::string *cwd,
                        StdioMode in, StdioMode out, StdioMode err) override {
        return spawnEndingWithCaller(argv, env, cwd, in, out, err);
    }
};
} // namespace

// Children that end with their starter start as the others do: exact environment, working
// directory, exit codes, failures without a child or a descriptor left, default signals.
TEST(Io, ChildrenEndingWithTheirStarterStartAsOthersDo) {
    TiedIo io;
    EXPECT_EQ(run(io, {"/bin/echo", "hello"}).out, "hello\n");
    EXPECT_EQ(run(io, {"/usr/bin/env"}, {{"A", "1"}}).out, "A=1\n");
    EXPECT_EQ(run(io, {"/bin/sh", "-c", "exit 3"}).code, 3);
    TempDir dir;
    std::string cwd = dir.path.string();
    EXPECT_EQ(run(io, {"/bin/pwd"}, {}, &cwd).out, cwd + "\n");

    size_t fds = openFdCount();
    std::string missingCwd = (dir.path / "gone").string();
    for (auto [argv, where] : {std::pair<std::vector<std::string>, const std::string *>{{"/nonexistent/program"}, nullptr},
                               {{"echo"}, nullptr}, {{"/bin/echo"}, &missingCwd}, {{}, nullptr}}) {
        auto c = io.spawn(argv, {}, where, StdioMode::Pipe, StdioMode::Pipe, StdioMode::Pipe);
        ASSERT_FALSE(c);
        EXPECT_EQ(c.error(), Error::SpawnFailed);
    }
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(openFdCount(), fds);

    auto old = std::signal(SIGPIPE, SIG_IGN);
    auto oldUsr = std::signal(SIGUSR2, [](int) {});
    // cat sets no handler of its own, unlike grep.
    ChildRun r = run(io, {"/bin/cat", "/proc/self/status"});
    std::signal(SIGPIPE, old);
    std::signal(SIGUSR2, oldUsr);
    unsigned long long blocked = 0, ignored = 0, caught = 0;
    size_t at = r.out.find("SigBlk:");
    ASSERT_NE(at, std::string::npos) << r.out;
    ASSERT_EQ(std::sscanf(r.out.c_str() + at, "SigBlk:\t%llx\nSigIgn:\t%llx\nSigCgt:\t%llx", &blocked, &ignored, &caught), 3)
        << r.out;
    EXPECT_EQ(blocked, 0u);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
    EXPECT_EQ(caught, 0u);
}

// A child whose starter goes without waiting for it is killed: so is every child of a
// process that is killed outright.
TEST(Io, AChildEndsWhenTheThreadThatStartedItEnds) {
    pid_t pid = -1;
    std::thread([&] {
        auto c = spawnEndingWithCaller({"/bin/sleep", "60"}, {}, nullptr, StdioMode::Ignore, StdioMode::Ignore,
                                       StdioMode::Ignore);
        ASSERT_TRUE(c);
        pid = c->pid;
    }).join();
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

TEST(Io, EnvironmentMap) {
    struct passwd *pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    std::string home = pw->pw_dir;

    const char *given[] = {"PATH=/usr/bin:/custom:/usr/local/bin/", "FOO=a=b", "NOEQ", "=x", "FOO=second", nullptr};
    EnvMap env = buildEnvMapFrom(given);
    EXPECT_EQ(env["FOO"], "a=b");
    EXPECT_EQ(env.count("NOEQ"), 0u);
    EXPECT_EQ(env["HOME"], home);
    EXPECT_EQ(env["USER"], pw->pw_name);
    EXPECT_EQ(env["PATH"], "/usr/bin:/custom:/usr/local/bin/:/bin:/usr/local/sbin:/usr/sbin:/sbin:" + home +
                               "/.local/bin:" + home + "/.cargo/bin:" + home +
                               "/.nix-profile/bin:/nix/var/nix/profiles/default/bin:/snap/bin");

    const char *noPath[] = {"HOME=/h/", "USER=u", nullptr};
    env = buildEnvMapFrom(noPath);
    EXPECT_EQ(env["HOME"], "/h/");
    EXPECT_EQ(env["USER"], "u");
    EXPECT_EQ(env["PATH"], "/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin:/h/.local/bin:/h/.cargo/bin:"
                           "/h/.nix-profile/bin:/nix/var/nix/profiles/default/bin:/snap/bin");

    const char *empty[] = {"HOME=", "PATH=", nullptr};
    env = buildEnvMapFrom(empty);
    EXPECT_EQ(env["HOME"], home);
    EXPECT_TRUE(env["PATH"].starts_with("/usr/local/bin:")); // no empty (current directory) entry

    EnvMap real = buildEnvMap();
    EXPECT_TRUE(real.count("HOME") && real.count("USER") && real.count("PATH"));
    EXPECT_NE(real["PATH"].find("/snap/bin"), std::string::npos);
}

TEST(Io, ReadFileWithLimit) {
    Io io;
    TempDir dir;
    fs::path p = dir.path / "f";
    std::ofstream(p, std::ios::binary) << std::string(1000, 'z');
    EXPECT_EQ(io.readFile(p, 1000).value_or("?"), std::string(1000, 'z'));
    EXPECT_EQ(io.readFile(p, 999).error(), Error::StreamTooLong);
    std::ofstream(dir.path / "empty");
    EXPECT_EQ(io.readFile(dir.path / "empty", 0).value_or("?"), "");
    // A file whose size stat does not tell.
    EXPECT_EQ(io.readFile("/proc/self/status", 10).error(), Error::StreamTooLong);
    EXPECT_EQ(io.readFile(dir.path / "missing", 10).error(), Error::FileNotFound);
    EXPECT_EQ(io.readFile(p.string() + "/below", 10).error(), Error::NotDir);
    EXPECT_EQ(io.readFile(dir.path, 10).error(), Error::IoError);
}

TEST(Io, ListDirKinds) {
    Io io;
    TempDir dir;
    fs::create_directory(dir.path / "sub");
    fs::create_directory_symlink(dir.path / "sub", dir.path / "link");
    fs::create_symlink(dir.path / "nowhere", dir.path / "dangling");
    std::ofstream(dir.path / "file") << "x";
    std::ofstream(dir.path / ".hidden") << "x";
    auto entries = io.listDir(dir.path);
    ASSERT_TRUE(entries);
    std::map<std::string, EntryKind> kinds;
    for (const DirEntry &e : *entries)
        kinds[e.name] = e.kind;
    EXPECT_EQ(kinds, (std::map<std::string, EntryKind>{{".hidden", EntryKind::Other},
                                                       {"dangling", EntryKind::Symlink},
                                                       {"file", EntryKind::Other},
                                                       {"link", EntryKind::Symlink},
                                                       {"sub", EntryKind::Directory}}));
    EXPECT_TRUE(io.listDir(dir.path / "sub")->empty());
    EXPECT_EQ(io.listDir(dir.path / "missing").error(), Error::FileNotFound);
    EXPECT_EQ(io.listDir(dir.path / "file").error(), Error::NotDir);
}

TEST(Io, EnsureDirRecursive) {
    TempDir dir;
    fs::path deep = dir.path / "a" / "b" / "c";
    ASSERT_TRUE(ensureDirRecursive(deep.string()));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(fs::status(deep).permissions() & fs::perms::others_write, fs::perms::none);
    // Again, and with a trailing separator: nothing changes.
    std::ofstream(deep / "keep") << "x";
    EXPECT_TRUE(ensureDirRecursive(deep.string()));
    EXPECT_TRUE(ensureDirRecursive(deep.string() + "/"));
    EXPECT_TRUE(fs::exists(deep / "keep"));

    std::ofstream(dir.path / "file") << "x";
    struct Case {
        std::string path;
        Error error;
    } cases[] = {
        {(dir.path / "file" / "below").string(), Error::MkdirFailed}, // parent is a file
        {(dir.path / "file").string(), Error::MkdirFailed},           // the path itself is a file
        {"", Error::MkdirFailed},
        {dir.path.string() + "/" + std::string(4100, 'p') + "/x", Error::PathTooLong},
    };
    for (const Case &c : cases) {
        auto st = ensureDirRecursive(c.path);
        ASSERT_FALSE(st) << c.path.substr(0, 80);
        EXPECT_EQ(st.error(), c.error) << c.path.substr(0, 80);
    }
}
