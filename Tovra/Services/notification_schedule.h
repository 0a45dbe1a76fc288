// The host's own schedule of tovras' notifications: the desktop's notification service shows a
// notification at once and keeps nothing, so the calendar triggers, the pending list and their
// survival across restarts live here, in ~/.tovra/notifications.json. Toolkit-free; times are
// Unix milliseconds and calendar fields are read in the local time zone (TZ).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::host {

struct NotifAction {
    std::string id;
    std::string title;
    std::optional<std::string> url;
    bool operator==(const NotifAction &) const = default;
};

// Matches local calendar fields; -1 leaves a field unmatched. month 1-12, weekday 1 (Sunday)
// to 7. A one-time trigger matches all six date-and-time fields; a repeating one matches the
// fields of its kind, at second 0.
struct CalendarTrigger {
    int year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1, weekday = -1;
    bool repeats = false;
    bool operator==(const CalendarTrigger &) const = default;

    // The first matching moment strictly after nowMs; none when a one-time trigger is past.
    std::optional<int64_t> nextAfter(int64_t nowMs) const;
};

// None means "deliver now": no time, or a past time without repeat. Any repeat word other than
// "daily", "weekly" and "monthly" repeats yearly.
std::optional<CalendarTrigger> makeTrigger(std::optional<int64_t> atMs, const std::optional<std::string> &repeatKind,
                                           int64_t nowMs);

// "2026-12-27 23:06:00 +0100": a local time as the schedule's log lines show it.
std::string describeLocalTime(int64_t ms);

struct ScheduledNotification {
    std::string requestId; // app id, ".", notification id
    std::string appId;
    std::string title;
    std::string body;
    std::optional<std::string> url;
    std::vector<NotifAction> actions;
    std::string category; // "" without actions
    CalendarTrigger trigger;
    int64_t nextMs = 0;
    bool operator==(const ScheduledNotification &) const = default;
};

// The schedule file's text, and its reading. Reading is strict: anything that is not a
// schedule this writer could have written (bad JSON, wrong types, more than kMaxEntries
// entries, over kMaxFileBytes) answers none, so a damaged file is never half taken.
inline constexpr size_t kMaxScheduleEntries = 4096;
inline constexpr size_t kMaxScheduleFileBytes = size_t(8) << 20;
std::string encodeSchedule(const std::vector<ScheduledNotification> &entries);
std::optional<std::vector<ScheduledNotification>> decodeSchedule(std::string_view text);

} // namespace tovra::host
