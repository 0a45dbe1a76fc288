#include "Tovra/Shell/app_delegate.h"

#include "Tovra/Runtime/main_queue.h"
#include "Tovra/Runtime/main_thread.h"
#include "Tovra/Runtime/notification_center.h"
#include "Tovra/Runtime/test_support.h"
#include "Tovra/Shell/activation_policy.h"
#include "Tovra/Shell/l10n.h"
#include "Tovra/Shell/window_openers.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

namespace tovra::host {
namespace {

using testing::FakeClient;
using testing::LogCapture;
using testing::TempDir;

constexpr const char *kThreeEntries =
    R"({"id":"app_list","ok":true,"data":[{"id":"a","name":"A"},{"name":"no id"},{"id":"c","name":"C"}]})";

struct Shell {
    TempDir dir;
    std::shared_ptr<FakeClient> client = std::make_shared<FakeClient>();
    bool ready = true;
    int changes = 0;
    AppDelegate delegate{{[] {}, [this]() -> std::shared_ptr<TovraClient> { return ready ? client : nullptr; },
                          [this] { return dir.path; }}};

    std::optional<std::string> locale;

    Shell() {
        L10nPlatform p;
        p.environmentLocale = [this] { return locale; };
        L10n::configure(std::move(p));
        client->reply = [](const std::string &r) {
            return std::string(r.find("tovra.list") != std::string::npos ? kThreeEntries : R"({"ok":true,"data":null})");
        };
        delegate.setOnChange([this] { ++changes; });
    }
    ~Shell() { L10n::configure({}); }
    size_t lists() const {
        size_t n = 0;
        for (const auto &r : client->requests)
            n += r == R"({"id":"app_list","action":"tovra.list"})";
        return n;
    }
};

std::vector<std::string> ids(const std::vector<TovraEntry> &tovras) {
    std::vector<std::string> out;
    for (const auto &e : tovras)
        out.push_back(e.id);
    return out;
}

TEST(AppDelegate, StartListsTheInstalledTovrasAndPushesTheLanguage) {
    Shell s;
    LogCapture log;
    s.locale = "ja";
    s.delegate.didFinishLaunching("", [] { return true; });
    EXPECT_TRUE(s.delegate.runtimeReady());
    EXPECT_EQ(ids(s.delegate.tovras()), (std::vector<std::string>{"a", "c"})); // the element without id is dropped
    EXPECT_EQ(s.changes, 1);
    auto pushed = s.client->waitDispatched(1);
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].second, R"({"id":"loc","action":"runtime.set_locale","params":{"locale":"ja"}})");
    EXPECT_FALSE(log.has("no session bus"));
    // With the bus heard, the host's own installs wait for the broadcast.
    s.delegate.packagesChangedByHost();
    EXPECT_EQ(s.lists(), 1u);
    s.delegate.reloadTovras();
    EXPECT_EQ(s.lists(), 2u);
}

TEST(AppDelegate, WithoutARuntimeNothingIsSentAndTheMenuSaysSo) {
    Shell s;
    s.ready = false;
    LogCapture log;
    s.delegate.didFinishLaunching("", [] { return false; });
    EXPECT_FALSE(s.delegate.runtimeReady());
    EXPECT_TRUE(s.delegate.tovras().empty());
    EXPECT_TRUE(log.has("[bundled-install] no userClient; daemon not ready"));
    EXPECT_TRUE(log.has("[tovra-list] no session bus"));
    EXPECT_TRUE(s.client->requests.empty());

    // The runtime's client appears: the connection-state post makes the host ready.
    s.ready = true;
    NotificationCenter::shared().post({std::string(kConnectionStateChanged), nullptr, ""});
    EXPECT_TRUE(s.delegate.runtimeReady());
    EXPECT_EQ(s.client->waitDispatched(1).size(), 1u);
}

TEST(AppDelegate, WithoutABusTheHostsOwnInstallsReloadAndAFailedListEmptiesIt) {
    Shell s;
    s.delegate.didFinishLaunching("", [] { return false; });
    ASSERT_EQ(s.delegate.tovras().size(), 2u);
    s.client->reply = [](const std::string &) { return std::string(R"({"ok":false,"error":{"code":"X","message":"y"}})"); };
    s.delegate.packagesChangedByHost();
    EXPECT_TRUE(s.delegate.tovras().empty());
}

class CountingOpeners final : public WindowOpeners {
public:
    int menubarPushes = 0;
    void openStore() override {}
    void openHostSettings() override {}
    void openTovra(const TovraEntry &) override {}
    void pushLocaleToMenubars() override { ++menubarPushes; }
};

TEST(AppDelegate, ALanguageChangeReloadsAndTellsEveryRuntime) {
    Shell s;
    s.delegate.didFinishLaunching("", [] { return true; });
    s.client->waitDispatched(1);
    auto openers = std::make_shared<CountingOpeners>();
    setWindowOpeners(openers);
    L10n::setCurrent(LocalePreference::zh); // stores nowhere here, but posts the change
    setWindowOpeners(nullptr);
    EXPECT_EQ(s.lists(), 2u);
    EXPECT_EQ(openers->menubarPushes, 1);
    auto pushed = s.client->waitDispatched(2);
    ASSERT_EQ(pushed.size(), 2u);
}

// Lists from any thread, noting whether one came on the main thread; a closed gate holds them.
class ListingClient final : public testing::StubClient {
public:
    std::string dispatchInproc(const std::string &r) override {
        std::unique_lock lock(m_);
        if (r.find("tovra.list") == std::string::npos)
            return R"({"ok":true,"data":null})";
        ++lists;
        onMain = onMain || isMainThread();
        cv_.notify_all();
        cv_.wait(lock, [&] { return open_; });
        return kThreeEntries;
    }
    void setOpen(bool open) {
        std::lock_guard lock(m_);
        open_ = open;
        cv_.notify_all();
    }
    bool waitLists(int n) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return lists >= n; });
    }
    int listCount() {
        std::lock_guard lock(m_);
        return lists;
    }
    bool listedOnMain() {
        std::lock_guard lock(m_);
        return onMain;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int lists = 0;
    bool onMain = false;
    bool open_ = true;
};

TEST(AppDelegate, TheMainThreadNeverWaitsForAListAndReloadsAskedMeanwhileCostOneMore) {
    markMainThread(); // this test's thread is the main thread
    testing::TestLoop loop;
    setMainPoster([&loop](std::function<void()> t) { loop.post(std::move(t)); });
    auto client = std::make_shared<ListingClient>();
    TempDir dir;
    {
        testing::TestWorkers workers;
        AppDelegate delegate({[] {}, [client]() -> std::shared_ptr<TovraClient> { return client; },
                              [&dir] { return dir.path; }, [&workers](std::function<void()> t) { workers.run(std::move(t)); }});
        int changes = 0, listedCalls = 0;
        delegate.setOnChange([&] { ++changes; });
        client->setOpen(false); // the runtime is slow to answer
        delegate.didFinishLaunching("", [] { return true; });
        delegate.whenListed([&] { ++listedCalls; });
        EXPECT_TRUE(delegate.tovras().empty()); // start-up did not wait for the list
        EXPECT_EQ(listedCalls, 0);
        ASSERT_TRUE(client->waitLists(1));
        for (int i = 0; i < 5; ++i) // a burst of list-changed signals while the first list runs
            delegate.reloadTovras();
        client->setOpen(true);
        ASSERT_TRUE(loop.runUntil([&] { return client->listCount() == 2 && changes == 2; }));
        EXPECT_EQ(ids(delegate.tovras()), (std::vector<std::string>{"a", "c"}));
        EXPECT_EQ(listedCalls, 1);
        delegate.whenListed([&] { ++listedCalls; }); // after the first list: at once
        EXPECT_EQ(listedCalls, 2);
        workers.joinAll();
        loop.runPending();
        EXPECT_EQ(client->listCount(), 2);
        EXPECT_FALSE(client->listedOnMain());
        // A reload whose answer comes after the delegate is gone changes nothing.
        delegate.reloadTovras();
        workers.joinAll();
    }
    loop.runPending();
    setMainPoster(nullptr);
}

TEST(AppDelegate, ObserversEndWithTheDelegate) {
    {
        Shell s;
        s.delegate.didFinishLaunching("", [] { return true; });
    }
    // A post after the delegate is gone reaches nobody.
    NotificationCenter::shared().post({std::string(kLocaleChanged), nullptr, ""});
    NotificationCenter::shared().post({std::string(kConnectionStateChanged), nullptr, ""});
}

TEST(NotificationCenter, MainThreadPostsAreDeliveredAtOnceOthersHopToTheMainQueue) {
    markMainThread();
    std::deque<std::function<void()>> mainQueue;
    std::mutex m;
    NotificationCenter center;
    setMainPoster([&](std::function<void()> task) {
        std::lock_guard lock(m);
        mainQueue.push_back(std::move(task));
    });
    std::vector<std::string> seen;
    uint64_t token = center.observe("n", [&](const Notification &n) { seen.push_back(n.userInfoJson); });
    center.observe("other", [&](const Notification &) { seen.push_back("other"); });
    center.post({"n", nullptr, "main"});
    EXPECT_EQ(seen, (std::vector<std::string>{"main"}));

    std::thread([&] { center.post({"n", nullptr, R"({"state":1})"}); }).join();
    EXPECT_EQ(seen.size(), 1u); // the worker did not run the handler, nor wait for it
    ASSERT_EQ(mainQueue.size(), 1u);
    mainQueue.front()();
    EXPECT_EQ(seen, (std::vector<std::string>{"main", R"({"state":1})"}));

    center.remove(token);
    center.post({"n", nullptr, "gone"});
    EXPECT_EQ(seen.size(), 2u);
    setMainPoster(nullptr);
    // Without a main loop a worker's post is delivered on the worker.
    center.observe("n", [&](const Notification &n) { seen.push_back(n.userInfoJson); });
    std::thread([&] { center.post({"n", nullptr, "worker"}); }).join();
    EXPECT_EQ(seen.back(), "worker");
}

struct PolicyFixture {
    ActivationPolicyManager manager;
    std::vector<ActivationPolicy> set;
    int activations = 0;
    std::vector<PolicyWindow> windows;
    std::deque<std::function<void()>> later;

    PolicyFixture() {
        manager.setPlatform({[this](ActivationPolicy p) { set.push_back(p); }, [this] { ++activations; },
                             [this] { return windows; }, [this](std::function<void()> f) { later.push_back(std::move(f)); }});
    }
    void runLater() {
        while (!later.empty()) {
            auto f = std::move(later.front());
            later.pop_front();
            f();
        }
    }
};

TEST(ActivationPolicy, PromoteGoesRegularOnceAndActivatesEveryTime) {
    PolicyFixture f;
    EXPECT_EQ(f.manager.policy(), ActivationPolicy::accessory);
    f.manager.promote();
    f.manager.promote();
    EXPECT_EQ(f.manager.policy(), ActivationPolicy::regular);
    EXPECT_EQ(f.set, (std::vector<ActivationPolicy>{ActivationPolicy::regular}));
    EXPECT_EQ(f.activations, 2);
}

TEST(ActivationPolicy, TheLastRegularWindowClosingDemotesOneTurnLater) {
    PolicyFixture f;
    f.manager.promote();
    f.manager.windowWillClose(); // not installed yet: nothing watches
    EXPECT_TRUE(f.later.empty());
    f.manager.install();

    // Another regular window stays: regular.
    f.windows = {{true, false, "TovraWindow", true}};
    f.manager.windowWillClose();
    EXPECT_EQ(f.manager.policy(), ActivationPolicy::regular); // decided one turn later
    f.runLater();
    EXPECT_EQ(f.manager.policy(), ActivationPolicy::regular);

    // Only panels, the tray's own windows, hidden or unfocusable windows remain: accessory.
    f.windows = {{true, true, "LauncherPanel", true},
                 {true, false, "QSystemTrayIconStatusWindow", true},
                 {true, false, "MenuBarExtraWindow", true},
                 {false, false, "TovraWindow", true},
                 {true, false, "Tooltip", false}};
    f.manager.windowWillClose();
    f.runLater();
    EXPECT_EQ(f.manager.policy(), ActivationPolicy::accessory);
    EXPECT_EQ(f.set, (std::vector<ActivationPolicy>{ActivationPolicy::regular, ActivationPolicy::accessory}));
    f.manager.demoteIfIdle(); // already accessory: not set again
    EXPECT_EQ(f.set.size(), 2u);
}

} // namespace
} // namespace tovra::host
