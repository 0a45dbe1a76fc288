#include "Tovra/Runtime/instance_lock.h"

#include "Tovra/Runtime/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovra::host {
namespace {

using testing::LogCapture;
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
    DataDirClaim second = claimDataDir(data);
    EXPECT_FALSE(second.ours);
    EXPECT_EQ(second.holderPid, std::to_string(child));
    // The holder ends: the directory is free again.
    (void)!::write(done[1], &c, 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(claimDataDir(data).ours);
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
}

TEST(InstanceLock, WhatCannotBeALockLeavesTheDirectoryUnclaimed) {
    TempDir dir;
    LogCapture log;
    struct Case {
        const char *name;
        std::function<std::string(const std::string &)> make; // the data directory
        const char *line;
    } cases[] = {
        {"a link at the lock's path",
         [](const std::string &base) {
             std::string d = base + "/link";
             ::mkdir(d.c_str(), 0700);
             (void)!::symlink("/etc/passwd", (d + "/" + kInstanceLockFile).c_str());
             return d;
         },
         "cannot be opened"},
        {"a pipe at the lock's path",
         [](const std::string &base) {
             std::string d = base + "/fifo";
             ::mkdir(d.c_str(), 0700);
             ::mkfifo((d + "/" + kInstanceLockFile).c_str(), 0600);
             return d;
         },
         "is not a file"},
        {"a file where the directory should be",
         [](const std::string &base) {
             std::ofstream(base + "/file") << "x";
             return base + "/file";
         },
         "cannot be opened"},
    };
    for (const Case &k : cases) {
        std::string data = k.make(dir.path);
        EXPECT_TRUE(claimDataDir(data).ours) << k.name;
        EXPECT_TRUE(log.has(data + "/" + kInstanceLockFile + " " + k.line)) << k.name;
    }
    std::ifstream passwd("/etc/passwd");
    std::string first;
    std::getline(passwd, first);
    EXPECT_FALSE(first.empty()); // the link's target was not written
}

} // namespace
} // namespace tovra::host
