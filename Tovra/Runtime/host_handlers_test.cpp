#include "Tovra/Runtime/host_handlers.h"
#include "Tovra/Runtime/supervisor.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tovra::host {
namespace {

std::string invoke(const char *verb, const char *params, HostInvokeScope *scope) {
    char *reply = localHostInvoke(scope, verb, params);
    if (reply == nullptr)
        return "<null>";
    std::string out(reply);
    std::free(reply);
    return out;
}

TEST(LocalHostInvoke, AnswersEveryCallWithOneReplyObject) {
    RuntimeSupervisor sup;
    HostInvokeScope scope{"remote:t.sock", &sup};
    EXPECT_EQ(invoke(nullptr, "{}", &scope), "<null>");
    struct Case {
        const char *verb;
        const char *params;
        const char *reply;
    } cases[] = {
        {"host.Notification.post", "{}",
         R"({"ok":false,"error":{"code":"UNKNOWN_VERB","message":"unknown verb: host.Notification.post"}})"},
        {"host.notification.post ", "{}",
         R"({"ok":false,"error":{"code":"UNKNOWN_VERB","message":"unknown verb: host.notification.post "}})"},
        {"host.scheduler.rearm", "[1]", R"({"ok":true,"data":null})"},
        {"host.scheduler.rearm", "not json", R"({"ok":true,"data":null})"},
        {"host.scheduler.rearm", nullptr, R"({"ok":true,"data":null})"},
        {"host.daemon.spawn", R"({"data_dir":5,"socket":"/tmp/x.sock"})",
         R"({"ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing required param"}})"},
        {"host.daemon.spawn", "not json",
         R"({"ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing required param"}})"},
        {"host.daemon.stop", R"({"pid":0})",
         R"({"ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing required param"}})"},
        {"host.daemon.stop", R"({})",
         R"({"ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing required param"}})"},
        {"host.daemon.stop", R"({"pid":"77"})", R"({"ok":true,"data":{"stopped":true}})"},
        {"host.window.open", R"({"app_id":"demo"})",
         R"({"ok":false,"error":{"code":"INTERNAL","message":"not available: host.window.open"}})"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(invoke(c.verb, c.params, &scope), c.reply) << c.verb << " " << (c.params ? c.params : "NULL");
}

} // namespace
} // namespace tovra::host
