#include "Tovra/Runtime/test_support.h"
#include "Tovra/Services/notifications.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sys/stat.h>

namespace tovra::host {
namespace {

using testing::LogCapture;
using testing::TempDir;

// Calendar fields are local: every test here runs in one fixed zone with daylight saving.
class ZoneFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const char *old = std::getenv("TZ");
        oldTz_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
    void TearDown() override {
        if (oldTz_)
            ::setenv("TZ", oldTz_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // Local time to Unix milliseconds.
    static int64_t local(int y, int mo, int d, int h, int mi, int s = 0) {
        std::tm tm{};
        tm.tm_year = y - 1900;
        tm.tm_mon = mo - 1;
        tm.tm_mday = d;
        tm.tm_hour = h;
        tm.tm_min = mi;
        tm.tm_sec = s;
        tm.tm_isdst = -1;
        return int64_t(std::mktime(&tm)) * 1000;
    }
    static std::tm fields(int64_t ms) {
        std::time_t t = ms / 1000;
        std::tm tm{};
        ::localtime_r(&t, &tm);
        return tm;
    }

private:
    std::optional<std::string> oldTz_;
};

using NotificationTrigger = ZoneFixture;

TEST_F(NotificationTrigger, RepeatKindsMatchTheirFieldsFromTheNextMoment) {
    // Wednesday 2026-03-25 10:00; the time given is Friday 2026-03-20 08:30:45, in the past.
    int64_t now = local(2026, 3, 25, 10, 0);
    int64_t at = local(2026, 3, 20, 8, 30, 45);
    struct Case {
        const char *repeat;
        int64_t next;
    } cases[] = {
        {"daily", local(2026, 3, 26, 8, 30)},
        {"weekly", local(2026, 3, 27, 8, 30)},   // the next Friday; across the switch to summer time
        {"monthly", local(2026, 4, 20, 8, 30)},
        {"yearly", local(2027, 3, 20, 8, 30)},
        {"fortnightly", local(2027, 3, 20, 8, 30)}, // an unknown word repeats yearly
    };
    for (const Case &c : cases) {
        auto t = makeTrigger(at, std::string(c.repeat), now);
        ASSERT_TRUE(t) << c.repeat;
        EXPECT_TRUE(t->repeats);
        EXPECT_EQ(t->second, -1) << "seconds are not matched";
        auto next = t->nextAfter(now);
        ASSERT_TRUE(next) << c.repeat;
        EXPECT_EQ(*next, c.next) << c.repeat << ": " << describeLocalTime(*next);
    }
    auto weekly = makeTrigger(at, std::string("weekly"), now);
    EXPECT_EQ(weekly->weekday, 6); // Friday, counting Sunday as 1
    EXPECT_EQ(weekly->hour, 8);
    EXPECT_EQ(weekly->minute, 30);
    EXPECT_EQ(weekly->day, -1);
    // Repeats move on from each delivery.
    EXPECT_EQ(weekly->nextAfter(local(2026, 3, 27, 8, 30)), local(2026, 4, 3, 8, 30));
}

TEST_F(NotificationTrigger, OneTimeIsImmediateWhenNotInTheFuture) {
    int64_t now = local(2026, 6, 1, 12, 0);
    EXPECT_FALSE(makeTrigger(std::nullopt, std::nullopt, now));
    EXPECT_FALSE(makeTrigger(std::nullopt, std::string("daily"), now)) << "no time delivers once, now";
    EXPECT_FALSE(makeTrigger(now, std::nullopt, now));
    EXPECT_FALSE(makeTrigger(now - 60000, std::nullopt, now));
    auto t = makeTrigger(now + 3600 * 1000 + 250, std::nullopt, now);
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->repeats);
    EXPECT_EQ(t->nextAfter(now), now + 3600 * 1000) << "fractions of a second are dropped";
    EXPECT_FALSE(t->nextAfter(now + 3600 * 1000));
    // A yearly trigger on 29 February waits for the next leap year.
    auto leap = makeTrigger(local(2028, 2, 29, 9, 0), std::string("yearly"), now);
    EXPECT_EQ(leap->nextAfter(local(2028, 3, 1, 0, 0)), local(2032, 2, 29, 9, 0));
}

TEST(NotificationScheduleFile, RoundTripsAndRefusesWhatItCouldNotHaveWritten) {
    ScheduledNotification n;
    n.requestId = "app.r1";
    n.appId = "app";
    n.title = "T \"q\"\n";
    n.body = "";
    n.url = "https://example.com/?a=1";
    n.actions = {{"a", "A", std::nullopt}, {"b", "B", "mailto:x@example.com"}};
    n.category = "cat.app.a_b";
    n.trigger.repeats = true;
    n.trigger.hour = 8;
    n.trigger.minute = 30;
    n.trigger.weekday = 6;
    n.nextMs = 1'790'000'000'000;
    std::string text = encodeSchedule({n, n});
    auto back = decodeSchedule(text);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[0], n);
    for (const char *bad : {"", "[]", "{\"version\":2,\"pending\":[]}", "{\"version\":1}",
                            "{\"version\":1,\"pending\":[1]}",
                            "{\"version\":1,\"pending\":[{\"request_id\":\"x\"}]}"})
        EXPECT_FALSE(decodeSchedule(bad)) << bad;
    std::string wrongHour = text;
    wrongHour.replace(wrongHour.find("\"hour\":8"), 8, "\"hour\":99");
    EXPECT_FALSE(decodeSchedule(wrongHour));
}

class Notifications : public ZoneFixture {
protected:
    void SetUp() override {
        ZoneFixture::SetUp();
        clock_ = local(2026, 5, 4, 9, 0);
    }
    std::shared_ptr<TovraNotifications> make(const std::string &path = "") {
        TovraNotifications::Config c;
        c.schedulePath = path;
        c.nowMs = [this] { return clock_.load(); };
        c.service = service_;
        c.openers.desktop = [this](const std::string &u) { opened_.push_back("desktop " + u); };
        c.openers.tovra = [this](const std::string &id) { opened_.push_back("tovra " + id); };
        return std::make_shared<TovraNotifications>(c);
    }
    std::atomic<int64_t> clock_{0};
    std::shared_ptr<MemoryNotificationService> service_ = std::make_shared<MemoryNotificationService>();
    std::vector<std::string> opened_;
    LogCapture log_;
};

TEST_F(Notifications, PendingAreListedPerAppAndCancelled) {
    auto n = make();
    int64_t inAnHour = clock_ + 3600 * 1000;
    n->post("com.ab", "Stand up", "", std::nullopt, std::string("r1"), inAnHour, std::nullopt, {});
    n->post("com.abc", "Other", "", std::nullopt, std::string("r2"), inAnHour, std::nullopt, {});
    EXPECT_EQ(n->listPending("com.ab"), std::vector<std::string>{"r1"});
    EXPECT_EQ(n->listPending("com.a"), std::vector<std::string>{}) << "the prefix includes the point";
    EXPECT_TRUE(log_.has("Notifications: schedule id=com.ab.r1 atMs=" + std::to_string(inAnHour) +
                         " repeat=- next=2026-05-04 10:00:00 +0200 title=\"Stand up\""));
    EXPECT_TRUE(log_.has("Notifications: scheduled ok id=com.ab.r1"));
    EXPECT_TRUE(service_->shown().empty());

    n->cancel("com.ab", "r1");
    EXPECT_EQ(n->listPending("com.ab"), std::vector<std::string>{});
    EXPECT_EQ(n->listPending("com.abc"), std::vector<std::string>{"r2"});
    EXPECT_TRUE(log_.has("Notifications: cancel id=com.ab.r1"));

    // Posting the same id again replaces the pending request.
    n->post("com.abc", "Again", "", std::nullopt, std::string("r2"), inAnHour + 1000, std::nullopt, {});
    EXPECT_EQ(n->listPending("com.abc"), std::vector<std::string>{"r2"});

    // Without an id the request gets a generated upper-case UUID.
    n->post("u", "t", "", std::nullopt, std::nullopt, inAnHour, std::nullopt, {});
    auto ids = n->listPending("u");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].size(), 36u);
    EXPECT_EQ(ids[0][14], '4');
    EXPECT_EQ(ids[0].find_first_of("abcdef"), std::string::npos);
}

TEST_F(Notifications, PastOrTimelessPostsShowAtOnceAndDueOnesWhenTheClockGetsThere) {
    auto n = make();
    n->post("app", "Now", "b", std::nullopt, std::string("p"), clock_ - 1000, std::nullopt, {});
    n->post("app", "Daily without time", "", std::nullopt, std::string("d"), std::nullopt, std::string("daily"), {});
    EXPECT_TRUE(log_.has("repeat=- immediate title=\"Now\""));
    ASSERT_EQ(service_->shown().size(), 2u);
    EXPECT_EQ(service_->shown()[0].title, "Now");
    EXPECT_EQ(service_->shown()[0].body, "b");
    EXPECT_TRUE(n->listPending("app").empty());

    n->post("app", "Later", "", std::nullopt, std::string("l"), clock_ + 60'000, std::nullopt, {});
    n->post("app", "Every day", "", std::nullopt, std::string("e"), clock_ + 120'000, std::string("daily"), {});
    EXPECT_EQ(n->deliverDue(), clock_ + 60'000);
    EXPECT_EQ(service_->shown().size(), 2u);
    clock_ += 180'000;
    EXPECT_EQ(n->deliverDue(), local(2026, 5, 5, 9, 2));
    ASSERT_EQ(service_->shown().size(), 4u);
    EXPECT_EQ(n->listPending("app"), std::vector<std::string>{"e"}) << "a repeating one stays pending";
}

TEST_F(Notifications, ActionsMakeOneCategoryAndClicksOpenOnlySafeLinks) {
    auto n = make();
    std::vector<NotifAction> actions = {{"snooze", "Snooze", std::nullopt},
                                        {"open", "Open", std::string("tovra://com.notes/inbox")}};
    EXPECT_EQ(TovraNotifications::categoryId("com.x", actions), "cat.com.x.snooze_open");
    n->post("com.x", "One", "", std::string("https://example.com/a"), std::string("1"), std::nullopt, std::nullopt,
            actions);
    n->post("com.x", "Two", "", std::string("file:///etc/passwd"), std::string("2"), std::nullopt, std::nullopt,
            actions);
    EXPECT_EQ(n->categories(), std::vector<std::string>{"cat.com.x.snooze_open"});
    ASSERT_EQ(service_->shown().size(), 2u);
    auto keys = service_->shown()[0].actions;
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].first, "default");
    EXPECT_EQ(keys[2], (std::pair<std::string, std::string>{"open", "Open"}));

    n->actionInvoked(1, "default");
    n->actionInvoked(1, "snooze"); // no link: nothing opens
    n->actionInvoked(1, "open");
    n->actionInvoked(2, "default"); // not a link the host opens
    n->actionInvoked(99, "default"); // never shown
    EXPECT_EQ(opened_, (std::vector<std::string>{"desktop https://example.com/a", "tovra com.notes"}));
    EXPECT_TRUE(log_.has("Notifications: link dropped (only http, https, mailto and tovra links open): "
                         "file:///etc/passwd"));
    n->closed(1);
    n->actionInvoked(1, "default");
    EXPECT_EQ(opened_.size(), 2u);
}

TEST_F(Notifications, LinkRules) {
    struct Case {
        const char *url;
        const char *opened; // "" for dropped
    } cases[] = {
        {"http://a.example/x", "desktop http://a.example/x"},
        {"HTTPS://a.example", "desktop HTTPS://a.example"},
        {"mailto:me@example.com", "desktop mailto:me@example.com"},
        {"tovra://com.cal/", "tovra com.cal"},
        {"tovra://com.cal", "tovra com.cal"},
        {"tovra:///", ""},
        {"javascript:alert(1)", ""},
        {"/usr/bin/xterm", ""},
        {"smb://host/share", ""},
    };
    for (const Case &c : cases) {
        std::vector<std::string> got;
        LinkOpeners o{[&](const std::string &u) { got.push_back("desktop " + u); },
                      [&](const std::string &id) { got.push_back("tovra " + id); }};
        openNotificationLink(c.url, o);
        if (c.opened[0] == '\0')
            EXPECT_TRUE(got.empty()) << c.url;
        else
            EXPECT_EQ(got, std::vector<std::string>{c.opened}) << c.url;
    }
}

TEST_F(Notifications, TheScheduleSurvivesARestartPrivately) {
    TempDir dir;
    std::string path = dir.path + "/home/.tovra/notifications.json";
    {
        auto n = make(path);
        n->post("app", "Tomorrow", "", std::nullopt, std::string("t"), clock_ + 86'400'000, std::nullopt, {});
        n->post("app", "Weekly", "", std::nullopt, std::string("w"), clock_ + 1000, std::string("weekly"),
                {{"a", "A", std::nullopt}});
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    {
        auto n = make(path);
        EXPECT_EQ(n->listPending("app"), (std::vector<std::string>{"t", "w"}));
        EXPECT_EQ(n->categories(), std::vector<std::string>{"cat.app.a"});
        clock_ += 86'400'000;
        n->deliverDue();
        ASSERT_EQ(service_->shown().size(), 1u) << "the weekly one falls due a week on";
        EXPECT_EQ(service_->shown()[0].title, "Tomorrow");
    }
    auto n = make(path);
    EXPECT_EQ(n->listPending("app"), std::vector<std::string>{"w"});

    // A post that would make the file too big to read back is refused, and nothing is lost.
    std::string big(kMaxScheduleFileBytes, 'x');
    n->post("app", big, "", std::nullopt, std::string("big"), clock_ + 86'400'000, std::nullopt, {});
    EXPECT_TRUE(log_.has("Notifications: schedule FAILED id=app.big: the schedule is full"));
    EXPECT_EQ(n->listPending("app"), std::vector<std::string>{"w"});
    EXPECT_EQ(make(path)->listPending("app"), std::vector<std::string>{"w"});

    // A damaged file is kept aside, never overwritten, and the host starts empty.
    std::ofstream(path) << "{\"version\":1,\"pending\":[";
    auto fresh = make(path);
    EXPECT_TRUE(fresh->listPending("app").empty());
    EXPECT_EQ(::stat((path + ".unreadable").c_str(), &st), 0);
    EXPECT_TRUE(log_.has("schedule file unreadable"));
}

TEST_F(Notifications, PermissionIsWhetherTheServiceAnswers) {
    auto n = make();
    EXPECT_EQ(n->status(), "granted");
    EXPECT_TRUE(n->requestPermission());
    TovraNotifications::Config c;
    c.nowMs = [this] { return clock_.load(); };
    TovraNotifications none(c);
    EXPECT_EQ(none.status(), "denied");
    EXPECT_FALSE(none.requestPermission());
    none.post("app", "lost", "", std::nullopt, std::string("x"), std::nullopt, std::nullopt, {});
    EXPECT_TRUE(log_.has("Notifications: delivery FAILED id=app.x"));
}

TEST_F(Notifications, TheTimerThreadDeliversWhatFallsDue) {
    // The real clock: one entry a little in the future.
    TovraNotifications::Config c;
    c.service = service_;
    TovraNotifications n(c);
    n.start();
    auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    n.post("app", "soon", "", std::nullopt, std::string("s"), nowMs + 1500, std::nullopt, {});
    EXPECT_TRUE(log_.waitFor("Notifications: delivered id=app.s"));
    n.stop();
    EXPECT_TRUE(n.listPending("app").empty());
}

} // namespace
} // namespace tovra::host
