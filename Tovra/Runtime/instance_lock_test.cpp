#include "Tovra/Runtime/instance_lock.h"

#include "Tovra/Runtime/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovra::host {
namespace {

using testing::TempDir;

TEST(InstanceLock, TheFirstClaimHoldsTheDirectoryUntilItsProcessEnds) {
    TempDir dir;
    std::string data = dir.path + "/nested/data";
    // Another process claims first: this one finds the directory held, with the holder's pid.
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool ours = claimDataDir(data).ours;
        char c = ours ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(done[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    struct stat st {};
    ASSERT_EQ(::stat(data.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    DataDirClaim second = claimDataDir(data, "tovra-headless");
    EXPECT_FALSE(second.ours);
    EXPECT_EQ(second.holderPid, std::to_string(child));
    EXPECT_EQ(second.holderProgram, "tovra-app");
    // The holder ends: the directory is free again.
    (void)!::write(done[1], &c, 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(claimDataDir(data).ours);
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
}

// Whatever stands where the holder's note goes, the directory itself is the lock: a second
// claim finds it held. A directory that cannot be opened is not claimed, and says why.
TEST(InstanceLock, NothingInTheDirectoryStandsInForIt) {
    TempDir dir;
    struct Case {
        const char *name;
        std::function<void(const std::string &)> put; // at the note's path
    } cases[] = {
        {"a link", [](const std::string &p) { (void)!::symlink("/etc/passwd", p.c_str()); }},
        {"a pipe", [](const std::string &p) { ::mkfifo(p.c_str(), 0600); }},
        {"a directory", [](const std::string &p) { ::mkdir(p.c_str(), 0700); }},
    };
    for (const Case &k : cases) {
        std::string data = dir.path + "/" + k.name;
        ::mkdir(data.c_str(), 0700);
        k.put(data + "/" + kInstanceNoteFile);
        int ready[2], done[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(done), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            char c = claimDataDir(data).ours ? 'y' : 'n';
            (void)!::write(ready[1], &c, 1);
            (void)!::read(done[0], &c, 1);
            ::_exit(0);
        }
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        EXPECT_EQ(c, 'y') << k.name;
        DataDirClaim second = claimDataDir(data);
        EXPECT_FALSE(second.ours) << k.name;
        EXPECT_TRUE(second.mustLeave()) << k.name;
        EXPECT_TRUE(second.failure.empty()) << k.name;
        EXPECT_EQ(second.refusal(data), "tovra: " + data + " is served by another tovra runtime; this one leaves it to that one");
        (void)!::write(done[1], &c, 1);
        ::waitpid(child, nullptr, 0);
        for (int fd : {ready[0], ready[1], done[0], done[1]})
            ::close(fd);
    }
    std::ifstream passwd("/etc/passwd");
    std::string first;
    std::getline(passwd, first);
    EXPECT_FALSE(first.empty()); // the link's target was not written

    // No directory can be there: nothing to share, the runtime's opening fails on its own.
    std::ofstream(dir.path + "/file") << "x";
    DataDirClaim file = claimDataDir(dir.path + "/file");
    EXPECT_FALSE(file.ours);
    EXPECT_FALSE(file.mustLeave());
    // A directory that cannot be read but may be passed through is left alone.
    std::string closed = dir.path + "/closed";
    ::mkdir(closed.c_str(), 0100);
    if (::geteuid() != 0) // the superuser reads it all the same
        EXPECT_TRUE(claimDataDir(closed).mustLeave());
    EXPECT_EQ(file.refusal(dir.path + "/file"), "tovra: " + dir.path + "/file cannot be claimed (the directory cannot be opened: Not a directory); this one leaves it alone");
}

} // namespace
} // namespace tovra::host
