#include "Tovra/Services/notifications.h"

#include "Tovra/Runtime/host_log.h"
#include "core/base/ascii.h"
#include "core/base/io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra::host {

namespace {

constexpr size_t kMaxDelivered = 256;
// The timer wakes at least this often, so a clock change or a suspend is caught up on.
constexpr auto kMaxSleep = std::chrono::seconds(30);

std::string newUuid() {
    uint8_t b[16] = {};
    if (::getrandom(b, sizeof b, 0) != ssize_t(sizeof b)) {
        // Ids need to be unique, not secret: fall back on the clock and a counter.
        static std::atomic<uint64_t> n{0};
        uint64_t t = uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
        uint64_t c = n.fetch_add(1);
        std::memcpy(b, &t, 8);
        std::memcpy(b + 8, &c, 8);
    }
    b[6] = uint8_t((b[6] & 0x0f) | 0x40);
    b[8] = uint8_t((b[8] & 0x3f) | 0x80);
    char out[37];
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

bool envSet(const char *name) {
    const char *v = std::getenv(name);
    return v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
}

std::mutex sharedMutex;
std::shared_ptr<TovraNotifications> sharedInstance;

} // namespace

std::optional<uint32_t> MemoryNotificationService::show(const Shown &n) {
    std::lock_guard lock(m_);
    shown_.push_back(n);
    return static_cast<uint32_t>(shown_.size());
}

std::vector<NotificationService::Shown> MemoryNotificationService::shown() {
    std::lock_guard lock(m_);
    return shown_;
}

void openNotificationLink(const std::string &url, const LinkOpeners &openers) {
    auto starts = [&](std::string_view p) { return startsWithNoCase(url, p); };
    if (starts("http://") || starts("https://") || starts("mailto:")) {
        if (openers.desktop)
            openers.desktop(url);
        return;
    }
    if (starts("tovra://")) {
        std::string rest = url.substr(8);
        std::string id = rest.substr(0, rest.find_first_of("/?#"));
        if (!id.empty()) {
            if (openers.tovra)
                openers.tovra(id);
            return;
        }
    }
    hostLog("Notifications: link dropped (only http, https, mailto and tovra links open): " + url);
}

TovraNotifications::TovraNotifications(Config config) : config_(std::move(config)) { load(); }

TovraNotifications::~TovraNotifications() { stop(); }

TovraNotifications::Config TovraNotifications::defaultConfig() {
    Config c;
    if (const char *home = std::getenv("HOME"); home && home[0])
        c.schedulePath = std::string(home) + "/.tovra/notifications.json";
    if (envSet("TOVRA_TEST_NOTIFY"))
        c.service = std::make_shared<MemoryNotificationService>();
    return c;
}

std::shared_ptr<TovraNotifications> TovraNotifications::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedInstance)
        sharedInstance = std::make_shared<TovraNotifications>(defaultConfig());
    return sharedInstance;
}

void TovraNotifications::installShared(std::shared_ptr<TovraNotifications> n) {
    std::shared_ptr<TovraNotifications> old;
    {
        std::lock_guard lock(sharedMutex);
        old = std::move(sharedInstance);
        sharedInstance = std::move(n);
    }
}

int64_t TovraNotifications::now() const {
    if (config_.nowMs)
        return config_.nowMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void TovraNotifications::load() {
    if (config_.schedulePath.empty())
        return;
    struct stat st {};
    if (::lstat(config_.schedulePath.c_str(), &st) != 0 && errno == ENOENT)
        return;
    auto text = readRegularFile(config_.schedulePath, kMaxScheduleFileBytes);
    auto entries = text ? decodeSchedule(*text) : std::nullopt;
    if (!entries) {
        // Kept aside rather than overwritten by the next save.
        std::string aside = config_.schedulePath + ".unreadable";
        ::rename(config_.schedulePath.c_str(), aside.c_str());
        hostLog("Notifications: schedule file unreadable; moved to " + aside + " and starting empty");
        return;
    }
    pending_ = std::move(*entries);
    for (const auto &n : pending_)
        if (!n.category.empty())
            categories_[n.category] = true;
}

bool TovraNotifications::saveLocked(std::string *error) {
    if (config_.schedulePath.empty())
        return true;
    std::string dir = config_.schedulePath.substr(0, config_.schedulePath.rfind('/'));
    if (!dir.empty() && !ensureDirRecursive(dir, 0700)) {
        *error = "cannot create " + dir;
        return false;
    }
    std::string text = encodeSchedule(pending_);
    // What could not be read back at the next start is refused now rather than lost then.
    if (text.size() > kMaxScheduleFileBytes) {
        *error = "the schedule is full";
        return false;
    }
    if (auto st = writePrivateFile(config_.schedulePath, text); !st) {
        *error = "cannot write " + config_.schedulePath;
        return false;
    }
    return true;
}

std::string TovraNotifications::categoryId(const std::string &appId, const std::vector<NotifAction> &actions) {
    if (actions.empty())
        return "";
    std::string id = "cat." + appId + ".";
    for (size_t i = 0; i < actions.size(); ++i) {
        if (i > 0)
            id += '_';
        id += actions[i].id;
    }
    return id;
}

std::vector<std::string> TovraNotifications::categories() {
    std::lock_guard lock(m_);
    std::vector<std::string> out;
    for (const auto &[k, v] : categories_)
        out.push_back(k);
    return out;
}

void TovraNotifications::post(const std::string &appId, const std::string &title, const std::string &body,
                              const std::optional<std::string> &url, const std::optional<std::string> &id,
                              std::optional<int64_t> atMs, const std::optional<std::string> &repeatKind,
                              const std::vector<NotifAction> &actions) {
    ScheduledNotification n;
    n.requestId = appId + "." + (id ? *id : newUuid());
    n.appId = appId;
    n.title = title;
    n.body = body;
    n.url = url;
    n.actions = actions;
    n.category = categoryId(appId, actions);
    int64_t t = now();
    auto trigger = makeTrigger(atMs, repeatKind, t);
    std::optional<int64_t> next = trigger ? trigger->nextAfter(t) : std::nullopt;
    std::string line = "Notifications: schedule id=" + n.requestId +
                       " atMs=" + (atMs ? std::to_string(*atMs) : std::string("nil")) +
                       " repeat=" + (repeatKind ? *repeatKind : std::string("-")) + " " +
                       (next ? "next=" + describeLocalTime(*next) : std::string("immediate")) + " title=\"" + title +
                       "\"";
    hostLog(line);
    if (!trigger || !next) {
        // A pending request of that id is replaced, as a new one would be.
        {
            std::lock_guard lock(m_);
            if (!n.category.empty())
                categories_[n.category] = true;
            auto it = std::remove_if(pending_.begin(), pending_.end(),
                                     [&](const ScheduledNotification &p) { return p.requestId == n.requestId; });
            if (it != pending_.end()) {
                pending_.erase(it, pending_.end());
                std::string error;
                saveLocked(&error);
            }
            // With the timer running it shows them, so a caller on the main thread never
            // waits for the desktop's service.
            if (timer_.joinable()) {
                immediate_.push_back(std::move(n));
                changed_ = true;
                cv_.notify_all();
                return;
            }
        }
        show(n);
        return;
    }
    n.trigger = *trigger;
    n.nextMs = *next;
    std::string error;
    bool saved;
    {
        std::lock_guard lock(m_);
        if (!n.category.empty())
            categories_[n.category] = true;
        auto it = std::find_if(pending_.begin(), pending_.end(),
                               [&](const ScheduledNotification &p) { return p.requestId == n.requestId; });
        std::optional<ScheduledNotification> replaced;
        if (it != pending_.end()) {
            replaced = *it;
            *it = n;
        } else if (pending_.size() >= kMaxScheduleEntries) {
            error = "too many pending notifications";
        } else {
            pending_.push_back(n);
        }
        saved = error.empty() && saveLocked(&error);
        if (!saved && error != "too many pending notifications") {
            // Not kept on disk, so not kept at all: the schedule stays as it was.
            auto at = std::find_if(pending_.begin(), pending_.end(),
                                   [&](const ScheduledNotification &p) { return p.requestId == n.requestId; });
            if (replaced)
                *at = *replaced;
            else
                pending_.erase(at);
        }
        changed_ = true;
    }
    cv_.notify_all();
    if (saved)
        hostLog("Notifications: scheduled ok id=" + n.requestId);
    else
        hostLog("Notifications: schedule FAILED id=" + n.requestId + ": " + error);
}

void TovraNotifications::cancel(const std::string &appId, const std::string &id) {
    std::string rid = appId + "." + id;
    hostLog("Notifications: cancel id=" + rid);
    std::lock_guard lock(m_);
    auto it = std::remove_if(pending_.begin(), pending_.end(),
                             [&](const ScheduledNotification &p) { return p.requestId == rid; });
    if (it == pending_.end())
        return;
    pending_.erase(it, pending_.end());
    std::string error;
    if (!saveLocked(&error))
        hostLog("Notifications: cancel not saved id=" + rid + ": " + error);
}

std::vector<std::string> TovraNotifications::listPending(const std::string &appId) {
    std::string prefix = appId + ".";
    std::vector<std::string> out;
    std::lock_guard lock(m_);
    for (const auto &p : pending_)
        if (p.requestId.compare(0, prefix.size(), prefix) == 0)
            out.push_back(p.requestId.substr(prefix.size()));
    return out;
}

std::string TovraNotifications::status() { return requestPermission() ? "granted" : "denied"; }

bool TovraNotifications::requestPermission() { return config_.service && config_.service->answers(); }

void TovraNotifications::show(const ScheduledNotification &n) {
    NotificationService::Shown s;
    s.title = n.title;
    s.body = n.body;
    s.actions.emplace_back("default", "");
    Delivered d;
    d.url = n.url;
    for (const NotifAction &a : n.actions) {
        s.actions.emplace_back(a.id, a.title);
        if (a.url)
            d.actionUrls[a.id] = *a.url;
    }
    std::optional<uint32_t> sid = config_.service ? config_.service->show(s) : std::nullopt;
    if (!sid) {
        hostLog("Notifications: delivery FAILED id=" + n.requestId + ": the notification service did not answer");
        return;
    }
    hostLog("Notifications: delivered id=" + n.requestId);
    std::lock_guard lock(m_);
    delivered_[*sid] = std::move(d);
    while (delivered_.size() > kMaxDelivered)
        delivered_.erase(delivered_.begin());
}

std::optional<int64_t> TovraNotifications::deliverDue() {
    int64_t t = now();
    std::vector<ScheduledNotification> due;
    std::optional<int64_t> next;
    {
        std::lock_guard lock(m_);
        due.swap(immediate_);
        bool changed = false;
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->nextMs > t) {
                ++it;
                continue;
            }
            due.push_back(*it);
            changed = true;
            auto again = it->trigger.repeats ? it->trigger.nextAfter(t) : std::nullopt;
            if (again) {
                it->nextMs = *again;
                ++it;
            } else {
                it = pending_.erase(it);
            }
        }
        for (const auto &p : pending_)
            if (!next || p.nextMs < *next)
                next = p.nextMs;
        std::string error;
        if (changed && !saveLocked(&error))
            hostLog("Notifications: schedule not saved after delivery: " + error);
    }
    for (const auto &n : due)
        show(n);
    return next;
}

void TovraNotifications::actionInvoked(uint32_t serviceId, const std::string &key) {
    std::optional<std::string> url;
    {
        std::lock_guard lock(m_);
        auto it = delivered_.find(serviceId);
        if (it == delivered_.end())
            return;
        if (key == "default") {
            url = it->second.url;
        } else if (auto a = it->second.actionUrls.find(key); a != it->second.actionUrls.end()) {
            url = a->second;
        }
    }
    if (url)
        openNotificationLink(*url, config_.openers);
}

void TovraNotifications::closed(uint32_t serviceId) {
    std::lock_guard lock(m_);
    delivered_.erase(serviceId);
}

void TovraNotifications::start() {
    std::lock_guard lock(m_);
    if (timer_.joinable())
        return;
    stopping_ = false;
    timer_ = std::thread([this] {
        std::unique_lock lock(m_);
        while (!stopping_) {
            lock.unlock();
            std::optional<int64_t> next = deliverDue();
            lock.lock();
            if (stopping_)
                break;
            if (changed_) {
                changed_ = false;
                continue;
            }
            auto sleep = std::chrono::milliseconds(next ? std::max<int64_t>(*next - now(), 0) : INT64_MAX / 2);
            if (sleep > kMaxSleep)
                sleep = std::chrono::duration_cast<std::chrono::milliseconds>(kMaxSleep);
            cv_.wait_for(lock, sleep, [this] { return stopping_ || changed_; });
            changed_ = false;
        }
    });
}

void TovraNotifications::stop() {
    std::thread t;
    {
        std::lock_guard lock(m_);
        stopping_ = true;
        t = std::move(timer_);
    }
    cv_.notify_all();
    if (t.joinable())
        t.join();
}

} // namespace tovra::host
