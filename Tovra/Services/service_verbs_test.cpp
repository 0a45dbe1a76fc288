#include "Tovra/Runtime/main_queue.h"
#include "Tovra/Runtime/main_thread.h"
#include "Tovra/Runtime/notification_center.h"
#include "Tovra/Runtime/supervisor.h"
#include "Tovra/Runtime/test_session.h"
#include "Tovra/Runtime/test_support.h"
#include "Tovra/Services/notifications.h"
#include "Tovra/Services/secrets.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>
#include <thread>

namespace tovra::host {
namespace {

using testing::LogCapture;

std::string call(const std::string &verb, const char *params) {
    RuntimeSupervisor sup;
    return HostHandlers::answer(verb, params, "default", sup);
}

constexpr const char *kMissing =
    R"({"ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing required param"}})";

class ServiceVerbs : public ::testing::Test {
protected:
    void SetUp() override {
        TovraNotifications::Config c;
        c.service = service_;
        c.nowMs = [] { return int64_t(1'800'000'000'000); };
        TovraNotifications::installShared(std::make_shared<TovraNotifications>(c));
    }
    void TearDown() override { TovraNotifications::installShared(nullptr); }
    std::shared_ptr<MemoryNotificationService> service_ = std::make_shared<MemoryNotificationService>();
    LogCapture log_;
};

TEST_F(ServiceVerbs, NotificationParamsFollowTheDispatchersRules) {
    EXPECT_EQ(call("host.notification.post", R"({"app_id":"a"})"), kMissing);
    EXPECT_EQ(call("host.notification.post", R"({"app_id":7,"title":"t"})"), kMissing);
    EXPECT_EQ(call("host.notification.post", "[1]"), kMissing);
    // "body" absent is empty; "at_ms" as text is no time (shown now); an action without a title
    // is dropped, the other kept.
    EXPECT_EQ(call("host.notification.post",
                   R"({"app_id":"a","title":"t","at_ms":"1900000000000","id":"n1",)"
                   R"("actions":[{"id":"x"},{"id":"y","title":"Y","url":5}]})"),
              R"({"ok":true,"data":{}})");
    ASSERT_EQ(service_->shown().size(), 1u);
    EXPECT_EQ(service_->shown()[0].body, "");
    ASSERT_EQ(service_->shown()[0].actions.size(), 2u);
    EXPECT_EQ(service_->shown()[0].actions[1].first, "y");
    EXPECT_TRUE(log_.has("id=a.n1 atMs=nil repeat=- immediate"));
    // A single object in place of the list schedules without actions.
    call("host.notification.post", R"({"app_id":"a","title":"t2","actions":{"id":"x","title":"X"}})");
    ASSERT_EQ(service_->shown().size(), 2u);
    EXPECT_EQ(service_->shown()[1].actions.size(), 1u);

    EXPECT_EQ(call("host.notification.post", R"({"app_id":"a","title":"t","id":"later","at_ms":1800003600000.7})"),
              R"({"ok":true,"data":{}})");
    EXPECT_EQ(call("host.notification.list", R"({"app_id":"a"})"), R"({"ok":true,"data":{"ids":["later"]}})");
    EXPECT_EQ(call("host.notification.cancel", R"({"app_id":"a"})"), kMissing);
    EXPECT_EQ(call("host.notification.cancel", R"({"app_id":"a","id":"later"})"), R"({"ok":true,"data":{}})");
    EXPECT_EQ(call("host.notification.list", R"({"app_id":"a"})"), R"({"ok":true,"data":{"ids":[]}})");
    EXPECT_EQ(call("host.notification.status", "not json"), R"({"ok":true,"data":{"status":"granted"}})");
    EXPECT_EQ(call("host.notification.request_permission", nullptr), R"({"ok":true,"data":{"granted":true}})");
}

TEST_F(ServiceVerbs, NavigatorHandsTheOpenToTheMainThreadWithoutWaiting) {
    // This thread is the main one: an earlier test's main thread has ended, and a new thread
    // could be given its id.
    markMainThread();
    std::vector<std::function<void()>> queued;
    std::vector<std::string> opened;
    NotificationCenter &nc = NotificationCenter::shared();
    setMainPoster([&](std::function<void()> w) { queued.push_back(std::move(w)); });
    uint64_t token = nc.observe(kOpenTovra, [&](const Notification &n) {
        if (auto id = openTovraId(n.userInfoJson))
            opened.push_back(*id);
    });
    // As a core thread calls it.
    std::string reply, refused;
    std::thread([&] {
        reply = call("host.navigator.open", R"({"from_app_id":"a","target_app_id":"com.b\"x","path":"/x"})");
        refused = call("host.navigator.open", R"({"from_app_id":"a"})");
    }).join();
    EXPECT_EQ(reply, R"({"ok":true,"data":{}})");
    EXPECT_EQ(refused, kMissing);
    EXPECT_TRUE(opened.empty()) << "nothing ran before the main loop took it";
    ASSERT_EQ(queued.size(), 1u);
    queued[0]();
    EXPECT_EQ(opened, std::vector<std::string>{"com.b\"x"});
    nc.remove(token);
    setMainPoster(nullptr);
    EXPECT_FALSE(openTovraId("{\"appId\":1}"));
}

// The edge cases of the secrets verbs, against whichever store the process chose.
void secretsEdgeCases(const std::string &app) {
    auto set = [&](const std::string &a, const std::string &k, const std::string &v) {
        std::string p = R"({"app_id":")" + a + R"(","key":")" + k + R"(","value":")" + v + R"("})";
        return call("host.secrets.set", p.c_str());
    };
    auto get = [&](const std::string &a, const std::string &k) {
        std::string p = R"({"app_id":")" + a + R"(","key":")" + k + R"("})";
        return call("host.secrets.get", p.c_str());
    };
    auto list = [&](const std::string &a) {
        std::string p = R"({"app_id":")" + a + R"("})";
        return call("host.secrets.list", p.c_str());
    };
    auto del = [&](const std::string &a, const std::string &k) {
        std::string p = R"({"app_id":")" + a + R"(","key":")" + k + R"("})";
        return call("host.secrets.delete", p.c_str());
    };
    EXPECT_EQ(get(app, "never"), R"({"ok":true,"data":{"value":null}})");
    EXPECT_EQ(del(app, "never"), R"({"ok":true,"data":{"ok":true}})");
    EXPECT_EQ(set(app, "token", "first"), R"({"ok":true,"data":{"ok":true}})");
    EXPECT_EQ(set(app, "token", "second"), R"({"ok":true,"data":{"ok":true}})");
    EXPECT_EQ(get(app, "token"), R"({"ok":true,"data":{"value":"second"}})");
    EXPECT_EQ(set(app, "empty", ""), R"({"ok":true,"data":{"ok":true}})");
    EXPECT_EQ(get(app, "empty"), R"({"ok":true,"data":{"value":""}})");
    EXPECT_EQ(set(app, "a/b", "v"), R"({"ok":true,"data":{"ok":true}})");
    EXPECT_EQ(set(app + "x", "other", "v"), R"({"ok":true,"data":{"ok":true}})");
    EXPECT_EQ(set(app + "/sub", "k", "v"), R"({"ok":true,"data":{"ok":true}})");
    std::string p = R"({"app_id":")" + app + R"(","key":"n","value":5})";
    EXPECT_EQ(call("host.secrets.set", p.c_str()), kMissing);
    EXPECT_EQ(get(app, "n"), R"({"ok":true,"data":{"value":null}})") << "nothing was stored";

    // One item for "token"; "a/b" whole; an id that merely begins with ours is not listed, one
    // that is ours, "/" and more is, as keys beginning with the rest.
    std::string keys = list(app);
    for (const char *k : {R"("token")", R"("empty")", R"("a/b")", R"("sub/k")"})
        EXPECT_NE(keys.find(k), std::string::npos) << k << " in " << keys;
    EXPECT_EQ(keys.find("other"), std::string::npos) << keys;
    EXPECT_EQ(keys.find("token"), keys.rfind("token")) << "the second set replaced the first";

    for (auto [a, k] : {std::pair{app, "token"}, {app, "empty"}, {app, "a/b"}, {app + "x", "other"},
                        {app + "/sub", "k"}})
        EXPECT_EQ(del(a, k), R"({"ok":true,"data":{"ok":true}})");
    EXPECT_EQ(list(app), R"({"ok":true,"data":{"keys":[]}})");
    EXPECT_EQ(call("host.secrets.list", R"({"app_id":1})"), kMissing);
}

TEST_F(ServiceVerbs, SecretsInMemory) {
    ::setenv("TOVRA_TEST_SECRETS", "1", 1); // read once, at the store's first use
    secretsEdgeCases("com.a");
    // No value reaches the log.
    for (const std::string &l : log_.lines())
        EXPECT_EQ(l.find("second"), std::string::npos) << l;
}

// On the throw-away keyring of scripts/test-session.sh (make test runs the tests there), or of
// secrets_keyring_test.sh; never on the user's own keyring.
TEST_F(ServiceVerbs, SecretsInTheKeyring) {
    if (std::getenv("TOVRA_KEYRING_TEST") == nullptr && !testing::testSessionMissing().empty())
        FAIL() << testing::testSessionMissing();
    ::unsetenv("TOVRA_TEST_SECRETS");
    std::string app = "test.keyring." + std::to_string(std::random_device{}());
    secretsEdgeCases(app);
}

// On a bus of its own without a Secret Service, and on one whose gnome-keyring was never
// unlocked (no prompt can show there), every call fails with its code: there is no plain-text
// fallback. Each case in a process of its own, whose session bus is that one.
TEST(SecretsWithoutService, FailWithTheirCodeAndNoPlainTextFallback) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool keyring : {false, true}) {
        SCOPED_TRACE(keyring ? "a keyring never unlocked" : "no Secret Service");
        // The case in the death test's process; what it started is ended, and its directories
        // removed, before that process ends.
        // GLib ends a process whose session bus goes away with SIGTERM: here the bus ends first.
        auto only = [keyring] {
            std::signal(SIGTERM, SIG_IGN);
            ::unsetenv("TOVRA_TEST_SECRETS");
            testing::PrivateBus bus;
            if (bus.address.empty()) {
                std::fprintf(stderr, "dbus-daemon did not start\n");
                return 2;
            }
            ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
            testing::TempDir home;
            std::unique_ptr<testing::Child> daemon;
            if (keyring) {
                std::filesystem::create_directories(home.path + "/run");
                daemon = std::make_unique<testing::Child>(
                    std::vector<std::string>{"gnome-keyring-daemon", "--foreground", "--components=secrets"},
                    std::vector<std::string>{"XDG_DATA_HOME=" + home.path, "XDG_RUNTIME_DIR=" + home.path + "/run",
                                             "HOME=" + home.path});
                if (!bus.owned("org.freedesktop.secrets")) {
                    std::fprintf(stderr, "gnome-keyring-daemon did not take its name\n");
                    return 3;
                }
            }
            auto store = makeLibsecretStore();
            int bad = 0;
            auto r = store->set("a/k", "hush");
            if (r || !r.error().starts_with("keychain add ") || r.error().find("hush") != std::string::npos) {
                std::fprintf(stderr, "set: %s\n", r ? "stored" : r.error().c_str());
                ++bad;
            }
            auto g = store->get("a/k");
            if (g && g->has_value()) {
                std::fprintf(stderr, "get: a value\n");
                ++bad;
            }
            return bad == 0 ? 0 : 1;
        };
        EXPECT_EXIT(_exit(only()), ::testing::ExitedWithCode(0), "");
    }
}

} // namespace
} // namespace tovra::host
