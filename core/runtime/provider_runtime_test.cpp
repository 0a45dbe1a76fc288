// The runtime over the real storage provider: packages load through the provider's
// package rows and settings seed the app state.
#include "core/runtime/runtime.h"
#include "core/runtime/test_support.h"
#include "core/storage/provider.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tovra::runtime {
namespace {

struct ProviderFixture {
    std::string dir;
    std::unique_ptr<storage::Provider> provider;
    std::unique_ptr<Runtime> rt;
    ProviderFixture() {
        char tmpl[] = "/tmp/tovra-runtime-provider-XXXXXX";
        dir = mkdtemp(tmpl);
        provider = storage::Provider::open(dir + "/tovra.sqlite3").value();
        RuntimeOptions o;
        o.storage = provider.get();
        o.settings = &provider->settings();
        o.hooks.loadPackage = [p = provider.get()](std::string_view id) { return p->getTovraPackage(id); };
        rt = std::make_unique<Runtime>(std::move(o));
    }
    ~ProviderFixture() {
        rt.reset();
        provider.reset();
        std::filesystem::remove_all(dir);
    }
};

TEST(ProviderRuntimeTest, LaunchesStoredPackagesWithTheirSettings) {
    ProviderFixture f;
    ASSERT_TRUE(f.provider->putTovra("demo", testing::readTestdata("demo.json"), 1));
    ASSERT_TRUE(f.provider->settingsSet("demo", "site", R"("example.org")"));
    uint64_t w = f.rt->attachWindow("demo", "", nullptr, nullptr).value();
    EXPECT_NE(f.rt->snapshotWindow(w, false)->find(R"("settings":{"site":"example.org"})"), std::string::npos);
    EXPECT_EQ(f.rt->launchApp("nope").error(), Error::NotFoundTovra);

    Arena a;
    auto jobs = f.rt->handleBridgeRequest(a, 0, "demo", R"({"id":"s","action":"scheduler.list"})");
    EXPECT_EQ(*jobs, R"({"id":"s","ok":true,"data":{"jobs":[]}})");

    // Uninstalling removes stored data only; the loaded tovra and its window stay.
    ASSERT_TRUE(f.provider->deleteTovra("demo"));
    EXPECT_TRUE(f.rt->isLoaded("demo"));
    EXPECT_TRUE(f.rt->snapshotWindow(w, false).has_value());
}

// Queries through the two actions that take one, over the real store: null compares as
// SQL's IS and IS NOT, a declared name is the JSON path "$." + name (a.b reaches into a, a name
// that is no path is refused), and an $in element
// that is no single value is refused before the store sees it.
TEST(ProviderRuntimeTest, QueryEdgeCasesThroughListAndSubscribe) {
    ProviderFixture f;
    ASSERT_TRUE(f.provider->putTovra(
        "q",
        R"({"manifest":{"id":"q","permissions":["data:read"],"collections":{"items":{"schema":)"
        R"({"n":{"type":"number"},"a.b":{"type":"string"},"x[0]":{"type":"string"},"\"q":{"type":"string"}}}}},)"
        R"("ui":{"type":"Page"}})",
        1));
    for (std::string_view data : {R"({"label":"one","n":1,"a.b":"dot","x[0]":"idx","\"q":"quote"})",
                                  R"({"label":"null","n":null})", R"({"label":"absent"})",
                                  R"({"label":"two","n":2,"a":{"b":"dot"},"x":["idx"]})"})
        ASSERT_TRUE(f.provider->create("q", "items", data));
    uint64_t w = f.rt->attachWindow("q", "", nullptr, nullptr).value();

    struct Case {
        std::string where, orderBy;
        std::string want; // labels in order, or an error code
    } cases[] = {
        {R"({"n":null})", "", "null absent"},
        {R"({"n":{"$eq":null}})", "", "null absent"},
        {R"({"n":{"$ne":null}})", "", "one two"},
        {R"({"n":{"$ne":1}})", "", "two"},
        {R"({"a.b":"dot"})", "", "two"},
        {R"({"x[0]":"idx"})", "", "two"},
        {R"({"\"q":"quote"})", "", "VALIDATION_QUERY"},
        {R"({"\"q":{"$ne":null}})", "", "VALIDATION_QUERY"},
        {R"({"a.b":null})", "", "one null absent"},
        {R"({"n":{"$ne":null}})", R"([{"field":"a.b","direction":"desc"}])", "two one"},
        {R"({"n":{"$ne":null}})", R"([{"field":"\"q"}])", "VALIDATION_QUERY"},
        {R"({"n":{"$ne":null}})", R"([{"field":"x[0]"}])", "one two"},
        {R"({"n":{"$in":[1,2]}})", "", "one two"},
        {R"({"n":{"$in":[[1]]}})", "", "VALIDATION_QUERY"},
        {R"({"n":{"$in":[1,{"a":1}]}})", "", "VALIDATION_QUERY"},
    };
    for (std::string_view action : {"data.list", "data.subscribe"}) {
        for (const Case &c : cases) {
            std::string query = R"({"where":)" + c.where + (c.orderBy.empty() ? "" : R"(,"orderBy":)" + c.orderBy) + "}";
            SCOPED_TRACE(std::string(action) + " " + query);
            std::string request = R"({"id":"l","action":")" + std::string(action) +
                                  R"(","params":{"collection":"items","query":)" + query + "}}";
            Arena a;
            auto reply = json::parse(a, *f.rt->handleBridgeRequest(a, w, "q", request)).value();
            std::string got;
            if (const json::Value *data = reply.findObject("data")) {
                const json::Value *list = action == "data.list" ? data : data->findObject("snapshot");
                ASSERT_NE(list, nullptr);
                for (const json::Value &item : *list->find("items"))
                    got += (got.empty() ? "" : " ") + std::string(item.findObject("data")->stringOr("label", "?"));
            } else {
                got = reply.findObject("error")->stringOr("code", "?");
            }
            EXPECT_EQ(got, c.want);
        }
    }
}

// Data that nests deeper than a reply can carry around it is refused at every write, so a
// collection stays listable and watchable; the bound counts a reply's envelope.
TEST(ProviderRuntimeTest, DataDeeperThanARepliesCarryIsRefused) {
    ProviderFixture f;
    ASSERT_TRUE(f.provider->putTovra(
        "d", R"({"manifest":{"id":"d","permissions":["data:read","data:write"],"collections":{"items":{"schema":{}}}},)"
             R"("ui":{"type":"Page"}})",
        1));
    uint64_t w = f.rt->attachWindow("d", "", nullptr, nullptr).value();
    auto nested = [](int levels) {
        std::string v = "1";
        for (int i = 0; i < levels; ++i)
            v = i % 2 ? R"({"k":)" + v + "}" : "[" + v + "]";
        return v;
    };
    auto call = [&](std::string_view action, const std::string &params) {
        Arena a;
        std::string request = R"({"id":"r","action":")" + std::string(action) + R"(","params":)" + params + "}";
        return *f.rt->handleBridgeRequest(a, w, "d", request);
    };
    const std::string refused = R"({"id":"r","ok":false,"error":{"code":"VALIDATION_RECORD","message":)"
                                R"x("data nests deeper than 122 levels (a reply carries 127 with its envelope)"}})x";
    std::string made = call("data.create", R"({"collection":"items","data":{"k":)" + nested(121) + "}}");
    ASSERT_NE(made.find(R"("ok":true)"), std::string::npos) << made.substr(0, 200);
    Arena a;
    std::string id(json::parse(a, made, {.maxDepth = 512})->findObject("data")->stringOr("id", ""));
    struct Case {
        std::string_view action;
        std::string params;
    } cases[] = {
        {"data.create", R"({"collection":"items","data":{"k":)" + nested(122) + "}}"},
        {"data.upsert", R"({"collection":"items","by_field":"k","data":{"k":)" + nested(122) + "}}"},
        {"data.update", R"({"collection":"items","id":")" + id + R"(","patch":{"k":)" + nested(122) + "}}"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(call(c.action, c.params), refused) << c.action;
    EXPECT_NE(call("data.update", R"({"collection":"items","id":")" + id + R"(","patch":{"k":)" + nested(121) + "}}")
                  .find(R"("ok":true)"),
              std::string::npos);
    for (std::string_view action : {"data.list", "data.subscribe"}) {
        std::string reply = call(action, R"({"collection":"items"})");
        EXPECT_NE(reply.find(R"("ok":true)"), std::string::npos) << action;
        EXPECT_TRUE(json::parse(a, reply, {.maxDepth = 127})) << action << " is too deep for a socket peer";
    }
}

// The provider lists every tovra's jobs; the bridge shows a tovra only its own.
TEST(ProviderRuntimeTest, SchedulerListThroughTheBridgeIsTheCallersOwn) {
    ProviderFixture f;
    ASSERT_TRUE(f.provider->putTovra("a", R"({"manifest":{"id":"a","jobs":[{"id":"j1","run":"tick","every":60000}]}})", 1));
    ASSERT_TRUE(f.provider->putTovra("b", R"({"manifest":{"id":"b","jobs":[{"id":"j2","run":"tick","every":"5m"}]}})", 1));
    ASSERT_NE(f.provider->schedulerList()->find("j2"), std::string::npos);
    Arena arena;
    auto reply = json::parse(arena, *f.rt->handleBridgeRequest(arena, 0, "a", R"({"id":"s","action":"scheduler.list"})")).value();
    const json::Value &jobs = *reply.findObject("data")->find("jobs");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].stringOr("app_id", ""), "a");
}

} // namespace
} // namespace tovra::runtime
