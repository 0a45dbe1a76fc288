#include "core/plugins/builtin/clipboard.h"

#include "core/plugins/builtin/fake_platform.h"
#include "core/plugins/builtin/test_caller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

using namespace tovra;
using namespace tovra::plugins;
using namespace tovra::plugins::testing;

namespace {


std::string run(std::string_view action, std::string_view params = "null") {
    Caller c;
    return c.run(clipboard::dispatch, nullptr, action, params);
}

using Items = std::vector<std::pair<std::string, std::string>>;

} // namespace

TEST(Clipboard, TextAndTypes) {
    FakePlatform fake;
    EXPECT_EQ(run("types"), R"({"ok":true,"data":{"types":[]}})");
    EXPECT_EQ(run("readText"), R"({"ok":true,"data":{"found":false,"text":""}})");
    EXPECT_EQ(run("writeText", R"({"text":"a\tb \"c\""})"), kOkTrue);
    EXPECT_EQ(run("readText"), R"({"ok":true,"data":{"found":true,"text":"a\tb \"c\""}})");
    EXPECT_EQ(run("types"), R"({"ok":true,"data":{"types":["public.utf8-plain-text"]}})");
    // The params are JSON: escapes read as JSON, the member is the params' own.
    EXPECT_EQ(run("writeText", R"({"text":"a\u0041"})"), kOkTrue);
    EXPECT_EQ(fake.items, (Items{{"public.utf8-plain-text", "aA"}}));
    EXPECT_EQ(run("writeText", R"({"a":"\"text\":\"no\"","text":"yes"})"), kOkTrue);
    EXPECT_EQ(fake.items, (Items{{"public.utf8-plain-text", "yes"}}));
    for (std::string_view bad : {R"({"text":"cut)", R"({"text":1})", "{}", "null"})
        EXPECT_EQ(run("writeText", bad), invalid("missing text")) << bad;
}

TEST(Clipboard, BytesOfAnyType) {
    FakePlatform fake;
    EXPECT_EQ(run("read", R"({"type":"public.png"})"), R"({"ok":true,"data":{"found":false,"bytes_b64":""}})");
    fake.copied("public.png", "\x89PNG");
    EXPECT_EQ(run("read", R"({"a":"\"type\"","type":"public.png"})"),
              R"({"ok":true,"data":{"found":true,"bytes_b64":"iVBORw=="}})");
    for (std::string_view bad : {"{}", R"({"type":3})", "[\"type\"]", "{nope"})
        EXPECT_EQ(run("read", bad), invalid("missing type")) << bad;

    EXPECT_EQ(run("write", R"({"entries":[{"type":"a","bytes_b64":"QQ=="},{"type":"b","bytes_b64":""}]})"), kOkTrue);
    EXPECT_EQ(fake.items, (Items{{"a", "A"}, {"b", ""}}));
    EXPECT_EQ(run("types"), R"({"ok":true,"data":{"types":["a","b"]}})");
    // A bad later entry ends the write with the earlier ones in place.
    EXPECT_EQ(run("write", R"({"entries":[{"type":"c","bytes_b64":"Qw=="},{"type":"d","bytes_b64":"Q"}]})"),
              invalid("bad base64"));
    EXPECT_EQ(fake.items, (Items{{"c", "C"}}));
    EXPECT_EQ(run("clear"), kOkTrue);
    EXPECT_TRUE(fake.items.empty());

    struct Case {
        std::string_view params, message;
    } cases[] = {
        {"{nope", "bad json"},
        {"[]", "expected object"},
        {"{}", "missing entries"},
        {R"({"entries":{}})", "entries not array"},
        {R"({"entries":[]})", "entries empty"},
        {R"({"entries":[1]})", "entry not object"},
        {R"({"entries":[{"bytes_b64":""}]})", "entry missing type"},
        {R"({"entries":[{"type":"a"}]})", "entry missing bytes_b64"},
        {R"({"entries":[{"type":1,"bytes_b64":""}]})", "entry bad types"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run("write", c.params), invalid(c.message)) << c.params;
    EXPECT_EQ(run("paste\""), R"({"ok":false,"error":{"code":"UNKNOWN_ACTION","message":"clipboard.paste\""}})");
}

TEST(Clipboard, Images) {
    FakePlatform fake;
    EXPECT_EQ(run("readImage"), R"({"ok":true,"data":{"found":false,"type":"","bytes_b64":""}})");
    EXPECT_EQ(fake.reads, (std::vector<std::string>{"public.png", "public.tiff", "public.jpeg"}));
    fake.copied("public.jpeg", "jpg");
    EXPECT_EQ(run("readImage"), R"({"ok":true,"data":{"found":true,"type":"public.jpeg","bytes_b64":"anBn"}})");
    EXPECT_EQ(run("writeImage", R"({"bytes_b64":"UE5H"})"), kOkTrue);
    EXPECT_EQ(fake.items, (Items{{"public.png", "PNG"}}));
    EXPECT_EQ(run("writeImage", R"({"type":"public.tiff","bytes_b64":"VElG"})"), kOkTrue);
    EXPECT_EQ(fake.items, (Items{{"public.tiff", "TIF"}}));
    EXPECT_EQ(run("writeImage", R"({"type":"x"})"), invalid("missing bytes_b64"));
    EXPECT_EQ(run("writeImage", R"({"bytes_b64":"UE5"})"), invalid("bad base64"));
}

TEST(Clipboard, RefusalsAndTheMissingPlatform) {
    constexpr std::string_view kRefused = R"({"ok":false,"error":{"code":"OS","message":"setData failed"}})";
    {
        FakePlatform fake;
        fake.refuseWrites = true;
        EXPECT_EQ(run("writeText", R"({"text":"x"})"), kRefused);
        EXPECT_EQ(run("writeImage", R"({"bytes_b64":""})"), kRefused);
        EXPECT_EQ(run("write", R"({"entries":[{"type":"a","bytes_b64":""}]})"), kRefused);
        fake.refuseWrites = false;
        fake.refuseSecondWrite = true;
        EXPECT_EQ(run("write", R"({"entries":[{"type":"a","bytes_b64":""},{"type":"b","bytes_b64":""}]})"), kRefused);
        EXPECT_EQ(fake.items, (Items{{"a", ""}}));
    }
    // No platform: empty, and writes refused.
    EXPECT_EQ(run("types"), R"({"ok":true,"data":{"types":[]}})");
    EXPECT_EQ(run("readText"), R"({"ok":true,"data":{"found":false,"text":""}})");
    EXPECT_EQ(run("writeText", R"({"text":"x"})"), kRefused);
    EXPECT_EQ(run("clear"), kOkTrue);
}

namespace {

// Collects the watcher's events and waits for them.
struct Events {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> seen;
    clipboard::Watcher::EnqueueFn sink() {
        return [this](std::string_view n, std::string_view p, std::string_view s) {
            std::lock_guard l(mu);
            seen.push_back(std::string(n) + "|" + std::string(p) + "|" + std::string(s));
            cv.notify_all();
        };
    }
    bool waitFor(size_t count) {
        std::unique_lock l(mu);
        return cv.wait_for(l, std::chrono::seconds(20), [&] { return seen.size() >= count; });
    }
    std::vector<std::string> take() {
        std::lock_guard l(mu);
        return std::exchange(seen, {});
    }
};

} // namespace

TEST(ClipboardWatcher, OneEventPerPeriodWithTheLatestCount) {
    FakePlatform fake;
    fake.copied("a", "present at start"); // raises nothing
    Events events;
    // A period long enough that two changes made together land in one.
    auto w = clipboard::Watcher::start(events.sink(), std::chrono::milliseconds(250));
    ASSERT_TRUE(w);
    {
        std::lock_guard l(fake.mu);
        fake.changeCount += 2;
    }
    ASSERT_TRUE(events.waitFor(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(600)); // nothing more changes
    EXPECT_EQ(events.take(), std::vector<std::string>{R"(clipboard.changed|{"changeCount":3}|clipboard)"});
    w->stop();
}

TEST(ClipboardWatcher, ANewPlatformIsABaselineAndStopIsPrompt) {
    Events events;
    auto w = clipboard::Watcher::start(events.sink(), std::chrono::milliseconds(20));
    ASSERT_TRUE(w);
    {
        FakePlatform fake(41); // installed while the watcher runs: its count is no change
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(events.take().empty());
        fake.copied("t", "x");
        ASSERT_TRUE(events.waitFor(1));
        EXPECT_EQ(events.take(), std::vector<std::string>{R"(clipboard.changed|{"changeCount":42}|clipboard)"});
    }
    // Stopping does not wait out a long period.
    auto slow = clipboard::Watcher::start(events.sink(), std::chrono::hours(1));
    ASSERT_TRUE(slow);
    auto t0 = std::chrono::steady_clock::now();
    slow->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    w.reset();
}

TEST(ClipboardWatcher, AChangeRightAfterAPlatformIsInstalledIsRaised) {
    // A host installs its platform after the core has started the watcher, and the first
    // change comes before the watcher has looked at the new platform.
    Events events;
    auto w = clipboard::Watcher::start(events.sink(), std::chrono::milliseconds(300));
    ASSERT_TRUE(w);
    FakePlatform fake(7);
    fake.copied("t", "x");
    ASSERT_TRUE(events.waitFor(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(700)); // nothing more changes
    EXPECT_EQ(events.take(), std::vector<std::string>{R"(clipboard.changed|{"changeCount":8}|clipboard)"});
    w->stop();
}
