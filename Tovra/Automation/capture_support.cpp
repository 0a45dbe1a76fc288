#include "Tovra/Automation/capture_support.h"

#include "Tovra/Runtime/host_log.h"
#include "core/base/json.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra::host::capture {

namespace {

std::optional<std::string> realDir(const std::string &dir) {
    char buf[PATH_MAX];
    if (::realpath(dir.c_str(), buf) == nullptr)
        return std::nullopt;
    return std::string(buf);
}

bool inside(const std::string &dir, const std::string &root) {
    return dir == root || (dir.size() > root.size() && dir.starts_with(root) && dir[root.size()] == '/') ||
           root == "/";
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool refuse(const std::string &path, std::string_view why) {
    hostLog("[tovra-screenshot] not written to " + path + ": " + std::string(why));
    return false;
}

} // namespace

ImageFormat imageFormatFor(std::string_view format) {
    if (format == "jpeg" || format == "jpg")
        return ImageFormat::jpeg;
    if (format == "webp")
        return ImageFormat::webp;
    return ImageFormat::png;
}

std::optional<uint32_t> colorFromHex(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (!text.starts_with('#'))
        return std::nullopt;
    text.remove_prefix(1);
    std::string digits;
    if (text.size() == 3)
        for (char c : text)
            digits += std::string(2, c);
    else if (text.size() == 6)
        digits = text;
    else
        return std::nullopt;
    uint32_t v = 0;
    for (char c : digits) {
        int d = json::hexDigit(static_cast<unsigned char>(c));
        if (d < 0)
            return std::nullopt;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    return v;
}

bool isUniformColor(int width, int height, const std::function<std::optional<Rgb>(int x, int y)> &pixel) {
    if (width < 10 || height < 10)
        return false;
    const int points[5][2] = {{0, 0}, {width - 1, 0}, {0, height - 1}, {width - 1, height - 1}, {width / 2, height / 2}};
    std::optional<Rgb> first;
    for (const auto &p : points) {
        std::optional<Rgb> c = pixel(p[0], p[1]);
        if (!c)
            return false;
        if (!first) {
            first = c;
            continue;
        }
        if (std::fabs(c->r - first->r) >= 0.01 || std::fabs(c->g - first->g) >= 0.01 ||
            std::fabs(c->b - first->b) >= 0.01)
            return false;
    }
    return true;
}

bool writeImageFile(const std::string &path, std::string_view bytes, const std::vector<std::string> &forbiddenDirs) {
    if (path.empty() || path.front() != '/')
        return refuse(path, "not an absolute path");
    size_t slash = path.rfind('/');
    std::string name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return refuse(path, "no file name");
    auto dir = realDir(slash == 0 ? "/" : path.substr(0, slash));
    if (!dir)
        return refuse(path, "no such directory");
    for (const std::string &f : forbiddenDirs) {
        auto root = realDir(f);
        if (root && inside(*dir, *root))
            return refuse(path, "inside a data directory");
    }
    int dfd = ::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return refuse(path, "directory cannot be opened");
    struct stat st;
    if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
        ::close(dfd);
        return refuse(path, "not a regular file");
    }
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = "." + name + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(std::rand());
        fd = ::openat(dfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        ::close(dfd);
        return refuse(path, "temporary file cannot be made");
    }
    bool ok = writeAll(fd, bytes);
    ok = ::close(fd) == 0 && ok;
    // The rename replaces whatever now sits at the name, a link included, and never follows it.
    ok = ok && ::renameat(dfd, tmp.c_str(), dfd, name.c_str()) == 0;
    if (!ok)
        ::unlinkat(dfd, tmp.c_str(), 0);
    ::close(dfd);
    return ok;
}

} // namespace tovra::host::capture
