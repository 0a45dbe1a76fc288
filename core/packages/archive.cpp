#include "core/packages/archive.h"

#include "core/base/io.h"
#include "core/packages/gzip_stream.h"
#include "core/packages/safe_path.h"
#include "core/packages/tar_reader.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace tovra::packages {

namespace {

// The kept members live in the caller's arena, as long as the tree that refers to them.
struct Members {
    std::optional<std::string_view> app, ui, css, js;
};

std::optional<std::string_view> *slotFor(Members &m, std::string_view name) {
    if (name == "app.json")
        return &m.app;
    if (name == "ui.json")
        return &m.ui;
    if (name == "styles.css")
        return &m.css;
    if (name == "scripts.js")
        return &m.js;
    return nullptr;
}

Error jsonError(Error e) {
    switch (e) {
    case Error::BadJson:
        return Error::SyntaxError;
    case Error::DuplicateMember:
        return Error::DuplicateField;
    default:
        return e;
    }
}

Result<json::Value> parseMember(Arena &arena, std::string_view text) {
    json::ParseOptions opts;
    opts.maxBytes = text.size();
    auto v = json::parse(arena, text, opts);
    if (!v)
        return fail(jsonError(v.error()));
    return *v;
}

// The script rides in manifest.scripts.js; a manifest or scripts member of another kind
// drops it.
void placeScript(Arena &arena, json::Value &manifest, std::string_view js) {
    if (!manifest.isObject())
        return;
    json::Value text = json::Value::stringRef(js);
    if (json::Value *scripts = manifest.find("scripts")) {
        if (scripts->isObject())
            scripts->set(arena, "js", text);
        return;
    }
    json::Value scripts = json::Value::object();
    scripts.append(arena, "js", text);
    manifest.append(arena, "scripts", scripts);
}

} // namespace

// Two members of one name: which one counts would depend on the reader (tar keeps the last,
// others the first), so such an archive is refused. Names are compared as extracted, so
// "./app.json" or "dist//p.wasm" is the same file as its plain spelling.
class SeenNames {
public:
    Status add(std::string_view name) {
        if (!names_.insert(normalArchiveName(name)).second)
            return fail(Error::DuplicateEntry);
        return {};
    }

private:
    std::unordered_set<std::string> names_;
};

Result<UnpackedPackage> unpackPackage(Arena &arena, std::string_view archive, const ArchiveLimits &limits) {
    auto gz = TRY(GzipStream::open(archive, limits.maxTotalBytes));
    TarReader tar(*gz);
    Members m;
    SeenNames seen;
    while (auto entry = TRY(tar.next())) {
        if (entry->kind != TarKind::File)
            continue;
        TRY_STATUS(seen.add(entry->name));
        std::optional<std::string_view> *slot = slotFor(m, entry->name);
        if (slot == nullptr)
            continue;
        *slot = TRY(tar.readContentInto(arena, limits.maxEntryBytes));
    }
    TRY_STATUS(gz->drain());
    if (!m.app)
        return fail(Error::MissingManifest);
    if (!m.ui)
        return fail(Error::MissingUi);

    json::Value manifest = TRY(parseMember(arena, *m.app));
    json::Value ui = TRY(parseMember(arena, *m.ui));
    if (m.js)
        placeScript(arena, manifest, *m.js);
    UnpackedPackage out;
    out.root = json::Value::object();
    out.root.append(arena, "manifest", manifest);
    out.root.append(arena, "ui", ui);
    if (m.css)
        out.root.append(arena, "css", json::Value::stringRef(*m.css));
    // One allocation for the text: escapes rarely add more than a few percent.
    size_t members = m.app->size() + m.ui->size() + (m.css ? m.css->size() : 0) + (m.js ? m.js->size() : 0);
    out.text.reserve(members + members / 16 + 64);
    json::write(out.root, out.text);
    return out;
}

Result<std::string> unpackArchive(std::string_view archive) {
    Arena arena;
    auto unpacked = TRY(unpackPackage(arena, archive));
    return std::move(unpacked.text);
}

Result<std::optional<std::string>> readArchiveManifest(std::string_view archive) {
    auto gz = TRY(GzipStream::open(archive, kPackageArchiveLimits.maxTotalBytes));
    TarReader tar(*gz);
    while (auto entry = TRY(tar.next())) {
        if (entry->kind == TarKind::File && entry->name == "app.json")
            return std::optional<std::string>(TRY(tar.readContent(kPackageArchiveLimits.maxEntryBytes)));
    }
    return std::optional<std::string>();
}

Status makeDirs(const std::string &path) {
    if (path.empty())
        return {};
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        std::string prefix = path.substr(0, pos);
        if (::mkdir(prefix.c_str(), 0777) == 0 || errno == EEXIST)
            continue;
        return fail(errorFromErrno(errno));
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return fail(errorFromErrno(errno));
    if (!S_ISDIR(st.st_mode))
        return fail(Error::NotDir);
    return {};
}

Status writeWholeFile(const std::string &path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(errorFromErrno(errno));
    const char *p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int err = errno;
            ::close(fd);
            return fail(errorFromErrno(n < 0 ? err : EIO));
        }
        p += n;
        left -= size_t(n);
    }
    if (::close(fd) != 0)
        return fail(errorFromErrno(errno));
    return {};
}

Status unpackPlugin(std::string_view archive, const std::string &destination, const ArchiveLimits &limits) {
    TRY_STATUS(makeDirs(destination));
    auto gz = TRY(GzipStream::open(archive, limits.maxTotalBytes));
    TarReader tar(*gz);
    SeenNames seen;
    while (auto entry = TRY(tar.next())) {
        if (entry->kind != TarKind::File)
            continue;
        if (!isSafeArchiveEntry(entry->name))
            return fail(Error::UnsafePath);
        const std::string name = normalArchiveName(entry->name);
        if (name.empty())
            return fail(Error::UnsafePath); // "." or "./": no file to write
        TRY_STATUS(seen.add(name));
        std::string_view last = name;
        if (size_t slash = last.rfind('/'); slash != std::string_view::npos)
            last = last.substr(slash + 1);
        if (last.size() >= 2 && last.starts_with("._"))
            continue;
        std::string path = destination + "/" + name;
        if (size_t slash = name.rfind('/'); slash != std::string::npos && slash > 0)
            TRY_STATUS(makeDirs(destination + "/" + name.substr(0, slash)));
        std::string content = TRY(tar.readContent(limits.maxEntryBytes));
        TRY_STATUS(writeWholeFile(path, content));
        if (entry->mode & 0111)
            (void)::chmod(path.c_str(), 0755);
    }
    return gz->drain();
}

} // namespace tovra::packages
