#include "Tovra/TovraWindow/open_windows_store.h"

#include "TovraNativeRuntime/core/value.h"
#include "core/base/io.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace tovra::host {

namespace {

double monoNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The file is ours, but a hostile one must not cost much: nothing past 4 MiB is read.
constexpr size_t kMaxFile = 4u << 20;

} // namespace

OpenWindowsStore::OpenWindowsStore(std::string path, double saveDelay)
    : path_(std::move(path)), saveDelay_(saveDelay) {
    if (auto text = readRegularFile(path_, kMaxFile))
        if (auto list = decode(*text))
            for (auto &e : *list)
                entries_[e.appId] = e.frame; // a later entry replaces an earlier one
    auto t = spawnThread(256 << 10, [this] { saverLoop(); });
    if (t)
        saver_ = std::move(*t);
}

OpenWindowsStore::~OpenWindowsStore() {
    {
        std::lock_guard lock(m_);
        stop_ = true;
    }
    cv_.notify_all();
    if (saver_.joinable())
        saver_.join();
}

std::string OpenWindowsStore::storePath() {
    const char *home = std::getenv("HOME");
    std::string dir = std::string(home && home[0] ? home : "/tmp") + "/.tovra";
    (void)ensureDirRecursive(dir, 0700);
    return dir + "/open_windows.json";
}

OpenWindowsStore &OpenWindowsStore::shared() {
    static auto *store = new OpenWindowsStore(storePath()); // never destroyed
    return *store;
}

std::vector<OpenWindowEntry> OpenWindowsStore::all() const {
    std::lock_guard lock(m_);
    std::vector<OpenWindowEntry> out;
    for (const auto &[id, f] : entries_)
        out.push_back({id, f});
    return out;
}

std::optional<Frame> OpenWindowsStore::frame(const std::string &appId) const {
    std::lock_guard lock(m_);
    auto it = entries_.find(appId);
    if (it == entries_.end())
        return std::nullopt;
    return it->second;
}

void OpenWindowsStore::record(const std::string &appId, Frame f) {
    f.width = std::abs(f.width);
    f.height = std::abs(f.height);
    {
        std::lock_guard lock(m_);
        if (held_)
            return;
        auto it = entries_.find(appId);
        if (it != entries_.end() && it->second == f)
            return;
        entries_[appId] = f;
        saveAt_ = monoNow() + saveDelay_;
    }
    cv_.notify_all();
}

void OpenWindowsStore::forget(const std::string &appId) {
    std::lock_guard lock(m_);
    if (held_ || entries_.erase(appId) == 0)
        return;
    saveAt_.reset(); // contained in this write
    writeLocked();
}

size_t OpenWindowsStore::forgetAll(const std::vector<std::string> &appIds) {
    std::lock_guard lock(m_);
    if (held_)
        return 0;
    size_t gone = 0;
    for (const std::string &id : appIds)
        gone += entries_.erase(id);
    if (gone > 0) {
        saveAt_.reset(); // contained in this write
        writeLocked();
    }
    return gone;
}

void OpenWindowsStore::holdForQuit() {
    std::lock_guard lock(m_);
    if (held_)
        return;
    held_ = true;
    if (saveAt_) {
        saveAt_.reset();
        writeLocked();
    }
}

bool OpenWindowsStore::flushPending() {
    std::lock_guard lock(m_);
    if (!saveAt_)
        return false;
    saveAt_.reset();
    writeLocked();
    return true;
}

int OpenWindowsStore::writes() const {
    std::lock_guard lock(m_);
    return writes_;
}

void OpenWindowsStore::saverLoop() {
    std::unique_lock lock(m_);
    while (!stop_) {
        if (!saveAt_) {
            cv_.wait(lock);
            continue;
        }
        double left = *saveAt_ - monoNow();
        if (left > 0) {
            cv_.wait_for(lock, std::chrono::duration<double>(left));
            continue;
        }
        saveAt_.reset();
        writeLocked();
    }
}

void OpenWindowsStore::writeLocked() {
    std::vector<OpenWindowEntry> list;
    for (const auto &[id, f] : entries_)
        list.push_back({id, f});
    // A failed write leaves the previous file; the entries stay in memory.
    if (writePrivateFile(path_, encode(list)))
        ++writes_;
}

std::string OpenWindowsStore::encode(const std::vector<OpenWindowEntry> &entries) {
    native::List arr;
    for (const auto &e : entries) { // std::map order: sorted by id
        native::Object o;
        o.append("appId", native::Value(e.appId));
        o.append("x", native::Value(e.frame.x));
        o.append("y", native::Value(e.frame.y));
        o.append("width", native::Value(e.frame.width));
        o.append("height", native::Value(e.frame.height));
        arr.push_back(native::Value(std::move(o)));
    }
    return native::toJSON(native::Value(std::move(arr)));
}

std::optional<std::vector<OpenWindowEntry>> OpenWindowsStore::decode(std::string_view text) {
    auto v = native::parseJSON(text);
    if (!v || !v->isList())
        return std::nullopt;
    std::vector<OpenWindowEntry> out;
    for (const native::Value &e : v->asList()) {
        const native::Value *id = e.find("appId");
        if (id == nullptr || !id->isString())
            return std::nullopt;
        double nums[4];
        const char *names[4] = {"x", "y", "width", "height"};
        for (int i = 0; i < 4; ++i) {
            const native::Value *n = e.find(names[i]);
            // A number past the double's range reads as infinite and has no JSON to write back.
            if (n == nullptr || !n->isNumber() || !std::isfinite(n->asDouble()))
                return std::nullopt;
            nums[i] = n->asDouble();
        }
        out.push_back({id->asString(), {nums[0], nums[1], nums[2], nums[3]}});
    }
    return out;
}

} // namespace tovra::host
