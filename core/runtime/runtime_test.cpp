#include "core/runtime/runtime.h"
#include "core/runtime/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tovra::runtime {
namespace {

using testing::RecordingSink;
using testing::RuntimeFixture;

json::Value parse(Arena &a, std::string_view text) { return json::parse(a, text).value(); }

TEST(LifecycleTest, LaunchThroughTheLoaderAndQuit) {
    RuntimeFixture f;
    EXPECT_FALSE(f.rt->isLoaded("demo"));
    ASSERT_TRUE(f.rt->launchApp("demo"));
    EXPECT_TRUE(f.rt->isLoaded("demo"));
    EXPECT_EQ(f.rt->launchApp("nope").error(), Error::NotFoundTovra);
    Arena a;
    // The app tree starts from the manifest's state and the locale's strings.
    EXPECT_EQ(json::toString(*f.rt->readAppState(a, "demo", "/state")), R"({"count":0,"items":[]})");
    EXPECT_EQ(json::toString(*f.rt->readAppState(a, "demo", "/t")), R"({"hi":"Hi"})");
    f.rt->quitApp("demo");
    EXPECT_FALSE(f.rt->isLoaded("demo"));
    EXPECT_FALSE(f.rt->readAppState(a, "demo", "/state"));
}

TEST(LifecycleTest, StoredSettingsSeedTheAppTreeButSecretsDoNot) {
    RuntimeFixture f;
    f.storage.settingsRows["demo/site"] = R"("example.org")";
    f.storage.settingsRows["demo/token"] = R"("s3cret")";
    ASSERT_TRUE(f.rt->launchApp("demo"));
    Arena a;
    EXPECT_EQ(json::toString(*f.rt->readAppState(a, "demo", "/settings")), R"({"site":"example.org"})");
}

TEST(LifecycleTest, LoaderFailuresAndBadPackages) {
    RuntimeFixture f([](Hooks &h) {
        h.loadPackage = [](std::string_view id) -> Result<std::optional<std::string>> {
            if (id == "broken")
                return fail(Error::StepFailed);
            if (id == "notjson")
                return std::optional<std::string>("{nope");
            if (id == "noid")
                return std::optional<std::string>(R"({"manifest":{}})");
            if (id == "big")
                return std::optional<std::string>(std::string(262145, ' '));
            return std::optional<std::string>();
        };
    });
    EXPECT_EQ(f.rt->launchApp("broken").error(), Error::Internal);
    EXPECT_EQ(f.rt->launchApp("notjson").error(), Error::ValidationManifest);
    EXPECT_EQ(f.rt->launchApp("noid").error(), Error::ValidationManifest);
    EXPECT_EQ(f.rt->launchApp("big").error(), Error::ResourceTooLarge);
    EXPECT_EQ(f.rt->launchApp("missing").error(), Error::NotFoundTovra);
    Runtime bare{RuntimeOptions{}};
    EXPECT_EQ(bare.launchApp("demo").error(), Error::NotFoundTovra); // no loader
}

// An uninstall deletes the row and then quits; a launch that read the row before the delete
// must not load the tovra after the quit. The loader here answers the row once, as if the
// uninstall ran right after that read.
TEST(LifecycleTest, ALaunchDoesNotLoadARowThatWentMeanwhile) {
    std::string demo = testing::readTestdata("demo.json");
    int reads = 0;
    RuntimeFixture f([&](Hooks &h) {
        h.loadPackage = [&](std::string_view) -> Result<std::optional<std::string>> {
            return ++reads == 1 ? std::optional<std::string>(demo) : std::nullopt;
        };
    });
    EXPECT_EQ(f.rt->launchApp("demo").error(), Error::NotFoundTovra);
    EXPECT_FALSE(f.rt->isLoaded("demo"));
    EXPECT_EQ(reads, 2);
}

// The served UI is made once per installed package: the text and the tree agree, every call
// gives the same, and a reinstall serves the new package's UI, while a holder of the old tree
// keeps it whole.
TEST(LifecycleTest, TheServedUiFollowsTheInstalledPackage) {
    RuntimeFixture f;
    std::string v1 = R"({"manifest":{"id":"served"},"ui":{"type":"Page","children":[{"type":"Text","props":{"content":"one"}}]}})";
    ASSERT_TRUE(f.rt->installTovra(v1));
    auto first = f.rt->servedUi("served");
    ASSERT_TRUE(first);
    std::string text = *f.rt->getTovraUi("served");
    EXPECT_EQ(text, json::toString((*first)->tree));
    EXPECT_NE(text.find(R"("content":"one")"), std::string::npos);
    EXPECT_NE(text.find("__tv_confirm"), std::string::npos);
    EXPECT_EQ(*f.rt->getTovraUi("served"), text);
    EXPECT_EQ(f.rt->servedUi("served")->get(), first->get());

    std::string v2 = v1;
    v2.replace(v2.find("\"one\""), 5, "\"two\"");
    ASSERT_TRUE(f.rt->installTovra(v2));
    std::string now = *f.rt->getTovraUi("served");
    EXPECT_NE(now.find(R"("content":"two")"), std::string::npos);
    EXPECT_EQ(json::toString((*first)->tree), text);
    EXPECT_EQ(f.rt->servedUi("absent").error(), Error::NotFoundTovra);
    ASSERT_TRUE(f.rt->installTovra(R"({"manifest":{"id":"bare"}})"));
    EXPECT_EQ(f.rt->getTovraUi("bare").error(), Error::NotFoundField);

    // Many first readers at once share the one made.
    ASSERT_TRUE(f.rt->installTovra(v1));
    std::vector<const AppRecord::ServedUi *> seen(8);
    std::vector<std::thread> readers;
    for (size_t i = 0; i < seen.size(); ++i)
        readers.emplace_back([&, i] {
            auto s = f.rt->servedUi("served");
            seen[i] = s ? s->get() : nullptr;
            EXPECT_EQ(f.rt->getTovraUi("served").value_or(""), text);
        });
    for (auto &r : readers)
        r.join();
    for (const auto *p : seen)
        EXPECT_EQ(p, seen.front());
    EXPECT_NE(seen.front(), nullptr);
}

// The install pipeline has validated the text already; only a plain install runs the hook.
TEST(LifecycleTest, ValidatedInstallSkipsTheValidatorHook) {
    int validations = 0;
    RuntimeFixture f([&](Hooks &h) {
        h.validatePackage = [&](std::string_view) -> Status {
            ++validations;
            return fail(Error::ValidationUi);
        };
    });
    std::string pkg = R"({"manifest":{"id":"fresh","state":{"n":1}},"ui":{"type":"Page"}})";
    EXPECT_EQ(f.rt->installTovra(pkg).error(), Error::ValidationUi);
    EXPECT_EQ(validations, 1);
    EXPECT_FALSE(f.rt->isLoaded("fresh"));
    ASSERT_TRUE(f.rt->installValidatedTovra(pkg));
    EXPECT_EQ(validations, 1);
    EXPECT_TRUE(f.rt->isLoaded("fresh"));
    // What the runtime itself needs is still checked.
    EXPECT_EQ(f.rt->installValidatedTovra(R"({"manifest":{}})").error(), Error::ValidationManifest);
    EXPECT_EQ(f.rt->installValidatedTovra("{nope").error(), Error::ValidationManifest);
    EXPECT_EQ(f.rt->installValidatedTovra(std::string(262145, ' ')).error(), Error::ResourceTooLarge);
    EXPECT_EQ(validations, 1);

    // Given the text's tree, the record copies it: the caller's arena may go at once.
    std::string next = R"({"manifest":{"id":"fresh","state":{"n":2}},"ui":{"type":"Page"}})";
    {
        Arena caller;
        json::Value tree = json::parse(caller, next).value();
        ASSERT_TRUE(f.rt->installValidatedTovra(next, &tree));
        Arena noManifest;
        json::Value bad = json::parse(noManifest, R"({"ui":{}})").value();
        EXPECT_EQ(f.rt->installValidatedTovra(R"({"ui":{}})", &bad).error(), Error::ValidationManifest);
    }
    EXPECT_EQ(f.call("fresh", R"({"id":"m","action":"tovra.getManifest"})"),
              R"({"id":"m","ok":true,"data":)" + next + "}");
    EXPECT_EQ(validations, 1);
}

TEST(LifecycleTest, RequiredPluginsAreResolvedAtInstall) {
    std::vector<std::string> provisioned;
    bool registered = false;
    RuntimeFixture f([&](Hooks &h) {
        h.pluginHasNamespace = [&](std::string_view ns) { return ns == "oauth"; };
        h.pluginResolve = [&](std::string_view ns, std::string_view range) -> std::optional<std::string> {
            if (ns == "oauth" && registered)
                return std::string("0.1.0");
            return std::nullopt;
        };
        h.provisionPlugin = [&](std::string_view ns, std::string_view range) {
            provisioned.push_back(std::string(ns) + "@" + std::string(range));
            return false;
        };
    });
    EXPECT_EQ(f.rt->launchApp("plugged").error(), Error::PluginVersionUnsatisfied);
    EXPECT_EQ(provisioned, std::vector<std::string>{"oauth@^0.1.0"});
    registered = true;
    ASSERT_TRUE(f.rt->launchApp("plugged"));
    EXPECT_EQ(f.rt->resolvedPluginVersion("plugged", "oauth"), "0.1.0");
    EXPECT_EQ(f.rt->resolvedPluginVersion("plugged", "fs"), std::nullopt);
    // An unknown namespace is NotFoundPlugin.
    f.packages["plugged"] = R"({"manifest":{"id":"plugged","requires":[{"plugin":"nosuch"}]}})";
    f.rt->quitApp("plugged");
    EXPECT_EQ(f.rt->launchApp("plugged").error(), Error::NotFoundPlugin);
}

// A reinstall or quit while someone holds the record leaves that holder a valid record.
TEST(LifecycleTest, ReferencesOutliveReinstallAndQuit) {
    RuntimeFixture f;
    ASSERT_TRUE(f.rt->launchApp("demo"));
    AppRef held = f.rt->beginAppActivity("demo");
    ASSERT_TRUE(f.rt->installTovra(R"({"manifest":{"id":"demo","name":"Second"}})"));
    f.rt->quitApp("demo");
    EXPECT_EQ(held->manifest().stringOr("name", ""), "Demo");
    EXPECT_EQ(f.rt->beginAppActivity("demo"), nullptr);
}

TEST(LifecycleTest, ReinstallKeepsAppStateAndWindows) {
    RuntimeFixture f;
    uint64_t w = f.rt->attachWindow("demo", "", nullptr, nullptr).value();
    Arena a;
    ASSERT_TRUE(f.rt->mutateState(w, "/state/count", json::Value::integer(9), false));
    ASSERT_TRUE(f.rt->installTovra(f.packages["demo"]));
    EXPECT_EQ(f.rt->readAppState(a, "demo", "/state/count")->asInt(), 9);
    EXPECT_EQ(f.rt->focusedWindow("demo"), w);
}

TEST(LifecycleTest, QuitRemovesTheTrayItem) {
    std::vector<std::string> removed;
    RuntimeFixture f([&](Hooks &h) {
        h.trayRemove = [&](std::string_view app, std::string_view tray) -> Status {
            removed.push_back(std::string(app) + "/" + std::string(tray));
            return {};
        };
    });
    ASSERT_TRUE(f.rt->launchApp("traytv"));
    ASSERT_TRUE(f.rt->launchApp("demo"));
    f.rt->quitApp("demo");
    f.rt->quitApp("traytv");
    EXPECT_EQ(removed, std::vector<std::string>{"traytv/t1"});
}

TEST(WindowTest, DetachedWindowsAreBoundedPerTovra) {
    RuntimeFixture f;
    RecordingSink s;
    uint64_t live = f.rt->attachWindow("demo", "live", RecordingSink::call, &s).value();
    uint64_t elsewhere = f.rt->attachWindow("bare", "kept", nullptr, nullptr).value();
    f.rt->detachWindow(elsewhere);
    constexpr size_t kCycles = runtime::kDetachedWindowsKept + 8;
    std::vector<uint64_t> ids;
    for (size_t i = 0; i < kCycles; ++i) {
        ids.push_back(f.rt->attachWindow("demo", "scope" + std::to_string(i), RecordingSink::call, &s).value());
        f.rt->detachWindow(ids.back());
    }
    // The oldest detached windows ended; the newest are kept and reused by the next attach.
    for (size_t i = 0; i < kCycles; ++i)
        EXPECT_EQ(f.rt->windowApp(ids[i]), i < kCycles - runtime::kDetachedWindowsKept ? "" : "demo") << i;
    EXPECT_EQ(f.rt->attachWindow("demo", "scope" + std::to_string(kCycles - 1), nullptr, nullptr).value(), ids.back());
    EXPECT_GT(f.rt->attachWindow("demo", "scope0", nullptr, nullptr).value(), ids.back());
    // Attached windows and other tovras' windows are never ended by it.
    EXPECT_EQ(f.rt->windowApp(live), "demo");
    EXPECT_EQ(f.rt->windowApp(elsewhere), "bare");
}

TEST(WindowTest, AttachReusesAppAndRoleAndFocusPrefersLiveSinks) {
    RuntimeFixture f;
    RecordingSink s;
    EXPECT_EQ(f.rt->focusedWindow("demo"), 0u);
    uint64_t main = f.rt->attachWindow("demo", "", RecordingSink::call, &s).value();
    uint64_t side = f.rt->attachWindow("demo", "side", nullptr, nullptr).value();
    EXPECT_GE(main, 1u);
    EXPECT_GT(side, main);
    EXPECT_EQ(f.rt->attachWindow("demo", "main", nullptr, nullptr).value(), main);
    // Now neither has a live sink: the highest id wins.
    EXPECT_EQ(f.rt->focusedWindow("demo"), side);
    f.rt->attachWindow("demo", "main", RecordingSink::call, &s);
    EXPECT_EQ(f.rt->focusedWindow("demo"), main);
    f.rt->detachWindow(main);
    EXPECT_EQ(f.rt->focusedWindow("demo"), side);
    // A detached window keeps its id for the next attach; an ended one does not.
    EXPECT_EQ(f.rt->attachWindow("demo", "main", nullptr, nullptr).value(), main);
    f.rt->endWindow(main);
    uint64_t again = f.rt->attachWindow("demo", "main", nullptr, nullptr).value();
    EXPECT_GT(again, side);
    EXPECT_EQ(f.rt->attachWindow("nope", "", nullptr, nullptr).error(), Error::NotFoundTovra);
}

TEST(StateTest, SharedNamespacesReachEveryWindowWindowNamespacesOne) {
    RuntimeFixture f;
    RecordingSink mainSink, sideSink;
    uint64_t main = f.rt->attachWindow("demo", "main", RecordingSink::call, &mainSink).value();
    uint64_t side = f.rt->attachWindow("demo", "side", RecordingSink::call, &sideSink).value();

    ASSERT_EQ(f.call("demo", R"({"id":"p5","action":"setState","params":{"statePath":"/state/count","value":3}})"),
              R"({"id":"p5","ok":true,"data":{}})");
    const std::string want = R"({"type":"event","kind":"state.changed","path":"/state/count","value":3})";
    EXPECT_EQ(mainSink.take(), std::vector<std::string>{want});
    EXPECT_EQ(sideSink.take(), std::vector<std::string>{want});
    EXPECT_NE(f.rt->snapshotWindow(side, false)->find(R"("state":{"count":3)"), std::string::npos);

    Arena a;
    ASSERT_TRUE(f.rt->mutateState(main, "/form/name", json::Value::string(a, "Ann"), true));
    auto mainEvents = mainSink.take();
    ASSERT_EQ(mainEvents.size(), 1u);
    EXPECT_NE(mainEvents[0].find(R"("path":"/form/name")"), std::string::npos);
    EXPECT_TRUE(sideSink.take().empty());
    auto sideSnap = parse(a, *f.rt->snapshotWindow(side, false));
    EXPECT_EQ(sideSnap.findObject("form")->find("name"), nullptr);

    // Bootstrapping state keeps what is there and adds what is missing, without events.
    ASSERT_TRUE(f.rt->bootstrapNamespace(main, "state", parse(a, R"({"count":0,"x":1})")));
    auto snap = parse(a, *f.rt->snapshotWindow(side, false));
    EXPECT_EQ(json::toString(*snap.find("state")), R"({"count":3,"items":[],"x":1})");
    EXPECT_TRUE(mainSink.take().empty());
    // Other namespaces are replaced as written.
    ASSERT_TRUE(f.rt->bootstrapNamespace(side, "t", parse(a, R"({"hi":"Yo"})")));
    ASSERT_TRUE(f.rt->bootstrapNamespace(side, "form", parse(a, R"({"a":1})")));
    EXPECT_EQ(json::toString(*parse(a, *f.rt->snapshotWindow(main, false)).find("t")), R"({"hi":"Yo"})");
    EXPECT_EQ(json::toString(*parse(a, *f.rt->snapshotWindow(main, false)).find("form")), R"({"name":"Ann"})");
}

TEST(StateTest, EmitFalseWritesWithoutEvents) {
    RuntimeFixture f;
    RecordingSink s;
    uint64_t w = f.rt->attachWindow("demo", "", RecordingSink::call, &s).value();
    Arena a;
    ASSERT_TRUE(f.rt->mutateState(w, "/state/count", json::Value::integer(5), false));
    EXPECT_TRUE(s.take().empty());
    EXPECT_EQ(f.rt->readAppState(a, "demo", "/state/count")->asInt(), 5);
}

TEST(StateTest, BadWritesChangeNothing) {
    RuntimeFixture f;
    uint64_t w = f.rt->attachWindow("demo", "", nullptr, nullptr).value();
    Arena a;
    std::string before = *f.rt->snapshotWindow(w, true);
    auto value = json::Value::integer(1);
    EXPECT_FALSE(f.rt->mutateState(0, "/state/x", value, true));
    EXPECT_FALSE(f.rt->mutateState(w + 100, "/state/x", value, true));
    EXPECT_FALSE(f.rt->mutateState(w, "", value, true));
    EXPECT_FALSE(f.rt->mutateState(w, "state/x", value, true));
    EXPECT_FALSE(f.rt->mutateState(w, "/state/items/x", value, true)); // not an index
    EXPECT_FALSE(f.rt->bootstrapNamespace(w, "state", value));
    EXPECT_FALSE(f.rt->bootstrapNamespace(w, "", parse(a, "{}")));
    EXPECT_FALSE(f.rt->bootstrapNamespace(w, "a/b", parse(a, "{}")));
    EXPECT_FALSE(f.rt->bootstrapNamespace(0, "form", parse(a, "{}")));
    EXPECT_EQ(*f.rt->snapshotWindow(w, true), before);
    EXPECT_FALSE(f.rt->snapshotWindow(0, false));
}

TEST(StateTest, SnapshotLeavesTheManifestOutUnlessAskedAndNeverHoldsScripts) {
    RuntimeFixture f;
    uint64_t w = f.rt->attachWindow("demo", "", nullptr, nullptr).value();
    Arena a;
    auto plain = parse(a, *f.rt->snapshotWindow(w, false));
    EXPECT_EQ(plain.find("manifest"), nullptr);
    for (std::string_view ns : {"state", "form", "settings", "t"})
        EXPECT_NE(plain.find(ns), nullptr) << ns;
    auto full = parse(a, *f.rt->snapshotWindow(w, true));
    ASSERT_NE(full.findObject("manifest"), nullptr);
    EXPECT_EQ(full.findObject("manifest")->stringOr("id", ""), "demo");
    EXPECT_EQ(full.findObject("manifest")->find("scripts"), nullptr);
}

TEST(StateTest, LocaleChoosesTheStringsOfLaunchedAndLaterTovras) {
    RuntimeFixture f;
    ASSERT_TRUE(f.rt->launchApp("bare"));
    EXPECT_EQ(f.call("system", R"({"id":"loc","action":"runtime.set_locale","params":{"locale":"zh"}})"),
              R"({"id":"loc","ok":true,"data":{"locale":"zh"}})");
    uint64_t w = f.rt->attachWindow("demo", "", nullptr, nullptr).value();
    EXPECT_NE(f.rt->snapshotWindow(w, false)->find(R"("t":{"hi":"你好"})"), std::string::npos);
    // Already launched tovras follow the change too.
    RecordingSink s;
    f.rt->attachWindow("demo", "", RecordingSink::call, &s);
    f.call("system", R"({"id":"loc","action":"runtime.set_locale","params":{"locale":"en"}})");
    EXPECT_NE(f.rt->snapshotWindow(w, false)->find(R"("t":{"hi":"Hi"})"), std::string::npos);
    EXPECT_EQ(s.take(), std::vector<std::string>{R"({"type":"event","kind":"state.changed","path":"/t","value":{"hi":"Hi"}})"});
    EXPECT_EQ(f.rt->locale(), "en");
}

TEST(StateTest, VisibleFlag) {
    RuntimeFixture f;
    EXPECT_FALSE(f.rt->setVisible("demo", true)); // not loaded
    ASSERT_TRUE(f.rt->launchApp("demo"));
    EXPECT_TRUE(f.rt->setVisible("demo", true));
    EXPECT_TRUE(f.rt->isVisible("demo"));
}

// Eight threads write state and attach and detach windows while events fan out. No sink
// is called after its detach returned.
TEST(ConcurrencyTest, NoEventReachesADetachedSink) {
    RuntimeFixture f;
    ASSERT_TRUE(f.rt->launchApp("demo"));
    struct Counting {
        std::atomic<bool> detached{true};
        std::atomic<int> events{0};
        std::atomic<int> late{0};
        static void call(void *ctx, const char *) {
            auto *c = static_cast<Counting *>(ctx);
            if (c->detached.load())
                c->late.fetch_add(1);
            c->events.fetch_add(1);
        }
    };
    constexpr int kThreads = 8, kRounds = 200;
    std::vector<Counting> sinks(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::string role = "r" + std::to_string(t);
            Arena a;
            for (int i = 0; i < kRounds; ++i) {
                sinks[t].detached = false;
                uint64_t w = f.rt->attachWindow("demo", role, Counting::call, &sinks[t]).value_or(0);
                ASSERT_NE(w, 0u);
                f.rt->mutateState(w, "/state/t" + std::to_string(t), json::Value::integer(i), true);
                f.rt->mutateState(w, "/form/i", json::Value::integer(i), true);
                std::string req = R"({"id":"s","action":"setState","params":{"statePath":"/state/n","value":)" +
                                  std::to_string(i) + "}}";
                Arena ra;
                f.rt->handleBridgeRequest(ra, w, "demo", req);
                f.rt->snapshotWindow(w, false);
                f.rt->detachWindow(w);
                sinks[t].detached = true;
                f.rt->mutateState(w, "/state/after", json::Value::integer(i), true);
            }
        });
    }
    for (auto &th : threads)
        th.join();
    int total = 0;
    for (auto &s : sinks) {
        EXPECT_EQ(s.late.load(), 0);
        total += s.events.load();
    }
    EXPECT_GE(total, kThreads * kRounds * 3);
}

} // namespace
} // namespace tovra::runtime
