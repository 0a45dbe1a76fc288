#include "Tovra/Runtime/instance_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tovra::host {

namespace {

void makeDirs(const std::string &dir) {
    for (size_t i = 1; i <= dir.size(); ++i)
        if (i == dir.size() || dir[i] == '/')
            (void)::mkdir(dir.substr(0, i).c_str(), 0700);
}

// The note beside the data, opened only when it is a regular file: never through a link,
// never waiting on a pipe.
int openNote(int dirFd, int flags) {
    int fd = ::openat(dirFd, kInstanceNoteFile, flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// "<pid> <program>\n", as the holder wrote it; what does not look so is left out.
void readNote(int dirFd, DataDirClaim &claim) {
    int fd = openNote(dirFd, O_RDONLY);
    if (fd < 0)
        return;
    char buf[64] = {};
    ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    ::close(fd);
    ssize_t i = 0;
    for (; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i)
        claim.holderPid.push_back(buf[i]);
    if (i < n && buf[i] == ' ')
        for (++i; i < n && ((buf[i] >= 'a' && buf[i] <= 'z') || buf[i] == '-'); ++i)
            claim.holderProgram.push_back(buf[i]);
}

void writeNote(int dirFd, const std::string &program) {
    int fd = openNote(dirFd, O_RDWR | O_CREAT);
    if (fd < 0)
        return; // only the second start's message misses it
    std::string text = std::to_string(::getpid()) + " " + program + "\n";
    if (::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, text.data(), text.size(), 0);
    ::close(fd);
}

} // namespace

std::string DataDirClaim::refusal(const std::string &dir) const {
    if (!failure.empty())
        return "tovra: " + dir + " cannot be claimed (" + failure + "); this one leaves it alone";
    std::string who = holderProgram.empty() ? "tovra runtime" : holderProgram;
    std::string pid = holderPid.empty() ? "" : " (pid " + holderPid + ")";
    return "tovra: " + dir + " is served by another " + who + pid + "; this one leaves it to that one";
}

DataDirClaim claimDataDir(const std::string &dir, const std::string &program) {
    DataDirClaim claim;
    makeDirs(dir);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        claim.failure = std::string("the directory cannot be opened: ") + std::strerror(err);
        claim.noDirectory = err == ENOTDIR || err == ENOENT;
        return claim;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        if (err == EWOULDBLOCK)
            readNote(fd, claim);
        else
            claim.failure = std::string("the directory cannot be locked: ") + std::strerror(err);
        ::close(fd);
        return claim;
    }
    writeNote(fd, program);
    // The descriptor stays open, and the lock held, until the process ends.
    claim.ours = true;
    return claim;
}

bool socketAnswers(const std::string &path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    path.copy(addr.sun_path, path.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    int rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
    bool live = rc == 0 || errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return live;
}

std::string notASocketAt(const std::string &path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISSOCK(st.st_mode))
        return {};
    if (S_ISREG(st.st_mode))
        return "a regular file";
    if (S_ISDIR(st.st_mode))
        return "a directory";
    if (S_ISFIFO(st.st_mode))
        return "a FIFO";
    if (S_ISLNK(st.st_mode))
        return "a symbolic link";
    return "something other than a socket";
}

std::string socketPathRefusal(const std::string &path, const std::string &what) {
    return "tovra: error: " + path + " is " + what +
           ", not a socket: clients could not connect to this runtime, so it does not start. It was left as it "
           "is; move it away and start again";
}

} // namespace tovra::host
