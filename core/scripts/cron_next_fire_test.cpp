#include "core/scripts/cron.h"
#include "core/scripts/cron_minute_scan.h"
#include "core/scripts/scheduler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace tovra::cron {
namespace {

// Sets TZ for the scope of a test and puts the old value back.
class Zone {
public:
    explicit Zone(const char *tz) {
        if (const char *old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~Zone() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

// Unix ms of a local time in the current zone (isdst left to the platform).
int64_t local(int year, int month, int day, int hour, int minute, int second = 0, int ms = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return int64_t(mktime(&tm)) * 1000 + ms;
}

std::tm localOf(int64_t ms) {
    time_t t = time_t(ms / 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

TEST(CronNextFireTest, FirstCandidateIsTheNextMinute) {
    Zone z("Europe/Berlin");
    struct Case {
        const char *expr;
        int64_t now, want;
    } cases[] = {
        {"0 4 * * *", local(2026, 6, 15, 3, 59, 30), local(2026, 6, 15, 4, 0)},
        {"0 4 * * *", local(2026, 6, 15, 4, 0, 0, 0), local(2026, 6, 16, 4, 0)},
        {"* * * * *", local(2026, 6, 15, 12, 0, 0, 0), local(2026, 6, 15, 12, 1)},
        {"* * * * *", local(2026, 6, 15, 12, 0, 59, 999), local(2026, 6, 15, 12, 1)},
        {"*/15 * * * *", local(2026, 6, 15, 23, 50), local(2026, 6, 16, 0, 0)},
        {"5/15 * * * *", local(2026, 6, 15, 12, 6), local(2026, 6, 15, 13, 5)},
        {"0 0 1 1 *", local(2026, 12, 31, 23, 59, 59, 999), local(2027, 1, 1, 0, 0)},
        {"0 0 29 2 *", local(2026, 3, 1, 0, 0), local(2028, 2, 29, 0, 0)},
        {"not cron", local(2026, 6, 15, 12, 0), 0},
        {"0 0 30 2 *", local(2026, 6, 15, 12, 0), 0},
        {"0 0 31 4,6,9,11 *", local(2026, 6, 15, 12, 0), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cronNextFire(c.expr, c.now), c.want) << c.expr << " at " << c.now;
}

TEST(CronNextFireTest, DayRules) {
    Zone z("America/New_York");
    struct Case {
        const char *expr;
        bool (*day)(const std::tm &);
    } cases[] = {
        {"0 0 13 * 5", [](const std::tm &t) { return t.tm_mday == 13 || t.tm_wday == 5; }},
        {"0 0 */1 * 1", [](const std::tm &) { return true; }},
        {"0 0 * * 7", [](const std::tm &t) { return t.tm_wday == 0; }},
        {"0 0 * * 0", [](const std::tm &t) { return t.tm_wday == 0; }},
        {"0 0 * * 5-7", [](const std::tm &t) { return t.tm_wday == 5 || t.tm_wday == 6 || t.tm_wday == 0; }},
        {"0 0 1 * *", [](const std::tm &t) { return t.tm_mday == 1; }},
    };
    for (const Case &c : cases) {
        // Every midnight of a year is visited in order: a fire on each matching day, none on another.
        int64_t at = local(2026, 1, 1, 0, 0) - 1;
        int64_t fire = cronNextFire(c.expr, at);
        for (int64_t day = local(2026, 1, 1, 0, 0); day < local(2027, 1, 1, 0, 0);) {
            std::tm tm = localOf(day);
            if (c.day(tm)) {
                ASSERT_EQ(fire, day) << c.expr << " day " << tm.tm_yday;
                fire = cronNextFire(c.expr, fire);
            } else {
                ASSERT_GT(fire, day) << c.expr << " day " << tm.tm_yday;
            }
            tm.tm_mday += 1;
            tm.tm_isdst = -1;
            day = int64_t(mktime(&tm)) * 1000;
        }
    }
}

TEST(CronNextFireTest, NeverMatchingCostsNoSearch) {
    int conversions = 0;
    EXPECT_EQ(cronNextFire("0 0 30 2 *", 1'781'517'600'000, &conversions), 0);
    EXPECT_LE(conversions, 1830);
    EXPECT_LE(conversions, 2);
    conversions = 0;
    EXPECT_EQ(cronNextFire("0 0 29 2 *", 1'772'323'200'000, &conversions) > 0, true);
    EXPECT_LE(conversions, 10);
}

// Both searches over daylight-saving changes of both directions, in two zones whose changes
// come at different hours and dates.
TEST(CronNextFireTest, AgreesWithTheMinuteSearchAcrossDaylightSaving) {
    struct Change {
        int64_t at;
        const char *onThatDay; // an expression that matches around the change only
    } changes[] = {
        {1'774'746'000, "0,30 2 29 3 *"}, // 2026-03-29 01:00 UTC, Berlin forward
        {1'792'890'000, "30 1,2 25 10 *"}, // 2026-10-25 01:00 UTC, Berlin back
        {1'772'953'200, "0,30 2 8 3 *"},   // 2026-03-08 07:00 UTC, New York forward
        {1'793'512'800, "45 1 1 11 0"},    // 2026-11-01 06:00 UTC, New York back
    };
    const int64_t around[] = {-3 * 3600, -5400, -3660, -3570, -1, 0, 60, 1800, 3660, 5400};
    const char *exprs[] = {
        "* * * * *",  "0 4 * * *",   "30 2 * * *", "0 3 * * *", "59 1 * * *",     "*/15 * * * *",
        "0 0 13 * 5", "0 0 */1 * 1", "0 0 * * 7",  "0 2 * * 0", "15 1,2,3 * * *", "0 23 * * 6",
        "5 0 * * *",
    };
    for (const char *tz : {"Europe/Berlin", "America/New_York"}) {
        Zone z(tz);
        for (const Change &change : changes)
            for (int64_t delta : around) {
                int64_t now = (change.at + delta) * 1000 + 250;
                for (const char *expr : exprs)
                    ASSERT_EQ(cronNextFire(expr, now), cronNextFireByMinutes(expr, now))
                        << tz << " " << expr << " at " << now;
                if (delta < 0)
                    ASSERT_EQ(cronNextFire(change.onThatDay, now), cronNextFireByMinutes(change.onThatDay, now))
                        << tz << " " << change.onThatDay << " at " << now;
            }
        // Searches that run for months and years.
        for (const char *expr : {"0 12 * 11 1-5", "0 0 29 2 *", "30 2 * 3 0"}) {
            int64_t now = 1'774'746'000'000 - 7'200'000;
            ASSERT_EQ(cronNextFire(expr, now), cronNextFireByMinutes(expr, now)) << tz << " " << expr;
        }
    }
}

TEST(CronNextFireTest, JobSpecsByKind) {
    Zone z("UTC");
    const int64_t now = 1'781'517'600'123; // 2026-06-15 10:00:00.123 UTC
    struct Case {
        const char *kind, *spec;
        int64_t want;
    } cases[] = {
        {"interval", R"({"ms":5000})", now + 5000},
        {"interval", R"({"ms":-1.9})", now - 1},
        {"interval", R"({"ms":1e300})", now + 60000},
        {"interval", R"([5000])", now + 60000},
        {"interval", R"({"ms":9223372036854775807})", INT64_MAX},
        {"cron", R"({"expr":"30 10 * * *"})", 1'781'519'400'000},
        {"cron", R"({"expr":5})", 0},
        {"cron", "not json", 0},
        {"once", "{}", 0},
        {"event", R"({"event":"hotkey.fired"})", 0},
        {"Interval", R"({"ms":5000})", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scheduler::computeNextFire(c.kind, c.spec, now), c.want) << c.kind << " " << c.spec;
}

} // namespace
} // namespace tovra::cron
