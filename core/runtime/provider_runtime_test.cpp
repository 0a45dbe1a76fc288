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
