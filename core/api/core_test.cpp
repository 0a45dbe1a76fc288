// The core handle through its C interface: open and close, the socket verbs of this folder,
// failure values, host verbs, and concurrency through the loop.
#include "core/tovra.h"

#include "core/api/core_open.h"
#include "core/base/envelope.h"
#include "core/base/log.h"
#include "core/storage/provider.h"

#include "core/api/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tovra;
using namespace tovra::api;
using tovra::api::test_support::take;
using tovra::api::test_support::tempDir;
namespace fs = std::filesystem;

namespace {



std::string dispatch(void *h, std::string_view request) {
    return take(tovra_dispatch_inproc(h, request.data(), request.size()));
}

// Echoes the request id back; can hold requests to make close race with them.
std::atomic<int> gCompleted{0};

class FakeRuntime : public RuntimePort {
public:
    std::atomic<int> calls{0};
    std::atomic<bool> *gateOpen = nullptr; // when set, requests wait until it turns true
    Result<std::string> handleBridgeRequest(Arena &arena, uint64_t windowId, std::string_view appId,
                                            std::string_view request) override {
        calls.fetch_add(1);
        while (gateOpen && !gateOpen->load())
            std::this_thread::yield();
        auto v = json::parse(arena, request);
        std::string id = v && v->isObject() ? std::string(v->stringOr("id", "")) : "";
        gCompleted.fetch_add(1);
        return okEnvelope(id, "{\"app\":\"" + std::string(appId) + "\",\"window\":" + std::to_string(windowId) + "}");
    }
    uint64_t focusedWindow(std::string_view appId) override { return appId == "focused" ? 42 : 0; }
    bool knowsAction(std::string_view action) override { return action == "settings.get" || action == "secrets.set"; }
    std::atomic<bool> devLog{false};
    bool devRequestLog() const override { return devLog.load(); }
};

struct Opened {
    std::string dir;
    Core *core = nullptr;
    FakeRuntime *runtime = nullptr;
    explicit Opened(bool startWorker = true) : dir(tempDir()) {
        OpenOptions o;
        o.startWorker = startWorker;
        o.makeRuntime = [this](Core &) {
            auto r = std::make_unique<FakeRuntime>();
            runtime = r.get();
            return r;
        };
        core = openCore(dir.c_str(), o);
    }
    ~Opened() {
        closeCore(core);
        fs::remove_all(dir);
    }
};

struct HostRecorder {
    std::string verb, params;
    const char *reply = R"({"ok":true,"data":{"closed":true}})";
    int calls = 0;
    static char *invoke(void *ctx, const char *verb, const char *params) {
        auto *self = static_cast<HostRecorder *>(ctx);
        self->verb = verb;
        self->params = params;
        ++self->calls;
        return self->reply ? strdup(self->reply) : nullptr;
    }
};

} // namespace

TEST(Core, OpenCreatesTheDirectoryWithItsLog) {
    std::string parent = tempDir();
    std::string dir = parent + "/a/b";
    void *h = tovra_open(dir.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_TRUE(fs::exists(dir + "/tovra.log"));
    EXPECT_TRUE(fs::exists(dir + "/tovra.sqlite3"));
    tovra_close(h);
    // A second open and close of the same directory work too.
    h = tovra_open(dir.c_str());
    ASSERT_NE(h, nullptr);
    tovra_close(h);
    fs::remove_all(parent);
}

mode_t modeOf(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(07777);
}

// Only the user can read the records: a new data directory is 0700 and the database files
// 0600, also those an earlier run left open to others. Parents keep the usual mode.
TEST(Core, DataDirectoryAndDatabaseFilesArePrivate) {
    mode_t oldMask = ::umask(022);
    std::string parent = tempDir();
    std::string dir = parent + "/a/b";
    std::string db = dir + "/tovra.sqlite3";
    void *h = tovra_open(dir.c_str());
    ASSERT_NE(h, nullptr);
    {
        storage::Provider &p = *static_cast<Core *>(h)->provider;
        auto lock = p.lock();
        ASSERT_TRUE(storage::exec(p.db(), "INSERT INTO tovras VALUES('x','{}',1,0,0)"));
    }
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_EQ(modeOf(parent + "/a"), 0755u);
    for (const char *suffix : {"", "-wal", "-shm"})
        EXPECT_EQ(modeOf(db + suffix), 0600u) << suffix;
    tovra_close(h);

    for (const char *suffix : {"", "-wal"}) {
        if (!fs::exists(db + suffix)) // a clean close removes the log; leave an empty one as a crash would
            ::close(::open((db + suffix).c_str(), O_CREAT | O_WRONLY, 0644));
        ASSERT_EQ(::chmod((db + suffix).c_str(), 0644), 0);
    }
    h = tovra_open(dir.c_str());
    ASSERT_NE(h, nullptr);
    for (const char *suffix : {"", "-wal", "-shm"})
        EXPECT_EQ(modeOf(db + suffix), 0600u) << suffix;
    tovra_close(h);
    ::umask(oldMask);
    fs::remove_all(parent);
}

// A directory the user made is theirs: its mode stays, and one warning says it is open.
TEST(Core, AnOpenDataDirectoryKeepsItsModeWithAWarning) {
    std::string dir = tempDir();
    for (mode_t mode : {mode_t(0755), mode_t(0700)}) {
        ASSERT_EQ(::chmod(dir.c_str(), mode), 0);
        auto last = log::tail(0, 1);
        uint64_t since = last.empty() ? 0 : last.back().seq;
        void *h = tovra_open(dir.c_str());
        ASSERT_NE(h, nullptr);
        int warnings = 0;
        for (const log::Entry &e : log::tail(since, 1000))
            warnings += e.level == log::Level::Warning && e.msg.find("data dir " + dir) != std::string::npos &&
                        e.msg.find("mode 0755") != std::string::npos;
        EXPECT_EQ(warnings, mode == 0755 ? 1 : 0) << std::oct << mode;
        EXPECT_EQ(modeOf(dir), mode);
        tovra_close(h);
    }
    fs::remove_all(dir);
}

TEST(Core, DataDirectoryResolution) {
    std::string dir = tempDir();
    setenv("TOVRA_DATA_DIR", (dir + "/from-env").c_str(), 1);
    void *h = tovra_open(nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(static_cast<Core *>(h)->dataDir, dir + "/from-env");
    tovra_close(h);
    EXPECT_EQ(*resolveDataDir(""), dir + "/from-env");
    unsetenv("TOVRA_DATA_DIR");

    std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", dir.c_str(), 1);
    EXPECT_EQ(*resolveDataDir(nullptr), dir + "/.tovra");
    setenv("HOME", oldHome.c_str(), 1);

    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    EXPECT_EQ(*resolveDataDir("rel/dir/"), std::string(cwd) + "/rel/dir");
    fs::remove_all(dir);
}

TEST(Core, OpenFailureLogsAndReturnsNull) {
    testing::internal::CaptureStderr();
    void *h = tovra_open("/dev/null/x");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(h, nullptr);
    EXPECT_NE(err.find("error(runtime): tovra_open: data dir /dev/null/x: MkdirFailed"), std::string::npos) << err;
}

TEST(Core, VersionIsStaticDigitsAndPoints) {
    const char *v = tovra_version();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v, tovra_version());
    EXPECT_GT(std::strlen(v), 0u);
    EXPECT_EQ(std::string(v).find_first_not_of("0123456789."), std::string::npos);
}

TEST(Core, BadRequestsGetClearErrors) {
    Opened o;
    std::string deep(200, '[');
    std::string tooLarge((size_t(16) << 20) + 1, ' ');
    struct Case {
        std::string request, reply;
    } cases[] = {
        {"not json", R"({"id":"","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"bad request JSON"}})"},
        {"", R"({"id":"","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"bad request JSON"}})"},
        {"[1,2]", R"({"id":"","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"envelope not object"}})"},
        {"\"s\"", R"({"id":"","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"envelope not object"}})"},
        {"{\"id\":\"\xff\",\"action\":\"log.tail\"}",
         R"({"id":"","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"bad request JSON"}})"},
        {deep, R"({"id":"","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"bad request JSON"}})"},
        {R"({"id":"a","id":"b","action":"log.tail"})",
         R"({"id":"","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"bad request JSON"}})"},
        {tooLarge, R"({"id":"","ok":false,"error":{"code":"RESOURCE_TOO_LARGE","message":"ResourceTooLarge"}})"},
        {R"({"id":"q1","action":"no.such_verb","params":{}})",
         R"({"id":"q1","ok":false,"error":{"code":"UNKNOWN_VERB","message":"unknown verb: no.such_verb"}})"},
        {R"({"id":"a\"b","action":"view.snapshot"})",
         R"({"id":"a\"b","ok":false,"error":{"code":"UNKNOWN_VERB","message":"unknown verb: view.snapshot"}})"},
        {R"({"id":"s","action":"settings.get","params":{"key":"k"}})",
         R"({"id":"s","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing params.app_id"}})"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dispatch(o.core, c.request), c.reply) << c.request.substr(0, 60);
    EXPECT_EQ(o.runtime->calls.load(), 0); // nothing reached the runtime
    EXPECT_EQ(take(tovra_dispatch_inproc(o.core, nullptr, 0)),
              R"({"id":"","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"bad request JSON"}})");
}

TEST(Core, UnknownVerbIsLoggedAsAWarning) {
    Opened o;
    testing::internal::CaptureStderr();
    dispatch(o.core, R"({"id":"q1","action":"no.such_verb","params":{}})");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        err.find("warning(runtime): dispatch 'no.such_verb' -> 'UNKNOWN_VERB' error: unknown verb: no.such_verb"),
        std::string::npos)
        << err;
}

TEST(Core, LogTailShowsTheLatestLines) {
    Opened o;
    testing::internal::CaptureStderr();
    tovra_host_log("probe", 1, "hello");
    tovra_host_log(nullptr, 9, "x");
    tovra_host_log("s", 0, "y");
    tovra_host_log("s", 1, nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("info(probe): hello\n"), std::string::npos);
    EXPECT_NE(err.find("info(host): x\n"), std::string::npos);
    EXPECT_EQ(err.find("(s)"), std::string::npos);

    Arena a;
    auto reply = json::parse(a, dispatch(o.core, R"({"id":"t","action":"log.tail","params":{"limit":2}})"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->stringOr("id", ""), "t");
    const json::Value *entries = reply->findObject("data")->find("entries");
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].stringOr("msg", ""), "hello");
    EXPECT_EQ((*entries)[0].stringOr("scope", ""), "probe");
    EXPECT_EQ((*entries)[0].stringOr("level", ""), "info");
    EXPECT_EQ((*entries)[1].stringOr("msg", ""), "x");
    int64_t lastSeq = (*entries)[1].find("seq")->asInt();

    // A poller passing the last seq it saw gets nothing new.
    auto none = json::parse(a, dispatch(o.core, R"({"id":"t","action":"log.tail","params":{"since":)" +
                                                    std::to_string(lastSeq) + "}}"));
    EXPECT_EQ(none->findObject("data")->find("entries")->size(), 0u);
    // The file has the lines too.
    EXPECT_GT(fs::file_size(o.dir + "/tovra.log"), 0u);
}

TEST(Core, NullHandleGivesFailureValues) {
    EXPECT_EQ(tovra_dispatch_inproc(nullptr, "{}", 2), nullptr);
    EXPECT_EQ(tovra_bridge_dispatch_session(nullptr, 0, "a", "{}"), nullptr);
    EXPECT_EQ(tovra_scheduler_next_fire(nullptr), 0);
    tovra_set_host_invoke(nullptr, nullptr, nullptr);
    tovra_close(nullptr);
    tovra_free_string(nullptr);
    Opened o;
    EXPECT_EQ(tovra_bridge_dispatch_session(o.core, 0, nullptr, "{}"), nullptr);
    EXPECT_EQ(tovra_bridge_dispatch_session(o.core, 0, "a", nullptr), nullptr);
    // No scheduler yet: nothing is scheduled.
    EXPECT_EQ(tovra_scheduler_next_fire(o.core), 0);
}

TEST(Core, HostVerbsReachTheCallbackWithItsContext) {
    Opened o;
    const char *req = R"({"id":"w","action":"window.close","params":{"app_id":"x"}})";
    EXPECT_EQ(dispatch(o.core, req),
              R"({"id":"w","ok":false,"error":{"code":"NO_CALLBACK","message":"no host-invoke callback"}})");

    HostRecorder rec;
    tovra_set_host_invoke(o.core, &rec, &HostRecorder::invoke);
    EXPECT_EQ(dispatch(o.core, req), R"({"id":"w","ok":true,"data":{"closed":true}})");
    EXPECT_EQ(rec.verb, "host.window.close");
    EXPECT_EQ(rec.params, R"({"app_id":"x"})");

    rec.reply = R"({"ok":false,"error":{"code":"INTERNAL","message":"no such window"}})";
    EXPECT_EQ(dispatch(o.core, req),
              R"({"id":"w","ok":false,"error":{"code":"INTERNAL","message":"no such window"}})");

    rec.reply = nullptr;
    EXPECT_EQ(dispatch(o.core, req),
              R"({"id":"w","ok":false,"error":{"code":"INTERNAL","message":"host call failed: host.window.close"}})");

    // A second pair replaces the first; NULL removes the hook.
    HostRecorder other;
    tovra_set_host_invoke(o.core, &other, &HostRecorder::invoke);
    dispatch(o.core, R"({"id":"d","action":"daemon.stop","params":{"pid":7}})");
    EXPECT_EQ(other.verb, "host.daemon.stop");
    EXPECT_EQ(other.params, R"({"pid":7})");
    EXPECT_EQ(rec.calls, 3);
    tovra_set_host_invoke(o.core, nullptr, nullptr);
    EXPECT_NE(dispatch(o.core, req).find("NO_CALLBACK"), std::string::npos);
}

TEST(Core, BridgeRequestsRunThroughTheLoop) {
    Opened o;
    EXPECT_EQ(take(tovra_bridge_dispatch_session(o.core, 0, "focused", R"({"id":"b1","action":"settings.get"})")),
              R"({"id":"b1","ok":true,"data":{"app":"focused","window":42}})");
    EXPECT_EQ(dispatch(o.core, R"({"id":"b2","action":"settings.get","params":{"app_id":"x","window_id":7}})"),
              R"({"id":"b2","ok":true,"data":{"app":"x","window":7}})");
}

TEST(Core, ManyThreadsThroughTheLoopGetTheirOwnIds) {
    Opened o;
    constexpr int kThreads = 8, kEach = 1000;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                std::string id = std::to_string(t) + "-" + std::to_string(i);
                std::string reply = take(tovra_bridge_dispatch_session(
                    o.core, 1, "a", (R"({"id":")" + id + R"(","action":"settings.get"})").c_str()));
                if (reply.rfind(R"({"id":")" + id + R"(","ok":true)", 0) != 0)
                    wrong.fetch_add(1);
            }
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(o.runtime->calls.load(), kThreads * kEach);
}

TEST(Core, CloseWaitsForRequestsInFlight) {
    auto *o = new Opened;
    std::atomic<bool> release{false};
    o->runtime->gateOpen = &release;
    constexpr int kThreads = 8;
    const int start = gCompleted.load();
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, core = o->core] {
            char *r = tovra_bridge_dispatch_session(core, 1, "a", R"({"id":"c","action":"settings.get"})");
            if (r)
                answered.fetch_add(1);
            tovra_free_string(r);
        });
    // Every caller is inside the core before close begins: one held in the runtime, the
    // others queued on the loop.
    while (o->core->gate.activeCount() < kThreads)
        std::this_thread::yield();
    Core *core = o->core;
    o->core = nullptr;
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        closeCore(core);
        closed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(closed.load()) << "close did not wait for the requests in flight";
    release = true;
    closer.join();
    EXPECT_EQ(gCompleted.load() - start, kThreads) << "close returned before every request had run";
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(answered.load(), kThreads);
    delete o;
}

TEST(Core, DevelopmentRequestLogMasksSecrets) {
    Opened o;
    uint64_t since = 0;
    for (const auto &e : log::devTail(0, 2048))
        since = e.seq;
    dispatch(o.core, R"({"id":"x","action":"log.tail","params":{"limit":1}})");
    EXPECT_TRUE(log::devTail(since, 2048).empty()); // off unless a watcher asks

    o.runtime->devLog = true;
    dispatch(o.core, R"({"id":"x","action":"log.tail","params":{"limit":1}})");
    dispatch(o.core, R"({"id":"y","action":"secrets.set","params":{"app_id":"a","key":"k","value":"hunter2"}})");
    dispatch(o.core, R"({"id":"z","action":"dev.log.tail","params":{}})");
    dispatch(o.core, R"({"id":"u","action":"no.verb"})");
    std::vector<std::string> lines;
    for (const auto &e : log::devTail(since, 2048))
        lines.push_back(e.text);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], R"(-> log.tail {"limit":1})");
    EXPECT_TRUE(lines[1].starts_with("<- log.tail ok ")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with("ms")) << lines[1];
    EXPECT_EQ(lines[2], "-> secrets.set {...}");
    EXPECT_EQ(lines[3], "-> bridge a secrets.set");
    EXPECT_EQ(lines[4], "<- bridge a secrets.set ok");
    EXPECT_TRUE(lines[5].starts_with("<- secrets.set ok ")) << lines[5];
    EXPECT_EQ(lines[6], "-> no.verb {}");
    EXPECT_TRUE(lines[7].starts_with("<- no.verb UNKNOWN_VERB ")) << lines[7];
    for (const auto &l : lines)
        EXPECT_EQ(l.find("hunter2"), std::string::npos);
}

TEST(Core, TheOpenedCoreKnowsTheBridgeActions) {
    std::string dir = tempDir();
    void *h = tovra_open(dir.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(dispatch(h, R"({"id":"s","action":"secrets.get","params":{"key":"k"}})"),
              R"({"id":"s","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing params.app_id"}})");
    EXPECT_NE(dispatch(h, R"({"id":"x","action":"secrets.nope","params":{"app_id":"a"}})").find("UNKNOWN_VERB"),
              std::string::npos);
    tovra_close(h);
    fs::remove_all(dir);
}
