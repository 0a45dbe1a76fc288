#include "Tovra/InstallDialog/install_confirm.h"
#include "Tovra/Runtime/main_queue.h"
#include "Tovra/Runtime/main_thread.h"
#include "Tovra/Runtime/supervisor.h"
#include "Tovra/Runtime/test_support.h"
#include "core/net/test_http_server.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>

namespace tovra::host {
namespace {

using testing::LogCapture;

TEST(InstallMeetsRuntime, ComparesNumberByNumber) {
    struct Case {
        const char *core, *required;
        bool meets;
    } cases[] = {
        {"0.2.2", "0.3", false}, {"0.2.2", "0.2", true},  {"0.2.2", "0.2.2", true}, {"0.2.2", "0.10", false},
        {"1.0", "1.0.0", true},  {"", "9.9", true},       {"1.2", "1.2.1", false},  {"1.2.0-beta", "1.2.1", false},
        {"2", "1.99", true},     {"1..3", "1.3", true},   {"0.1.5", "0.1.5x", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(meetsRuntime(c.core, c.required), c.meets) << c.core << " vs " << c.required;
}

TEST(InstallDetailsText, ListsItsBlocks) {
    auto s = InstallSummary::decode(
        R"({"id":"com.x","version":"1.0","sha256":"0123456789abcdef0123","permissions":["net","fs.read"],)"
        R"("has_jobs":true,"stdio_capabilities":["exec"],"icon":"","min_runtime":""})");
    ASSERT_TRUE(s);
    EXPECT_EQ(detailsText(*s), "Permissions\n    net\n    fs.read\n\nNative helpers can access\n    exec\n\n"
                               "Background activity\n    Runs scheduled jobs\n\nIdentity\n    SHA-256  0123456789ab\u2026");
    auto bare =
        InstallSummary::decode(R"({"id":"b","version":"1","sha256":"abc","permissions":[],"has_jobs":false})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(detailsText(*bare),
              "Permissions\n    None requested\n\nBackground activity\n    None\n\nIdentity\n    SHA-256  abc\u2026");
    bare->stdioCapabilities.emplace();
    EXPECT_EQ(detailsText(*bare).find("Native helpers"), std::string::npos);
    auto withPlugins = InstallSummary::decode(R"({"id":"b","version":"1","sha256":"abc","permissions":["fs:read"],)"
                                              R"("has_jobs":false,"required_plugins":["fs","oauth"]})");
    ASSERT_TRUE(withPlugins);
    EXPECT_EQ(detailsText(*withPlugins), "Permissions\n    fs:read\n\nPlugins it uses\n    fs\n    oauth\n\n"
                                         "Background activity\n    None\n\nIdentity\n    SHA-256  abc\u2026");
    for (const char *bad : {R"({"id":"b","version":"1","sha256":"a","permissions":[]})",
                            R"({"id":"b","version":"1","sha256":"a","permissions":[1],"has_jobs":false})",
                            R"({"id":"b","version":"1","sha256":"a","permissions":[],"has_jobs":"no"})",
                            R"({"id":"b","version":1,"sha256":"a","permissions":[],"has_jobs":false})",
                            R"({"id":"b","version":"1","sha256":"a","permissions":[],"has_jobs":false,"required_plugins":[1]})"})
        EXPECT_FALSE(InstallSummary::decode(bad)) << bad;
}

TEST(InstallIconPrefetch, GivesUpWithinItsBound) {
    net::testing::TestHttpServer server(true);
    server.set("/ok.png", {200, "PNGBYTES"});
    server.set("/missing.png", {404, "nope"});
    server.set("/slow.png", {200, "late", "", false, 3000});
    server.set("/big.png", {200, std::string(kMaxIconBytes + 1, 'x')});
    EXPECT_EQ(prefetchIcon(server.url("/ok.png")), "PNGBYTES");
    EXPECT_FALSE(prefetchIcon(server.url("/missing.png")));
    EXPECT_FALSE(prefetchIcon(server.url("/big.png")));
    EXPECT_FALSE(prefetchIcon("file:///etc/hostname"));
    EXPECT_FALSE(prefetchIcon("ftp://127.0.0.1/x"));
    EXPECT_FALSE(prefetchIcon("not a url"));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(prefetchIcon(server.url("/slow.png")));
    auto took = std::chrono::steady_clock::now() - start;
    // 2.5 s at most by design; the slack is for a loaded machine.
    EXPECT_LT(took, std::chrono::milliseconds(4000));
}

// A main thread of its own, as the program's event loop would be.
class FakeMainLoop {
public:
    FakeMainLoop() {
        std::promise<void> ready;
        thread_ = std::thread([this, &ready] {
            markMainThread();
            ready.set_value();
            std::unique_lock lock(m_);
            for (;;) {
                cv_.wait(lock, [&] { return stop_ || !work_.empty(); });
                if (work_.empty())
                    return;
                auto w = std::move(work_.front());
                work_.pop_front();
                lock.unlock();
                w();
                lock.lock();
            }
        });
        ready.get_future().wait();
        setMainPoster([this](std::function<void()> w) { post(std::move(w)); });
    }
    ~FakeMainLoop() {
        setMainPoster(nullptr);
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    void post(std::function<void()> w) {
        std::lock_guard lock(m_);
        work_.push_back(std::move(w));
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> work_;
    bool stop_ = false;
    std::thread thread_;
};

class FakeDialogs : public InstallDialogs {
public:
    bool confirm(const InstallSummary &s, const std::optional<std::string> &icon) override {
        int open = ++open_;
        maxOpen_ = std::max(maxOpen_.load(), open);
        {
            std::lock_guard lock(m_);
            shown_.push_back("confirm " + s.id + (icon ? " icon=" + *icon : ""));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30)); // a user reading
        --open_;
        return answer_;
    }
    void warnNewer(const InstallSummary &s, const std::string &core) override {
        std::lock_guard lock(m_);
        shown_.push_back("warn " + s.id + " needs " + *s.minRuntime + " have " + core);
    }
    std::vector<std::string> shown() {
        std::lock_guard lock(m_);
        return shown_;
    }
    bool answer_ = true;
    std::atomic<int> open_{0}, maxOpen_{0};

private:
    std::mutex m_;
    std::vector<std::string> shown_;
};

std::string summary(const std::string &id, const std::string &extra = "") {
    return R"({"id":")" + id + R"(","version":"1.0","sha256":"ab","permissions":[],"has_jobs":false)" + extra + "}";
}

class InstallConfirm : public ::testing::Test {
protected:
    void SetUp() override {
        c_.setDialogs(dialogs_);
        c_.setCoreVersion([] { return std::string("0.2.2"); });
        c_.setIconFetcher([](const std::string &url) -> std::optional<std::string> {
            if (url == "http://icon")
                return std::string("IMG");
            return std::nullopt;
        });
    }
    InstallConfirmController &c_ = InstallConfirmController::shared();
    std::shared_ptr<FakeDialogs> dialogs_ = std::make_shared<FakeDialogs>();
    LogCapture log_;
};

TEST_F(InstallConfirm, ShowsOneDialogAtATimeInOrder) {
    FakeMainLoop main;
    EXPECT_TRUE(c_.confirmSync(summary("first", R"(,"icon":"http://icon","min_runtime":"")")));
    std::vector<std::thread> ts;
    std::atomic<int> approved{0};
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([&, i] { approved += c_.confirmSync(summary("t" + std::to_string(i))); });
    for (auto &t : ts)
        t.join();
    EXPECT_EQ(approved, 4);
    EXPECT_EQ(dialogs_->maxOpen_, 1);
    auto shown = dialogs_->shown();
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0], "confirm first icon=IMG");

    dialogs_->answer_ = false;
    EXPECT_FALSE(c_.confirmSync(summary("declined")));
}

TEST_F(InstallConfirm, RefusesBadSummariesAndOldCores) {
    FakeMainLoop main;
    std::string bad = R"({"id":"x","version":"1","sha256":"a","permissions":[]})";
    EXPECT_FALSE(c_.confirmSync(bad));
    EXPECT_TRUE(log_.has("[install-dlg] bad summary JSON: " + bad));
    EXPECT_FALSE(c_.confirmSync(summary("newer", R"(,"min_runtime":"0.10")")));
    EXPECT_TRUE(c_.confirmSync(summary("same", R"(,"min_runtime":"0.2")")));
    EXPECT_EQ(dialogs_->shown(), (std::vector<std::string>{"warn newer needs 0.10 have 0.2.2", "confirm same"}));
}

TEST_F(InstallConfirm, WaitsItsTurnWhileTheMainThreadIsInACoreCall) {
    FakeMainLoop main;
    std::promise<void> inCall, release;
    auto released = release.get_future().share();
    // The future is copied in: the loop may still be leaving wait() when this test's locals go.
    main.post([&inCall, released] {
        MainThreadCoreCall call; // a core call of the main thread's that does not need the dialog
        inCall.set_value();
        released.wait();
    });
    inCall.get_future().wait();
    auto answer = std::async(std::launch::async, [&] { return c_.confirmSync(summary("waited")); });
    auto later = std::async(std::launch::async, [&] { return c_.confirmSync(summary("after")); });
    EXPECT_TRUE(dialogs_->shown().empty()); // the main thread is still busy
    release.set_value();
    EXPECT_TRUE(answer.get());
    EXPECT_TRUE(later.get());
    EXPECT_EQ(dialogs_->shown().size(), 2u);
    EXPECT_FALSE(log_.has("declined"));
}

TEST_F(InstallConfirm, DeclinesWhereNoDialogCanShow) {
    FakeMainLoop main;
    // Asked from a core call the main thread is waiting on: it cannot show the dialog.
    std::thread([&] {
        ServingMainThread serving(true);
        EXPECT_FALSE(c_.confirmSync(summary("deadlock")));
    }).join();
    EXPECT_TRUE(log_.has("[install-dlg] declined: asked from a core call the main thread waits on"));
    std::thread([&] {
        ServingMainThread serving(false); // another thread's call: the dialog shows
        EXPECT_TRUE(c_.confirmSync(summary("free")));
    }).join();
    EXPECT_EQ(dialogs_->shown(), (std::vector<std::string>{"confirm free"}));
}

TEST_F(InstallConfirm, AfterTheMainLoopEndedWaitingAndLaterConfirmationsDecline) {
    InstallConfirmController quitting; // outlives the loop, which may still run the dropped dialog's task
    quitting.setDialogs(dialogs_);
    FakeMainLoop main;
    std::promise<void> inTask, release;
    auto released = release.get_future().share();
    main.post([&inTask, released] {
        inTask.set_value();
        released.wait();
    });
    inTask.get_future().wait();
    auto waiting = std::async(std::launch::async, [&] { return quitting.confirmSync(summary("pending")); });
    quitting.mainLoopEnded();
    EXPECT_FALSE(waiting.get());
    EXPECT_FALSE(quitting.confirmSync(summary("later")));
    EXPECT_EQ(log_.count("[install-dlg] the program is quitting; declined"), 2);
    release.set_value();
}

TEST_F(InstallConfirm, TheVerbAnswersApprove) {
    FakeMainLoop main;
    RuntimeSupervisor sup;
    EXPECT_EQ(HostHandlers::answer("host.install.confirm", summary("v").c_str(), "default", sup),
              R"({"ok":true,"data":{"approve":true}})");
    EXPECT_EQ(HostHandlers::answer("host.install.confirm", "{}", "default", sup),
              R"({"ok":true,"data":{"approve":false}})");
    setMainPoster(nullptr);
}

TEST(InstallConfirmHeadless, DeclinesWithoutDialogsOrMainLoop) {
    LogCapture log;
    InstallConfirmController &c = InstallConfirmController::shared();
    c.setDialogs(nullptr);
    EXPECT_FALSE(c.confirmSync(summary("x")));
    EXPECT_TRUE(log.has("[install-dlg] no main loop to show the dialog; declined"));
    FakeMainLoop main;
    EXPECT_FALSE(c.confirmSync(summary("y")));
    EXPECT_TRUE(log.has("[install-dlg] no dialog in this program; declined y"));
}

} // namespace
} // namespace tovra::host
