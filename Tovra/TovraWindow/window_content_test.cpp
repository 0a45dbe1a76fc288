#include "Tovra/TovraWindow/window_content.h"

#include "Tovra/Runtime/test_support.h"
#include "Tovra/TovraWindow/window_test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace tovra::host {
namespace {

using testing::WindowFakeClient;

TEST(WindowContent, RendererChoiceTable) {
    using O = std::optional<std::string>;
    struct Case {
        O manifest, override, initial, core;
        const char *want;
        bool asked;
    } cases[] = {
        {O("auto"), {}, {}, O("native"), "native", true},
        {O(""), {}, {}, {}, "web", true},
        {{}, {}, {}, {}, "web", true},
        {O("native"), {}, {}, O("web"), "native", false},
        {O("native"), O("web"), {}, {}, "web", false},
        {{}, {}, O("Native"), {}, "Native", false},
    };
    for (const Case &c : cases) {
        TovraEntry e{.id = "a", .name = "A"};
        e.renderer = c.manifest;
        bool asked = false;
        auto r = chooseRenderer(e, c.override, c.initial, [&] {
            asked = true;
            return c.core;
        });
        EXPECT_EQ(r.value, c.want);
        EXPECT_EQ(asked, c.asked);
    }
    EXPECT_FALSE((RendererChoice{"Native"}).native()); // only "native" exactly
    EXPECT_EQ(currentRendererLabel({}, {}, [] { return std::optional<std::string>("native"); }), "Native");
    EXPECT_EQ(currentRendererLabel({}, {}, [] { return std::nullopt; }), "Web");
}

TEST(WindowContent, PickLogOneLinePerChange) {
    resetPickLog();
    testing::LogCapture log;
    for (const char *v : {"web", "web", "native", "web", "native", "native"})
        notePick("notes", "default", v, std::nullopt, std::string(v), std::nullopt);
    EXPECT_EQ(log.count("pick app=notes scope=default"), 4);
    EXPECT_TRUE(log.has("pick app=notes scope=default resolved=native (manifest=nil override=native initial=nil)"));
    notePick("notes", "remote:a.sock", "native", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(log.count("pick app=notes"), 5);
}

TEST(WindowContent, ResolveRendererReadsTheCoreAnswer) {
    WindowFakeClient c;
    EXPECT_EQ(clientResolveRenderer(c, "a"), std::nullopt); // {"ok":true,"data":{}}
    auto calls = c.callsOf("inproc");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, R"({"id":"rr","action":"tovra.resolve_renderer","params":{"app_id":"a","platform":"macos"}})");
}

TEST(WindowContent, IngestSuccessNeedsOkTrueWithoutABlank) {
    struct IngestClient final : testing::StubClient {
        std::string reply;
        std::string dispatchInproc(const std::string &) override { return reply; }
    };
    for (auto [reply, fails] : {std::pair{R"({"ok":true,"data":{}})", false}, std::pair{R"({"ok": true})", true}}) {
        std::mutex m;
        std::vector<Task> mainTasks;
        setMainQueue([&](Task t) {
            std::lock_guard lock(m);
            mainTasks.push_back(std::move(t));
        });
        auto c = std::make_shared<IngestClient>();
        c->reply = reply;
        std::vector<std::string> failures;
        int reloads = 0;
        auto w = std::make_shared<TovraWindow>(TovraWindow::Platform{
            [&] { ++reloads; }, nullptr, [&](const std::string &a, const std::string &r) { failures.push_back(a + ": " + r); },
            [] { return int64_t(42); }});
        w->client = c;
        w->appId = "notes";
        w->reload();
        EXPECT_TRUE(w->isIngesting);
        w->reload(); // reloads the page, starts no second run
        EXPECT_EQ(reloads, 2);
        for (int i = 0; i < 6000; ++i) {
            {
                std::lock_guard lock(m);
                if (!mainTasks.empty())
                    break;
            }
            // Not holding the lock, so the run's worker can post its answer.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::vector<Task> run;
        {
            std::lock_guard lock(m);
            run.swap(mainTasks);
        }
        ASSERT_EQ(run.size(), 1u);
        run[0]();
        EXPECT_FALSE(w->isIngesting);
        EXPECT_EQ(failures.size(), fails ? 1u : 0u) << reply;
        setMainQueue(nullptr);
    }
    EXPECT_EQ(TovraWindow::ingestRequest("notes", 42), R"({"id":"ingest-42","action":"scheduler.run_app","params":{"app_id":"notes"}})");
}

} // namespace
} // namespace tovra::host
