#include "core/plugins/builtin/fs.h"

#include "core/base/arena.h"
#include "core/base/envelope.h"
#include "core/base/json.h"
#include "core/packages/digest.h"
#include "core/plugins/builtin/params.h"
#include "core/plugins/builtin/platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace tovra::plugins::fs {

namespace {

std::string_view errnoName(int err) {
    switch (err) {
    case ENOENT:
        return "FileNotFound";
    case EACCES:
    case EPERM:
        return "AccessDenied";
    case ENOTDIR:
        return "NotDir";
    case EISDIR:
        return "IsDir";
    case ENOSPC:
        return "NoSpaceLeft";
    case EDQUOT:
        return "DiskQuota";
    case EFBIG:
        return "FileTooBig";
    case ENAMETOOLONG:
        return "NameTooLong";
    case ELOOP:
        return "SymLinkLoop";
    case EROFS:
        return "ReadOnlyFileSystem";
    case EBUSY:
        return "DeviceBusy";
    case ENXIO:
    case ENODEV:
        return "NoDevice";
    case ENOMEM:
        return "OutOfMemory";
    default:
        return "IoError";
    }
}

std::string osError(std::string_view name) { return errorReply("OS", name); }
std::string osError(int err) { return osError(errnoName(err)); }
std::string invalid(std::string_view message) { return errorReply("INVALID_PARAMS", message); }

// A text from the file system: a string when it is UTF-8, else its bytes.
void appendFsText(std::string &out, std::string_view s) {
    if (json::isValidUtf8(s)) {
        json::appendQuoted(out, s);
        return;
    }
    out += '[';
    for (size_t i = 0; i < s.size(); ++i) {
        if (i > 0)
            out += ',';
        out += std::to_string(unsigned(static_cast<unsigned char>(s[i])));
    }
    out += ']';
}

// A string member without NUL bytes (the C calls would cut it short).
const json::Value *pathMember(const ParsedParams &p, std::string_view name = "path") {
    const json::Value *v = p.string(name);
    return v && v->asString().find('\0') == std::string_view::npos ? v : nullptr;
}

// The "path" of readText, read, stat, list and remove, or the reply refusing it.
struct PathParam {
    std::optional<std::string> path;
    std::string refusal;
    bool isProtected = false;
};
PathParam pathParam(const State &st, std::string_view paramsJson) {
    ParsedParams p(paramsJson);
    const json::Value *path = pathMember(p);
    if (path == nullptr)
        return {std::nullopt, invalid("path")};
    if (st.isProtected(path->asString()))
        return {std::nullopt, osError("AccessDenied"), true};
    return {std::string(path->asString()), {}};
}

// Opens without waiting for a pipe's other end; regular files then block as usual. The path is
// opened as State::openChecked checks it.
int openFile(const State &st, const std::string &path, int flags, int &err) {
    int fd = st.openChecked(path, flags | O_NONBLOCK, err);
    if (fd < 0)
        return -1;
    struct stat s;
    if (::fstat(fd, &s) == 0 && S_ISREG(s.st_mode))
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// The whole file, or the errno name; "StreamTooLong" at kMaxReadBytes.
std::variant<std::string, std::string_view> readWhole(const State &st, const std::string &path) {
    int err = 0;
    int fd = openFile(st, path, O_RDONLY, err);
    if (fd < 0)
        return errnoName(err);
    struct stat s;
    if (::fstat(fd, &s) != 0) {
        err = errno;
        ::close(fd);
        return errnoName(err);
    }
    if (S_ISDIR(s.st_mode)) {
        ::close(fd);
        return std::string_view("IsDir");
    }
    if (S_ISREG(s.st_mode) && uint64_t(s.st_size) >= kMaxReadBytes) {
        ::close(fd);
        return std::string_view("StreamTooLong");
    }
    std::string data;
    size_t want = S_ISREG(s.st_mode) ? size_t(s.st_size) + 1 : 65536;
    data.resize(std::min(want, kMaxReadBytes));
    size_t got = 0;
    for (;;) {
        if (got == data.size()) {
            if (data.size() >= kMaxReadBytes) {
                ::close(fd);
                return std::string_view("StreamTooLong");
            }
            data.resize(std::min(data.size() * 2, kMaxReadBytes));
        }
        ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break; // a pipe with nothing in it
        if (n < 0) {
            err = errno;
            ::close(fd);
            return errnoName(err);
        }
        if (n == 0)
            break;
        got += size_t(n);
    }
    ::close(fd);
    data.resize(got);
    return data;
}

Status writeWhole(const State &st, const std::string &path, std::string_view bytes, int &err) {
    // Truncated only once the open file has passed the checks: O_TRUNC would empty a file that
    // is then refused.
    int fd = openFile(st, path, O_WRONLY | O_CREAT, err);
    if (fd < 0)
        return fail(Error::IoError);
    struct stat s;
    if (::fstat(fd, &s) == 0 && S_ISREG(s.st_mode) && ::ftruncate(fd, 0) != 0) {
        err = errno;
        ::close(fd);
        return fail(Error::IoError);
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            ::close(fd);
            return fail(Error::IoError);
        }
        done += size_t(n);
    }
    if (::close(fd) != 0 && errno != EINTR) {
        err = errno;
        return fail(Error::IoError);
    }
    return {};
}

std::string readFile(const State &st, std::string_view paramsJson, bool asText) {
    PathParam pp = pathParam(st, paramsJson);
    if (!pp.path)
        return pp.refusal;
    auto r = readWhole(st, *pp.path);
    if (auto *name = std::get_if<std::string_view>(&r))
        return *name == "FileNotFound" ? okReply(R"({"found":false})") : osError(*name);
    const std::string &data = std::get<std::string>(r);
    std::string out;
    out.reserve((asText ? data.size() : data.size() / 3 * 4 + 4) + 64);
    out += R"({"ok":true,"data":{"found":true,)";
    if (asText) {
        out += R"("text":)";
        appendFsText(out, data);
    } else {
        out += R"("bytes_b64":")";
        tovra::appendBase64(out, data);
        out += '"';
    }
    out += "}}";
    return out;
}

std::string writeFile(const State &st, std::string_view paramsJson, bool asText) {
    ParsedParams p(paramsJson);
    if (!p.parsed)
        return invalid("bad json");
    if (!p.value.isObject())
        return invalid("expected object");
    const json::Value *path = pathMember(p);
    if (path == nullptr)
        return invalid("missing path");
    std::string decoded;
    std::string_view bytes;
    if (asText) {
        const json::Value *text = p.value.findString("text");
        if (text == nullptr)
            return invalid("missing text");
        bytes = text->asString();
    } else {
        const json::Value *b64 = p.value.findString("bytes_b64");
        if (b64 == nullptr)
            return invalid("missing bytes_b64");
        auto d = tovra::decodeBase64(b64->asString());
        if (!d)
            return invalid("bad base64");
        decoded = std::move(*d);
        bytes = decoded;
    }
    if (st.isProtected(path->asString()))
        return osError("AccessDenied");
    int err = 0;
    if (!writeWhole(st, std::string(path->asString()), bytes, err))
        return osError(err);
    return okReply(R"({"ok":true})");
}

std::string statFile(const State &st, std::string_view paramsJson) {
    PathParam pp = pathParam(st, paramsJson);
    if (!pp.path)
        return pp.refusal;
    struct stat s;
    int err = 0;
    int fd = st.openChecked(*pp.path, O_PATH, err);
    if (fd < 0)
        return err == ENOENT ? okReply(R"({"exists":false})") : osError(err);
    int got = ::fstat(fd, &s);
    err = errno;
    ::close(fd);
    if (got != 0)
        return osError(err);
    return okReply(std::string(R"({"exists":true,"dir":)") + (S_ISDIR(s.st_mode) ? "true" : "false") +
                   R"(,"size":)" + std::to_string(int64_t(s.st_size)) + "}");
}

std::string listDir(const State &st, std::string_view paramsJson) {
    PathParam pp = pathParam(st, paramsJson);
    if (!pp.path && !pp.isProtected)
        return pp.refusal;
    std::string out = R"({"entries":[)";
    int err = 0;
    int fd = pp.path ? st.openChecked(*pp.path, O_RDONLY | O_DIRECTORY, err) : -1;
    DIR *d = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (fd >= 0 && d == nullptr)
        ::close(fd);
    if (d != nullptr) {
        bool first = true;
        while (const dirent *e = ::readdir(d)) {
            std::string_view name = e->d_name;
            if (name == "." || name == "..")
                continue;
            bool dir = e->d_type == DT_DIR;
            if (e->d_type == DT_UNKNOWN) {
                struct stat s;
                dir = ::fstatat(::dirfd(d), e->d_name, &s, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(s.st_mode);
            }
            if (!first)
                out += ',';
            first = false;
            out += R"({"name":)";
            appendFsText(out, name);
            out += dir ? R"(,"dir":true})" : R"(,"dir":false})";
        }
        ::closedir(d);
    }
    out += "]}";
    return okReply(out);
}

std::string removeFile(const State &st, std::string_view paramsJson) {
    PathParam pp = pathParam(st, paramsJson);
    if (!pp.path)
        return pp.refusal;
    // The name itself is removed, not what a link of that name leads to: only the directory
    // it is in is opened as checked.
    std::string_view text = *pp.path;
    if (text.empty())
        return okReply(R"({"ok":true})"); // names no file
    size_t slash = text.find_last_of('/');
    std::string parent = slash == std::string_view::npos ? "." : slash == 0 ? "/" : std::string(text.substr(0, slash));
    std::string leaf(slash == std::string_view::npos ? text : text.substr(slash + 1));
    int err = 0;
    int dir = st.openChecked(parent, O_PATH | O_DIRECTORY, err);
    if (dir < 0)
        return err == ENOENT ? okReply(R"({"ok":true})") : osError(err);
    int gone = ::unlinkat(dir, leaf.empty() ? "." : leaf.c_str(), 0);
    err = errno;
    ::close(dir);
    if (gone != 0 && err != ENOENT)
        return osError(err);
    return okReply(R"({"ok":true})");
}

std::string pick(std::string_view paramsJson) {
    ParsedParams p(paramsJson);
    if (!p.parsed)
        return invalid("bad json");
    std::string_view mode = "open", name;
    if (p.value.isObject()) {
        mode = p.value.stringOr("mode", "open");
        name = p.value.stringOr("name", "");
    }
    auto chosen = platform::fsPick(mode, name);
    if (!chosen)
        return okReply(R"({"found":false})");
    std::string data = R"({"found":true,"path":)";
    appendFsText(data, *chosen);
    data += '}';
    return okReply(data);
}

bool within(std::string_view path, std::string_view root) {
    if (!path.starts_with(root))
        return false;
    return path.size() == root.size() || root == "/" || path[root.size()] == '/';
}

} // namespace

std::optional<std::string> resolvePath(std::string_view path) {
    if (path.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string abs;
    if (!path.starts_with('/')) {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr)
            return std::nullopt;
        abs = std::string(cwd) + "/";
    }
    abs += path;
    // As the kernel would, to at most 40 links.
    for (int links = 0; links <= 40; ++links) {
        // The names after the longest prefix that exists, applied by name.
        std::vector<std::string> rest;
        std::string prefix = abs;
        std::string base;
        for (;;) {
            if (char *real = ::realpath(prefix.c_str(), nullptr)) {
                base = real;
                std::free(real);
                break;
            }
            size_t slash = prefix.find_last_of('/');
            if (slash == std::string::npos || prefix == "/")
                return std::nullopt;
            rest.push_back(prefix.substr(slash + 1));
            prefix.resize(slash == 0 ? 1 : slash);
        }
        auto join = [](std::string &dir, std::string_view name) {
            if (dir != "/")
                dir += '/';
            dir += name;
        };
        // The first missing name may be a link whose target is missing: opening it would
        // follow it, so it leads where its target does.
        if (!rest.empty()) {
            std::string first = base;
            join(first, rest.back());
            char target[PATH_MAX];
            ssize_t n = ::readlink(first.c_str(), target, sizeof target - 1);
            if (n > 0) {
                std::string next = target[0] == '/' ? std::string() : base;
                if (!next.empty())
                    join(next, std::string_view(target, size_t(n)));
                else
                    next.assign(target, size_t(n));
                for (auto it = rest.rbegin() + 1; it != rest.rend(); ++it)
                    join(next, *it);
                abs = std::move(next);
                continue;
            }
        }
        for (auto it = rest.rbegin(); it != rest.rend(); ++it) {
            if (it->empty() || *it == ".")
                continue;
            if (*it == "..") {
                size_t slash = base.find_last_of('/');
                base.resize(slash == 0 ? 1 : slash);
                continue;
            }
            join(base, *it);
        }
        return base;
    }
    return std::nullopt;
}

void State::protect(std::vector<std::string> roots) {
    std::lock_guard lock(mu_);
    roots_ = std::move(roots);
}

bool State::isProtected(std::string_view path) const {
    if (auto where = resolvePath(path))
        return isProtectedAt(*where);
    std::lock_guard lock(mu_);
    return !roots_.empty(); // nowhere that can be checked
}

bool State::isProtectedAt(const std::string &resolved) const {
    std::vector<std::string> roots;
    {
        std::lock_guard lock(mu_);
        if (roots_.empty())
            return false;
        roots = roots_;
    }
    std::vector<std::pair<dev_t, ino_t>> ids;
    for (const std::string &r : roots) {
        // Resolved now: a root made or moved since it was given is followed.
        auto root = resolvePath(r);
        if (root && within(resolved, *root))
            return true;
        struct stat st {};
        if (::stat(r.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            ids.emplace_back(st.st_dev, st.st_ino);
    }
    // A name the text does not show as a root's can still lead into one: another case on a file
    // system that ignores case, a mount of the same directory elsewhere. The directories the
    // path passes through are compared with the roots by identity.
    for (std::string p = resolved; !ids.empty();) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0)
            for (const auto &[dev, ino] : ids)
                if (st.st_dev == dev && st.st_ino == ino)
                    return true;
        if (p == "/")
            break;
        size_t slash = p.find_last_of('/');
        p.resize(slash == 0 ? 1 : slash);
    }
    return false;
}

int State::openChecked(std::string_view path, int flags, int &err) const {
    // Resolved once: what is checked by name is what is opened below.
    auto where = resolvePath(path);
    if (!where) {
        err = ELOOP; // a NUL byte never gets here
        return -1;
    }
    if (isProtectedAt(*where)) {
        err = EACCES;
        return -1;
    }
    std::vector<std::pair<dev_t, ino_t>> ids;
    std::vector<dev_t> devices;
    {
        std::lock_guard lock(mu_);
        for (const std::string &r : roots_) {
            struct stat s {};
            if (::stat(r.c_str(), &s) == 0) {
                ids.emplace_back(s.st_dev, s.st_ino);
                devices.push_back(s.st_dev);
            }
        }
    }
    auto isRoot = [&](int fd) {
        struct stat s {};
        if (::fstat(fd, &s) != 0)
            return true;
        return std::find(ids.begin(), ids.end(), std::pair(s.st_dev, s.st_ino)) != ids.end();
    };
    // From "/" one directory at a time, none of them a link: what is opened is the path just
    // checked, and a link put in its way since makes the open fail rather than lead elsewhere.
    // Each directory is compared with the roots as opened, so a root moved or mounted into the
    // way is refused too.
    int dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        err = errno;
        return -1;
    }
    std::string_view rest = std::string_view(*where).substr(1);
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string name(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (isRoot(dir)) {
            ::close(dir);
            err = EACCES;
            return -1;
        }
        if (rest.empty()) {
            int fd = ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0666);
            err = errno;
            ::close(dir);
            if (fd < 0) {
                // O_PATH with O_NOFOLLOW opens a link itself; other opens refuse it.
                return -1;
            }
            struct stat s {};
            bool refused = ::fstat(fd, &s) != 0 || isRoot(fd);
            if (S_ISLNK(s.st_mode)) {
                ::close(fd);
                err = ELOOP;
                return -1;
            }
            // A second name of a file on a root's file system may be one of the root's files.
            if (!S_ISDIR(s.st_mode) && s.st_nlink > 1 &&
                std::find(devices.begin(), devices.end(), s.st_dev) != devices.end())
                refused = true;
            if (refused) {
                ::close(fd);
                err = EACCES;
                return -1;
            }
            return fd;
        }
        int next = ::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        err = errno;
        ::close(dir);
        if (next < 0)
            return -1;
        dir = next;
    }
    // The path is "/" itself.
    if (isRoot(dir)) {
        ::close(dir);
        err = EACCES;
        return -1;
    }
    int fd = ::openat(dir, ".", flags | O_CLOEXEC, 0666);
    err = errno;
    ::close(dir);
    return fd;
}

namespace {

// The permission each action needs; none for a name that is no action.
std::optional<std::string_view> permissionOf(std::string_view action) {
    for (std::string_view a : {"readText", "read", "stat", "list", "pick"})
        if (action == a)
            return "fs:read";
    for (std::string_view a : {"writeText", "write", "remove"})
        if (action == a)
            return "fs:write";
    return std::nullopt;
}

} // namespace

Result<std::string> dispatch(void *ctx, std::string_view action, std::string_view paramsJson, const PluginHost &host) {
    const State &st = *static_cast<const State *>(ctx);
    if (auto permission = permissionOf(action); permission && !host.grants(*permission))
        return errorReply("PERMISSION_DENIED", "permission " + std::string(*permission) + " not granted");
    if (action == "readText")
        return readFile(st, paramsJson, true);
    if (action == "read")
        return readFile(st, paramsJson, false);
    if (action == "writeText")
        return writeFile(st, paramsJson, true);
    if (action == "write")
        return writeFile(st, paramsJson, false);
    if (action == "stat")
        return statFile(st, paramsJson);
    if (action == "list")
        return listDir(st, paramsJson);
    if (action == "remove")
        return removeFile(st, paramsJson);
    if (action == "pick")
        return pick(paramsJson);
    return errorReply("UNKNOWN_ACTION", "fs." + std::string(action));
}

} // namespace tovra::plugins::fs
