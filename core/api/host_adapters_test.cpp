#include "core/api/host_adapters.h"

#include "core/api/notify_store.h"
#include "core/base/log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace tovra;
using namespace tovra::api;

namespace {

// A host that keeps secrets in memory and records every call.
struct FakeHost {
    std::vector<std::pair<std::string, std::string>> calls;
    std::map<std::string, std::string> secrets;
    const char *override = nullptr; // when set, every call answers this (NULL reply when "")

    static char *invoke(void *ctx, const char *verb, const char *params) {
        auto *self = static_cast<FakeHost *>(ctx);
        self->calls.emplace_back(verb, params);
        if (self->override)
            return self->override[0] ? strdup(self->override) : nullptr;
        Arena a;
        auto p = json::parse(a, params);
        std::string v = verb;
        std::string key = std::string(p->stringOr("app_id", "")) + "/" + std::string(p->stringOr("key", ""));
        std::string reply = R"({"ok":true,"data":{}})";
        if (v == "host.secrets.set")
            self->secrets[key] = std::string(p->stringOr("value", ""));
        else if (v == "host.secrets.get") {
            auto it = self->secrets.find(key);
            std::string value = "null";
            if (it != self->secrets.end()) {
                value.clear();
                json::appendQuoted(value, it->second);
            }
            reply = R"({"ok":true,"data":{"value":)" + value + "}}";
        } else if (v == "host.secrets.list")
            reply = R"({"ok":true,"data":{"keys":["k"]}})";
        else if (v == "host.notification.status")
            reply = R"({"ok":true,"data":{"status":"denied"}})";
        else if (v == "host.notification.request_permission")
            reply = R"({"ok":true,"data":{"granted":true}})";
        return strdup(reply.c_str());
    }
};

struct WithHost {
    Core core;
    FakeHost host;
    WithHost() { core.hostHook.set(&FakeHost::invoke, &host); }
};

} // namespace

TEST(HostAdapters, WithoutAHookEveryAdapterSaysFeatureNotAvailable) {
    Core core;
    EXPECT_EQ(secretsGet(core, "a", "k").error(), Error::FeatureNotAvailable);
    EXPECT_EQ(secretsSet(core, "a", "k", "v").error(), Error::FeatureNotAvailable);
    EXPECT_EQ(secretsList(core, "a").error(), Error::FeatureNotAvailable);
    EXPECT_EQ(notificationList(core, "a").error(), Error::FeatureNotAvailable);
    EXPECT_EQ(menubarSetTitle(core, "a", "t").error(), Error::FeatureNotAvailable);
    EXPECT_EQ(trayRemove(core, "a", "t").error(), Error::FeatureNotAvailable);
}

TEST(HostAdapters, SecretsRoundTripThroughTheHost) {
    WithHost w;
    EXPECT_EQ(*secretsGet(w.core, "app", "token"), "null");
    ASSERT_TRUE(secretsSet(w.core, "app", "token", "s3cr\"t"));
    EXPECT_EQ(w.host.calls.back().first, "host.secrets.set");
    EXPECT_EQ(w.host.calls.back().second, R"({"app_id":"app","key":"token","value":"s3cr\"t"})");
    EXPECT_EQ(*secretsGet(w.core, "app", "token"), R"("s3cr\"t")");
    EXPECT_EQ(*secretsList(w.core, "app"), R"(["k"])");
    ASSERT_TRUE(secretsDelete(w.core, "app", "token"));
    EXPECT_EQ(w.host.calls.back().second, R"({"app_id":"app","key":"token"})");
}

TEST(HostAdapters, FailedOrMissingRepliesAreInternal) {
    WithHost w;
    w.host.override = "";
    EXPECT_EQ(menubarSetTitle(w.core, "a", "t").error(), Error::Internal);
    w.host.override = R"({"ok":false,"error":{"code":"INTERNAL","message":"x"}})";
    EXPECT_EQ(trayRemove(w.core, "a", "t").error(), Error::Internal);
    // A reply without the member gives its documented fallback.
    w.host.override = R"({"ok":true,"data":{}})";
    EXPECT_EQ(*secretsList(w.core, "a"), "[]");
    EXPECT_EQ(*notificationStatus(w.core), "notDetermined");
    EXPECT_FALSE(*notificationRequestPermission(w.core));
}

TEST(HostAdapters, SecretValuesNeverReachTheLog) {
    WithHost w;
    ASSERT_TRUE(secretsSet(w.core, "app", "token", "hunter2-value"));
    ASSERT_TRUE(secretsGet(w.core, "app", "token"));
    // A failing host that echoes the value back.
    w.host.override = R"({"ok":false,"error":{"code":"INTERNAL","message":"cannot store hunter2-value"}})";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(secretsSet(w.core, "app", "token", "hunter2-value"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("host-invoke host.secrets.set failed"), std::string::npos) << err;
    EXPECT_EQ(err.find("hunter2"), std::string::npos) << err;
    for (const log::Entry &e : log::tail(0, log::kRingSlots))
        EXPECT_EQ(e.msg.find("hunter2"), std::string::npos) << e.msg;
}

TEST(HostAdapters, ParamsFollowTheHostsOrderAndLeaveOutWhatWasNotGiven) {
    WithHost w;
    Arena a;
    auto fields = json::parse(a, R"({"actions":[],"title":"T","at_ms":5,"id":"n1"})");
    ASSERT_TRUE(notificationPost(w.core, "app", *fields));
    EXPECT_EQ(w.host.calls.back().first, "host.notification.post");
    EXPECT_EQ(w.host.calls.back().second, R"({"app_id":"app","title":"T","id":"n1","at_ms":5,"actions":[]})");

    auto tray = json::parse(a, R"({"label_ir":{"t":1},"tray_id":"main","title":"x"})");
    ASSERT_TRUE(trayUpsert(w.core, "app", *tray));
    EXPECT_EQ(w.host.calls.back().second, R"({"app_id":"app","tray_id":"main","title":"x","label_ir":{"t":1}})");

    ASSERT_TRUE(navigatorOpen(w.core, "a", "b", "/p", nullptr));
    EXPECT_EQ(w.host.calls.back().second, R"({"from_app_id":"a","target_app_id":"b","path":"/p"})");
}

TEST(HostAdapters, TestNotifyStoreKeepsNotificationsInMemory) {
    WithHost w;
    w.core.notifyStore = std::make_unique<NotifyStore>();
    Arena a;
    ASSERT_TRUE(notificationPost(w.core, "a", *json::parse(a, R"({"id":"n1","title":"one"})")));
    ASSERT_TRUE(notificationPost(w.core, "a", *json::parse(a, R"({"id":"n2"})")));
    ASSERT_TRUE(notificationPost(w.core, "a", *json::parse(a, R"({"id":"n1","title":"again"})"))); // replaces in place
    ASSERT_TRUE(notificationPost(w.core, "b", *json::parse(a, R"({"title":"no id"})")));
    EXPECT_EQ(*notificationList(w.core, "a"), R"(["n1","n2"])");
    std::string b = *notificationList(w.core, "b");
    EXPECT_EQ(b.size(), 2 + 2 + 26u) << b; // one generated identifier
    ASSERT_TRUE(notificationCancel(w.core, "a", "n1"));
    ASSERT_TRUE(notificationCancel(w.core, "a", "unknown"));
    EXPECT_EQ(*notificationList(w.core, "a"), R"(["n2"])");
    EXPECT_EQ(*notificationStatus(w.core), "granted");
    EXPECT_TRUE(*notificationRequestPermission(w.core));
    for (const auto &call : w.host.calls)
        EXPECT_FALSE(call.first.starts_with("host.notification.")) << call.first;
}

TEST(HostAdapters, TestNotifyVariable) {
    struct Case {
        const char *value;
        bool wanted;
    } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
    for (const Case &c : cases) {
        if (c.value)
            setenv("TOVRA_TEST_NOTIFY", c.value, 1);
        else
            unsetenv("TOVRA_TEST_NOTIFY");
        EXPECT_EQ(NotifyStore::wanted(), c.wanted) << (c.value ? c.value : "unset");
    }
    unsetenv("TOVRA_TEST_NOTIFY");
}

TEST(HostVerbs, OneTableOfTwentySixNames) {
    EXPECT_EQ(hostVerbName(HostVerb::NotificationPost), "host.notification.post");
    EXPECT_EQ(hostVerbName(HostVerb::SecretsGet), "host.secrets.get");
    EXPECT_EQ(hostVerbName(HostVerb::SchedulerRearm), "host.scheduler.rearm");
    for (size_t i = 0; i < kHostVerbCount; ++i) {
        auto v = static_cast<HostVerb>(i);
        EXPECT_EQ(hostVerbFromName(hostVerbName(v)), v);
        EXPECT_TRUE(hostVerbName(v).starts_with("host."));
    }
    EXPECT_FALSE(hostVerbFromName("host.nope"));
}
