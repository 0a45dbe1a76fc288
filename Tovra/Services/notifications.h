// Tovras' local notifications: post, cancel, list, permission. The desktop's notification
// service only shows what it is handed, so the schedule (one-time and repeating calendar
// triggers) is kept by the host in a file of its own and delivered by a timer thread; clicks come
// back from the service and open the notification's link.
//
// All state is guarded by one mutex; calls into the service and the openers are made without it.
// The clock is injected: tests deliver with deliverDue() and never start the timer thread.
#pragma once

#include "Tovra/Services/notification_schedule.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tovra::host {

// The desktop's side: show a notification now, and say whether anyone answers.
class NotificationService {
public:
    struct Shown {
        std::string title;
        std::string body;
        // (action key, label) pairs; "default" is the click on the notification itself.
        std::vector<std::pair<std::string, std::string>> actions;
    };
    virtual ~NotificationService() = default;
    // The service's id for the shown notification; none when it refused or is not there.
    virtual std::optional<uint32_t> show(const Shown &n) = 0;
    // Whether the service answers (GetServerInformation); may wait for it.
    virtual bool answers() = 0;
};

// Keeps what it is shown, for tests and TOVRA_TEST_NOTIFY.
class MemoryNotificationService : public NotificationService {
public:
    std::optional<uint32_t> show(const Shown &n) override;
    bool answers() override { return true; }
    std::vector<Shown> shown();

private:
    std::mutex m_;
    std::vector<Shown> shown_;
};

// Opens a link of a notification: http, https and mailto go to the desktop's opener,
// "tovra://<id>/..." opens that tovra in the host, anything else is dropped with a log line.
struct LinkOpeners {
    std::function<void(const std::string &url)> desktop;
    std::function<void(const std::string &appId)> tovra;
};
void openNotificationLink(const std::string &url, const LinkOpeners &openers);

class TovraNotifications {
public:
    struct Config {
        std::string schedulePath;              // "" keeps the schedule in memory only
        std::function<int64_t()> nowMs;        // Unix milliseconds; the system clock when empty
        std::shared_ptr<NotificationService> service;
        LinkOpeners openers;
    };
    explicit TovraNotifications(Config config);
    ~TovraNotifications(); // stops the timer thread

    // The process's instance. Until installShared is called it keeps the schedule in
    // ~/.tovra/notifications.json and shows through a memory service when TOVRA_TEST_NOTIFY is
    // set (not "0"), otherwise through no service at all.
    static std::shared_ptr<TovraNotifications> shared();
    static void installShared(std::shared_ptr<TovraNotifications> n);
    static Config defaultConfig();

    void post(const std::string &appId, const std::string &title, const std::string &body,
              const std::optional<std::string> &url, const std::optional<std::string> &id,
              std::optional<int64_t> atMs, const std::optional<std::string> &repeatKind,
              const std::vector<NotifAction> &actions);
    void cancel(const std::string &appId, const std::string &id);
    std::vector<std::string> listPending(const std::string &appId);
    std::string status();    // "granted" when the service answers, else "denied"
    bool requestPermission(); // the same question

    // Shows every entry due at the clock's now; answers the next due time, if any.
    std::optional<int64_t> deliverDue();
    // The service reports a click ("default") or a button (its action id) on a notification it
    // showed, or that it closed one.
    void actionInvoked(uint32_t serviceId, const std::string &key);
    void closed(uint32_t serviceId);

    // The timer thread that calls deliverDue when entries fall due.
    void start();
    void stop();

    // The category identifier of a set of actions: "cat.<app>.<a>_<b>"; "" without actions.
    static std::string categoryId(const std::string &appId, const std::vector<NotifAction> &actions);
    std::vector<std::string> categories(); // the identifiers registered so far

private:
    struct Delivered {
        std::optional<std::string> url;
        std::map<std::string, std::string> actionUrls;
    };
    int64_t now() const;
    void load();
    bool saveLocked(std::string *error); // under m_
    void show(const ScheduledNotification &n);

    Config config_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<ScheduledNotification> pending_;
    std::vector<ScheduledNotification> immediate_; // to show now, by the timer thread
    std::map<std::string, bool> categories_;
    std::map<uint32_t, Delivered> delivered_; // the last kMaxDelivered shown, by service id
    bool stopping_ = false;
    bool changed_ = false;
    std::thread timer_;
};

} // namespace tovra::host
