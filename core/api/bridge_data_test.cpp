// The data, settings, secrets, notification and tray actions through the C interface, over
// a handle from tovra_open with a fake host callback.
#include "core/tovra.h"

#include "core/api/core.h"
#include "core/base/json.h"
#include "core/base/log.h"

#include "core/api/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace tovra;

using tovra::api::test_support::Sink;
using tovra::api::test_support::take;

namespace {

constexpr std::string_view kNotes =
    R"({"manifest":{"id":"notes","name":"Notes","version":"1.0.0",)"
    R"("permissions":["data:read","data:write","secrets:read","secrets:write","notifications:post"],)"
    R"("collections":{"notes":{"schema":{"title":{"type":"string"},"due":{"type":"number"}}}},)"
    R"("reminders":[{"collection":"notes","at":"due","title":"title"}]},"ui":{"type":"Page"}})";
constexpr std::string_view kOther =
    R"({"manifest":{"id":"other","name":"Other","version":"1.0.0","permissions":["data:read","data:write"],)"
    R"("collections":{"notes":{"schema":{"title":{"type":"string"}}}}},"ui":{"type":"Page"}})";
constexpr std::string_view kCounter =
    R"({"manifest":{"id":"counter","name":"Counter","version":"1.0.0","state":{"n":1}},)"
    R"("ui":{"type":"Tray","props":{"id":"c1"},"label":{"type":"TrayLabel","children":[)"
    R"({"type":"Text","props":{"content":{"op":"state","path":"/state/n"}}}]}}})";
constexpr std::string_view kA =
    R"({"manifest":{"id":"alerts","name":"Alerts","version":"1.0.0","permissions":["notifications:post"]},"ui":{"type":"Page"}})";

char *mallocCopy(std::string_view s) {
    char *p = static_cast<char *>(std::malloc(s.size() + 1));
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    return p;
}

// Records every host verb; answers success, or what `reply` says for a verb.
struct FakeHost {
    std::mutex mu;
    std::vector<std::pair<std::string, std::string>> calls;
    std::string secretsReply = R"({"ok":true,"data":{"value":"v1"}})";

    static char *invoke(void *ctx, const char *verb, const char *params) {
        auto *h = static_cast<FakeHost *>(ctx);
        std::lock_guard lock(h->mu);
        h->calls.emplace_back(verb, params);
        if (std::string_view(verb).starts_with("host.secrets."))
            return mallocCopy(h->secretsReply);
        return mallocCopy(R"({"ok":true,"data":{}})");
    }
    std::vector<std::pair<std::string, std::string>> take(std::string_view prefix = "") {
        std::lock_guard lock(mu);
        std::vector<std::pair<std::string, std::string>> out, rest;
        for (auto &c : calls)
            (c.first.starts_with(prefix) ? out : rest).push_back(c);
        calls.clear();
        return out;
    }
};

struct Handle {
    std::string dir;
    void *h = nullptr;
    FakeHost host;

    explicit Handle(bool withHost = true) {
        char tmpl[] = "/tmp/tovra-bridge-data-XXXXXX";
        dir = mkdtemp(tmpl);
        h = tovra_open(dir.c_str());
        EXPECT_NE(h, nullptr);
        auto *core = static_cast<api::Core *>(h);
        for (std::string_view pkg : {kNotes, kOther, kCounter, kA}) {
            Arena a;
            auto v = json::parse(a, pkg).value();
            EXPECT_TRUE(core->provider->putTovra(v.findObject("manifest")->stringOr("id", ""), pkg, 1));
        }
        if (withHost)
            tovra_set_host_invoke(h, &host, FakeHost::invoke);
    }
    ~Handle() {
        tovra_close(h);
        std::filesystem::remove_all(dir);
    }
    std::string bridge(std::string_view app, std::string_view request, uint64_t window = 0) {
        return take(tovra_bridge_dispatch_session(h, window, std::string(app).c_str(), std::string(request).c_str()));
    }
    std::string inproc(std::string_view request) { return take(tovra_dispatch_inproc(h, request.data(), request.size())); }
    json::Value parsed(Arena &a, std::string_view app, std::string_view request, uint64_t window = 0) {
        return json::parse(a, bridge(app, request, window)).value();
    }
};

// P12 and P13 through the C interface: an own write invalidates at once, once per
// subscriber, and not another tovra's window; a write from outside (the visibility verb's
// background row) arrives later from the loop with the external hint.
TEST(BridgeDataTest, SubscriptionsHearOwnAndOutsideWrites) {
    Handle t;
    Sink mine, theirs;
    uint64_t w = tovra_window_attach(t.h, "notes", Sink::call, &mine, nullptr);
    uint64_t wo = tovra_window_attach(t.h, "other", Sink::call, &theirs, nullptr);
    ASSERT_NE(w, 0u);
    Arena a;
    json::Value sub = t.parsed(a, "notes", R"({"id":"p12","action":"data.subscribe","params":{"collection":"notes"}})", w);
    ASSERT_TRUE(sub.trueAt("ok")) << json::toString(sub);
    std::string id(sub.findObject("data")->stringOr("subscription_id", ""));
    EXPECT_EQ(json::toString(*sub.findObject("data")->find("snapshot")), R"({"items":[],"total":0,"has_more":false})");
    ASSERT_TRUE(t.parsed(a, "other", R"({"id":"s","action":"data.subscribe","params":{"collection":"notes"}})", wo).trueAt("ok"));
    mine.take();
    theirs.take();

    t.bridge("notes", R"({"id":"c","action":"data.create","params":{"collection":"notes","data":{"title":"a"}}})");
    EXPECT_EQ(mine.take(), std::vector<std::string>{R"({"type":"event","kind":"invalidate","subscription_id":")" + id +
                                                    R"(","hint":{"kind":"full"}})"});
    EXPECT_TRUE(theirs.take().empty());
    EXPECT_EQ(t.inproc(R"({"id":"p13","action":"window.set_visibility","params":{"app_id":"notes","visible":true}})"),
              R"({"id":"p13","ok":true,"data":{"visible":true}})");
    EXPECT_TRUE(mine.waitFor(R"("hint":{"kind":"full","origin":"external"})"));
    // A write from outside names no tovra: every subscription hears of it.
    EXPECT_TRUE(theirs.waitFor(R"("origin":"external")"));
    tovra_window_detach(t.h, w);
    tovra_window_detach(t.h, wo);
}

// A tray tovra's state write sends one host.tray.upsert whose label reflects the new
// state; the same write again sends none.
TEST(BridgeDataTest, TrayLabelFollowsTheState) {
    Handle t;
    EXPECT_NE(t.bridge("counter", R"({"id":"l","action":"runtime.launch_app"})").find(R"("ok":true)"), std::string::npos);
    auto first = t.host.take("host.tray.");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].second, R"({"app_id":"counter","tray_id":"c1","title":"Counter","menu":[],"label_ir":[{"t":"text","s":"1"}]})");
    t.bridge("counter", R"({"id":"s","action":"setState","params":{"statePath":"/state/n","value":2}})");
    auto sent = t.host.take("host.tray.");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "host.tray.upsert");
    EXPECT_EQ(sent[0].second, R"({"app_id":"counter","tray_id":"c1","title":"Counter","menu":[],"label_ir":[{"t":"text","s":"2"}]})");
    t.bridge("counter", R"({"id":"s","action":"setState","params":{"statePath":"/state/n","value":2}})");
    EXPECT_TRUE(t.host.take("host.tray.").empty());
}

// A record whose reminder lies one hour ahead posts one notification "rem.0.<id>";
// deleting the record cancels it.
TEST(BridgeDataTest, ReminderOfARecordThroughTheHost) {
    unsetenv("TOVRA_TEST_NOTIFY");
    Handle t;
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::string due = std::to_string(now + 3600000);
    Arena a;
    json::Value r = t.parsed(a, "notes", R"({"id":"c","action":"data.create","params":{"collection":"notes","data":{"title":"Call","due":)" + due + "}}}");
    std::string id(r.findObject("data")->stringOr("id", ""));
    auto posted = t.host.take("host.notification.");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].first, "host.notification.post");
    EXPECT_EQ(posted[0].second, R"({"app_id":"notes","title":"Call","body":"","id":"rem.0.)" + id + R"(","at_ms":)" + due + "}");
    t.bridge("notes", R"({"id":"d","action":"data.delete","params":{"collection":"notes","id":")" + id + R"("}})");
    auto cancelled = t.host.take("host.notification.");
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(cancelled[0].first, "host.notification.cancel");
    EXPECT_EQ(cancelled[0].second, R"({"app_id":"notes","id":"rem.0.)" + id + R"("})");
}

// Secrets reach the host and come back; a value is never written to the log, even when
// the host's failure echoes it.
TEST(BridgeDataTest, SecretsThroughTheHostStayOutOfTheLog) {
    Handle t;
    EXPECT_EQ(t.bridge("notes", R"({"id":"s","action":"secrets.set","params":{"key":"token","value":"hunter2-secret"}})"),
              R"({"id":"s","ok":true,"data":{"ok":true}})");
    auto calls = t.host.take("host.secrets.");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].second, R"({"app_id":"notes","key":"token","value":"hunter2-secret"})");
    EXPECT_EQ(t.bridge("notes", R"({"id":"g","action":"secrets.get","params":{"key":"token"}})"),
              R"({"id":"g","ok":true,"data":{"value":"v1"}})");

    t.host.secretsReply = R"({"ok":false,"error":{"code":"INTERNAL","message":"keyring refused hunter2-secret"}})";
    EXPECT_EQ(t.bridge("notes", R"({"id":"s","action":"secrets.set","params":{"key":"token","value":"hunter2-secret"}})"),
              R"({"id":"s","ok":false,"error":{"code":"INTERNAL","message":"Internal"}})");
    for (const log::Entry &e : log::tail(0, 2048))
        EXPECT_EQ(e.msg.find("hunter2"), std::string::npos) << e.msg;
}

// Probe 17: with TOVRA_TEST_NOTIFY the notifications stay in the handle's memory.
TEST(BridgeDataTest, TestNotifyKeepsNotificationsInMemory) {
    setenv("TOVRA_TEST_NOTIFY", "1", 1);
    Handle t;
    unsetenv("TOVRA_TEST_NOTIFY");
    EXPECT_EQ(t.bridge("alerts", R"({"id":"n","action":"notifications.schedule","params":{"title":"T","id":"n1","at_ms":1}})"),
              R"({"id":"n","ok":true,"data":{"id":"n1"}})");
    EXPECT_EQ(t.bridge("alerts", R"({"id":"l","action":"notifications.list"})"), R"({"id":"l","ok":true,"data":{"ids":["n1"]}})");
    EXPECT_TRUE(t.host.take("host.notification.").empty());
}

// Writers, writes from outside and windows that subscribe and detach, all at once: every
// write is answered, and no sink hears anything once its detach has returned.
TEST(BridgeDataTest, ConcurrentWritesSubscriptionsAndDetaches) {
    Handle t;
    struct Guarded {
        std::atomic<bool> detached{true};
        std::atomic<int> late{0}, heard{0};
        static void call(void *ctx, const char *ev) {
            auto *g = static_cast<Guarded *>(ctx);
            if (g->detached.load())
                g->late.fetch_add(1);
            if (std::strstr(ev, "invalidate"))
                g->heard.fetch_add(1);
        }
    };
    std::vector<Guarded> sinks(3);
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&, i] {
            std::string role = "r" + std::to_string(i);
            for (int n = 0; n < 20; ++n) {
                sinks[i].detached = false;
                uint64_t w = tovra_window_attach(t.h, "notes", Guarded::call, &sinks[i], role.c_str());
                t.bridge("notes", R"({"id":"s","action":"data.subscribe","params":{"collection":"notes"}})", w);
                tovra_window_detach(t.h, w);
                sinks[i].detached = true;
            }
        });
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] {
            for (int n = 0; n < 30; ++n)
                answered += t.bridge("notes", R"({"id":"c","action":"data.create","params":{"collection":"notes","data":{"n":1}}})")
                                .find(R"("ok":true)") != std::string::npos;
        });
    threads.emplace_back([&] {
        for (int n = 0; n < 30; ++n)
            t.inproc(R"({"id":"v","action":"window.set_visibility","params":{"app_id":"notes","visible":true}})");
    });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(answered.load(), 90);
    for (auto &g : sinks)
        EXPECT_EQ(g.late.load(), 0);
}

// Probes 7, 10, 11, 12, 15 and 16 of the socket verbs.
TEST(BridgeDataTest, SocketVerbProbes) {
    Handle bare(false);
    EXPECT_EQ(bare.inproc(R"({"id":"r","action":"tovra.resolve_renderer","params":{"app_id":"nope"}})"),
              R"({"id":"r","ok":false,"error":{"code":"NOT_FOUND_TOVRA","message":"resolve_renderer: app not installed or no renderer"}})");
    EXPECT_EQ(bare.inproc(R"({"id":"w","action":"window.close","params":{"app_id":"x"}})"),
              R"({"id":"w","ok":false,"error":{"code":"NO_CALLBACK","message":"no host-invoke callback"}})");
    EXPECT_EQ(bare.inproc(R"({"id":"v","action":"window.set_visibility","params":{"visible":true}})"),
              R"({"id":"v","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing params.app_id"}})");
    EXPECT_EQ(bare.inproc(R"({"id":"v","action":"window.set_visibility","params":{"app_id":"a","visible":true}})"),
              R"({"id":"v","ok":true,"data":{"visible":true}})");

    struct Closing {
        static char *ok(void *ctx, const char *verb, const char *params) {
            auto *seen = static_cast<std::vector<std::string> *>(ctx);
            seen->push_back(std::string(verb) + " " + params);
            return mallocCopy(R"({"ok":true,"data":{"closed":true}})");
        }
        static char *none(void *, const char *, const char *) { return nullptr; }
    };
    std::vector<std::string> seen;
    tovra_set_host_invoke(bare.h, &seen, Closing::ok);
    EXPECT_EQ(bare.inproc(R"({"id":"w","action":"window.close","params":{"app_id":"x"}})"),
              R"({"id":"w","ok":true,"data":{"closed":true}})");
    EXPECT_EQ(seen, std::vector<std::string>{R"(host.window.close {"app_id":"x"})"});
    tovra_set_host_invoke(bare.h, nullptr, Closing::none);
    EXPECT_EQ(bare.inproc(R"({"id":"w","action":"window.close","params":{"app_id":"x"}})"),
              R"({"id":"w","ok":false,"error":{"code":"INTERNAL","message":"host call failed: host.window.close"}})");

    char tmpl[] = "/tmp/tovra-bridge-fresh-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    void *fresh = tovra_open(dir.c_str());
    ASSERT_NE(fresh, nullptr);
    std::string list = R"({"id":"l","action":"tovra.list"})";
    EXPECT_EQ(take(tovra_dispatch_inproc(fresh, list.data(), list.size())), R"({"id":"l","ok":true,"data":[]})");
    EXPECT_EQ(take(tovra_list_tovras(fresh)), "[]");
    tovra_close(fresh);
    std::filesystem::remove_all(dir);
}

} // namespace
