#include "Tovra/Runtime/instance_lock.h"

#include "Tovra/Runtime/host_log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra::host {

namespace {

void makeDirs(const std::string &dir) {
    for (size_t i = 1; i <= dir.size(); ++i)
        if (i == dir.size() || dir[i] == '/')
            (void)::mkdir(dir.substr(0, i).c_str(), 0700);
}

std::string readPid(int fd) {
    char buf[32] = {};
    ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    std::string out;
    for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i)
        out.push_back(buf[i]);
    return out;
}

} // namespace

DataDirClaim claimDataDir(const std::string &dir) {
    makeDirs(dir);
    std::string path = dir + "/" + kInstanceLockFile;
    // Never follows a link, never waits on a pipe; only a regular file is a lock.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        hostLog("[instance] " + path + " cannot be opened (" + std::strerror(errno) + "); not claimed");
        return {};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        hostLog("[instance] " + path + " is not a file; not claimed");
        return {};
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        std::string holder = err == EWOULDBLOCK ? readPid(fd) : "";
        ::close(fd);
        if (err != EWOULDBLOCK) {
            hostLog("[instance] " + path + " cannot be locked (" + std::strerror(err) + "); not claimed");
            return {};
        }
        return {false, holder};
    }
    std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != ssize_t(pid.size()))
        hostLog("[instance] " + path + ": the process id could not be written");
    // The descriptor stays open, and the lock held, until the process ends.
    return {};
}

} // namespace tovra::host
