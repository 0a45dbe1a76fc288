// scripts.bg_simulate over a real handle: stored packages, the loop and the data actions.
#include "core/tovra.h"

#include "core/api/core.h"
#include "core/base/json.h"
#include "core/scripts/test_package.h"

#include "core/api/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

using namespace tovra;
using tovra::api::test_support::take;

namespace {

constexpr std::string_view kModule = R"JS(
export async function tick(args, ctx) {
  tovra.data.create('sim', 'notes', { title: 'from job' });
  const listed = ctx.dispatch('data.list', { collection: 'notes' });
  ctx.dispatch('app.notify', { title: 'hi' });
  try { tovra.secrets.get('sim', 'k'); } catch (e) {}
  return { count: listed.items.length, now: Date.now(), fresh: new Date().getTime(), old: new Date(2020, 0, 1).getFullYear(), str: typeof Date() };
}
export function quiet() {}
export function boom(args, ctx) { ctx.dispatch('data.list', { collection: 'notes' }); tovra.bridge('sim', 'data.list', { collection: 'notes' }); throw new Error('after two'); }
)JS";

std::string simPackage(bool withJobs) {
    std::string p = R"({"manifest":{"id":"sim","name":"Sim","version":"1.0.0","permissions":["data:read","data:write","secrets:read","notifications:post"],)"
                    R"("collections":{"notes":{"schema":{"title":{"type":"string"}}}},)";
    if (withJobs)
        p += R"("jobs":[{"id":"j","run":"quiet","every":"1h"}],)";
    p += R"("scripts":{"js":)";
    json::appendQuoted(p, kModule);
    return p + R"(}},"ui":{"type":"Page"}})";
}

char *mallocCopy(std::string_view s) {
    char *p = static_cast<char *>(std::malloc(s.size() + 1));
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    return p;
}

struct Host {
    std::mutex mu;
    std::vector<std::string> verbs;
    static char *invoke(void *ctx, const char *verb, const char *) {
        auto *h = static_cast<Host *>(ctx);
        std::lock_guard lock(h->mu);
        h->verbs.emplace_back(verb);
        return mallocCopy(R"({"ok":true,"data":{"value":null}})");
    }
};

struct Handle {
    std::string dir;
    void *h = nullptr;
    Host host;
    Handle() {
        dir = api::test_support::tempDir("tovra-bg-sim");
        h = tovra_open(dir.c_str());
        EXPECT_NE(h, nullptr);
        auto *core = static_cast<api::Core *>(h);
        EXPECT_TRUE(core->provider->putTovra("sim", simPackage(true), 1));
        EXPECT_TRUE(core->provider->putTovra("bare", tovra::scripts::testing::packageWithModule("bare", ""), 1));
        EXPECT_TRUE(core->provider->putTovra("nojobs", R"({"manifest":{"id":"nojobs","version":"1.0.0","name":"N","scripts":{"js":"export function f() {}"}},"ui":{"type":"Page"}})", 1));
        tovra_set_host_invoke(h, &host, Host::invoke);
    }
    ~Handle() {
        tovra_close(h);
        std::filesystem::remove_all(dir);
    }
    std::string send(std::string_view params) {
        std::string r = R"({"id":"b","action":"scripts.bg_simulate","params":)" + std::string(params) + "}";
        return take(tovra_dispatch_inproc(h, r.data(), r.size()));
    }
    size_t noteCount() {
        std::string r = take(tovra_bridge_dispatch_session(
            h, 0, "sim", R"({"id":"l","action":"data.list","params":{"collection":"notes"}})"));
        Arena a;
        auto v = json::parse(a, r);
        const json::Value *data = v && v->isObject() ? v->findObject("data") : nullptr;
        const json::Value *items = data ? data->find("items") : nullptr;
        return items ? items->size() : 999;
    }
};

std::string error(std::string_view code, std::string_view message) {
    return R"({"id":"b","ok":false,"error":{"code":")" + std::string(code) + R"(","message":")" + std::string(message) +
           "\"}}";
}

TEST(BgSimulateTest, FixtureCaptureAndClock) {
    Handle t;
    std::string reply = t.send(
        R"({"app_id":"sim","handler":"tick","fixture":{"now":"2024-05-06T07:08:09Z","collections":{"notes":[{"data":{"title":"a"}},{"title":"b"},7]}}})");
    Arena a;
    auto v = json::parse(a, reply);
    ASSERT_TRUE(v && v->trueAt("ok")) << reply;
    const json::Value *data = v->findObject("data");
    const json::Value *result = data->findObject("result");
    EXPECT_EQ(json::toString(*result),
              R"({"count":3,"now":1714979289000,"fresh":1714979289000,"old":2020,"str":"string"})");
    EXPECT_EQ(json::toString(*data->find("captured_actions")), R"(["data.create","data.list","app.notify"])");
    const json::Value &notify = (*data->find("captured"))[2];
    EXPECT_EQ(json::toString(notify), R"({"app_id":"sim","action":"app.notify","params":{"title":"hi"},"ok":true,"data":{}})");
    {
        std::lock_guard lock(t.host.mu);
        for (const std::string &verb : t.host.verbs)
            EXPECT_EQ(verb.find("notification"), std::string::npos) << verb;
    }
    // The records are real; a later run without reset keeps them, one with reset wipes them.
    EXPECT_EQ(t.noteCount(), 3u);
    EXPECT_TRUE(t.send(R"({"app_id":"sim","handler":"quiet"})").starts_with(R"({"id":"b","ok":true,"data":{"result":null,"captured":[])"));
    EXPECT_EQ(t.noteCount(), 3u);
    EXPECT_TRUE(t.send(R"({"app_id":"sim","fixture":{"reset":"yes"}})").find(R"("ok":true)") != std::string::npos);
    EXPECT_EQ(t.noteCount(), 3u);
    EXPECT_TRUE(t.send(R"({"app_id":"sim","fixture":{"reset":true}})").find(R"("ok":true)") != std::string::npos);
    EXPECT_EQ(t.noteCount(), 0u);
    // A date the parser refuses leaves the clock alone.
    std::string free = t.send(R"({"app_id":"sim","handler":"tick","fixture":{"now":"not a date"}})");
    EXPECT_EQ(free.find("1714979289000"), std::string::npos) << free;
}

TEST(BgSimulateTest, FailuresAndDefaults) {
    Handle t;
    std::string thrown = t.send(R"({"app_id":"sim","handler":"boom"})");
    EXPECT_TRUE(thrown.starts_with(R"({"id":"b","ok":false,"error":{"code":"BG_THROW","message":"Error: after two)") ||
                thrown.starts_with(R"({"id":"b","ok":false,"error":{"code":"BG_THROW","message":"boom@)"))
        << thrown;
    Arena a;
    auto v = json::parse(a, thrown);
    ASSERT_TRUE(v) << thrown;
    EXPECT_EQ(v->findObject("data")->find("captured")->size(), 2u);
    std::string missing = t.send(R"({"app_id":"sim","handler":"nope"})");
    EXPECT_TRUE(missing.find(R"("code":"BG_THROW")") != std::string::npos && missing.find(R"("captured":[])") != std::string::npos)
        << missing;
    struct Case {
        std::string_view params;
        std::string want;
    } cases[] = {
        {"{}", error("VALIDATION_MANIFEST", "missing params.app_id")},
        {R"({"app_id":""})", error("VALIDATION_MANIFEST", "missing params.app_id")},
        {R"({"app_id":"ghost"})", error("NOT_FOUND", "tovra not found")},
        {R"({"app_id":"bare"})", error("NO_SCRIPTS", "manifest.scripts.js not present")},
        {R"({"app_id":"nojobs"})", error("NO_HANDLER", "no params.handler and no manifest.jobs[0].handler")},
        // The first job's run is the default handler.
        {R"({"app_id":"sim"})", R"({"id":"b","ok":true,"data":{"result":null,"captured":[],"captured_actions":[]}})"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(t.send(c.params), c.want) << c.params;
}

} // namespace
