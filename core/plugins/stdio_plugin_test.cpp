#include "core/plugins/stdio_plugin.h"

#include "core/base/log.h"
#include "core/plugins/plugin_resolver.h"
#include "core/plugins/stdio_backend.h"
#include "core/plugins/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <thread>

using namespace tovra;
using namespace tovra::plugins;
using namespace tovra::plugins::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct Event {
    std::string name, payload, source, version;
};

struct StdioTest : ::testing::Test {
    TempDir tmp;
    fs::path plugins = tmp.path / "plugins";
    Io io;
    StdioLimits limits{2000ms, 2000ms, 2000ms};

    // "<plugins>/<name>/<version>/" with the test plugin as dist/<name> and its fixture.
    fs::path package(std::string_view name, std::string_view version, std::string_view fixture = "{}",
                     std::string_view emits = "[]") {
        fs::path dir = plugins / std::string(name) / std::string(version);
        fs::create_directories(dir / "dist");
        fs::create_symlink(TOVRA_STDIO_TEST_PLUGIN, dir / "dist" / std::string(name));
        writeFile(dir / "dist/fixture.json", fixture);
        std::string manifest = wholeManifest(name, version, "stdio");
        manifest.replace(manifest.find(R"("capabilities":[])"), 17, R"("capabilities":[],"emits":)" + std::string(emits));
        writeFile(dir / "tplugin.json", manifest);
        return dir;
    }
    std::string exe(std::string_view name, std::string_view version) {
        return (plugins / std::string(name) / std::string(version) / "dist" / std::string(name)).string();
    }
    Result<std::unique_ptr<StdioPlugin>> start(std::string_view fixture, std::string *log = nullptr) {
        package("demo", "1.0.0", fixture);
        Result<std::unique_ptr<StdioPlugin>> p = fail(Error::Internal);
        std::string err = stderrOf([&] {
            p = StdioPlugin::spawn(io, "demo", exe("demo", "1.0.0"), limits);
            if (p)
                EXPECT_TRUE((*p)->startThreads());
        });
        if (log)
            *log = err;
        return p;
    }
};

bool noChildLeft() { return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

std::string reply(StdioPlugin &p, std::string_view action, std::string_view params) {
    auto r = p.call(action, params);
    return r ? *r : std::string(errorName(r.error()));
}

std::string replyBody(std::string_view body) {
    std::string q;
    json::appendQuoted(q, body);
    return "{\"body\":" + q + "}";
}

} // namespace

TEST_F(StdioTest, Handshake) {
    struct Case {
        std::string fixture;
        std::optional<Error> error;
        std::string_view logged;
    } cases[] = {
        {"{}", std::nullopt, ""},
        {R"({"init_reply":"{\"id\":0,\"result\":{}}"})", std::nullopt, ""},
        {R"({"init_reply":"{\"result\":{\"protocolVersion\":5}}"})", std::nullopt, ""},
        {R"({"init_reply":"{\"result\":{\"protocolVersion\":\"2025-03-26\"}}"})", Error::HandshakeProtocolMismatch,
         "stdio plugin demo negotiated protocolVersion '2025-03-26' != tovra's '2024-11-05'"},
        {R"({"init_reply":"{\"id\":0,\"error\":{}}"})", Error::HandshakeBadJson, ""},
        {R"({"init_reply":"[]"})", Error::HandshakeBadJson, ""},
        {R"({"stderr_before_init":"cannot start\n","exit_before_init":true})", Error::HandshakeReadFailed,
         "stdio plugin demo stderr (last words):\ncannot start"},
        {R"({"stdout_before_init":"garbage\n"})", Error::HandshakeReadFailed, "framing error"},
        {R"({"init_delay_ms":100})", std::nullopt, ""},
    };
    for (const Case &c : cases) {
        fs::remove_all(plugins);
        std::string log;
        auto p = start(c.fixture, &log);
        EXPECT_EQ(p ? std::nullopt : std::optional(p.error()), c.error) << c.fixture;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        p = fail(Error::Internal);
        EXPECT_TRUE(noChildLeft()) << c.fixture;
    }
}

TEST_F(StdioTest, AHandshakePastTheLimitKillsTheChildAtOnce) {
    limits.handshake = 300ms;
    auto began = std::chrono::steady_clock::now();
    auto p = start(R"({"init_delay_ms":20000})");
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), Error::SpawnTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
    EXPECT_TRUE(noChildLeft());
    EXPECT_EQ(errorName(StdioPlugin::spawn(io, "demo", (tmp.path / "missing").string(), limits).error()),
              "SpawnFailed");
}

TEST_F(StdioTest, ToolCalls) {
    auto p = start("{}");
    ASSERT_TRUE(p);
    StdioPlugin &plugin = **p;
    struct Case {
        std::string action, params, reply;
    } cases[] = {
        {"echo", "", R"({"ok":true,"data":{"name":"demo.echo","arguments":{}}})"},
        {"echo", "null", R"({"ok":true,"data":{"name":"demo.echo","arguments":null}})"},
        {"echo", R"({"n":2})", R"({"ok":true,"data":{"name":"demo.echo","arguments":{"n":2}}})"},
        // The action is the tool's whole name: it cannot add members to the request.
        {R"(echo","name":"demo.delete)", "{}",
         R"({"ok":true,"data":{"name":"demo.echo\",\"name\":\"demo.delete","arguments":{}}})"},
        {"reply", replyBody(R"({"id":$ID,"result":{}})"), R"({"ok":true,"data":{}})"},
        {"reply", replyBody(R"({"id":$ID,"result":{"content":[{"type":"text","text":"{\"n\":2}"}]}})"),
         R"({"ok":true,"data":{"n":2}})"},
        {"reply", replyBody(R"({"id":$ID,"result":{"content":[{"type":"text"}]}})"), "DispatchBadJson"},
        {"reply", replyBody(R"({"id":$ID,"result":{"content":[{"text":"{} {}"}]}})"), "DispatchBadJson"},
        {"reply", replyBody(R"({"id":$ID,"result":{"content":[{"text":"1,\"x\":2"}]}})"), "DispatchBadJson"},
        {"reply", replyBody(R"({"id":$ID,"error":{"code":-32601,"message":"no such tool"}})"),
         R"({"ok":false,"error":{"code":-32601,"message":"no such tool"}})"},
        {"reply", replyBody(R"({"id":$ID,"error":{}})"), R"({"ok":false,"error":{"code":-32000,"message":"plugin error"}})"},
        {"reply", replyBody(R"({"id":$ID,"error":"x"})"), "DispatchBadJson"},
        {"reply", replyBody(R"({"id":$ID})"), "DispatchBadJson"},
        {"reply", replyBody(R"({"id":$ID.7,"result":{}})"), R"({"ok":true,"data":{}})"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(reply(plugin, c.action, c.params), c.reply) << c.action << " " << c.params;
}

TEST_F(StdioTest, UnansweredCallsTimeOutAndThePluginServesOn) {
    limits.call = 300ms;
    auto p = start("{}");
    ASSERT_TRUE(p);
    for (std::string_view body : {R"({"id":"$ID","result":{}})", R"({"id":-1,"result":{}})"})
        EXPECT_EQ(reply(**p, "reply", replyBody(body)), "DispatchTimeout") << body;
    EXPECT_EQ(reply(**p, "hang", "{}"), "DispatchTimeout");
    EXPECT_EQ(reply(**p, "echo", "{}"), R"({"ok":true,"data":{"name":"demo.echo","arguments":{}}})");
}

TEST_F(StdioTest, EndedCallsAnswerClosedAtOnce) {
    // A handle closing ends the calls waiting on a silent child, and refuses later ones, well
    // before the call's own limit.
    auto p = start("{}");
    ASSERT_TRUE(p);
    std::vector<std::string> replies(3);
    std::vector<std::thread> callers;
    for (std::string &r : replies)
        callers.emplace_back([&] { r = reply(**p, "hang", "{}"); });
    std::this_thread::sleep_for(100ms);
    auto began = std::chrono::steady_clock::now();
    (*p)->endCalls();
    for (auto &t : callers)
        t.join();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s); // the call's limit is 30 s
    for (const std::string &r : replies)
        EXPECT_EQ(r, "Closed");
    EXPECT_EQ(reply(**p, "echo", "{}"), "Closed");
}

TEST_F(StdioTest, AChildThatStopsReadingDoesNotHoldTheCaller) {
    limits.call = 300ms;
    limits.termGrace = 300ms;
    auto p = start("{}");
    ASSERT_TRUE(p);
    EXPECT_EQ(reply(**p, "deaf", "{}"), R"({"ok":true,"data":{}})");
    std::string big = "{\"pad\":\"" + std::string(1 << 20, 'p') + "\"}";
    auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(reply(**p, "echo", big), "DispatchWriteFailed");
    EXPECT_EQ(reply(**p, "echo", "{}"), "DispatchWriteFailed"); // the half frame ended the pipe
    (*p)->deinit();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
}

TEST_F(StdioTest, ConcurrentCallersEachGetTheirOwnAnswer) {
    auto p = start("{}");
    ASSERT_TRUE(p);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                std::string args = "{\"t\":" + std::to_string(t) + ",\"i\":" + std::to_string(i) + "}";
                EXPECT_EQ(reply(**p, "echo", args),
                          R"({"ok":true,"data":{"name":"demo.echo","arguments":)" + args + "}}");
            }
        });
    for (auto &t : threads)
        t.join();
}

TEST_F(StdioTest, ACallAndASubscriptionAnsweredOutOfOrder) {
    auto p = start("{}");
    ASSERT_TRUE(p);
    std::string deferred;
    std::thread caller([&] { deferred = reply(**p, "defer", "{}"); });
    // The subscription is answered first, then the call that waited longer.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE((*p)->subscribe("changed", [](std::string_view, std::string_view) {}));
    // Should the subscription have gone first after all, this answer releases the held one.
    EXPECT_TRUE((*p)->call("echo", "{}"));
    caller.join();
    EXPECT_EQ(deferred, R"({"ok":true,"data":"deferred"})");
}

TEST_F(StdioTest, AChildThatExitsMidCall) {
    auto p = start("{}");
    ASSERT_TRUE(p);
    std::string log = stderrOf([&] {
        EXPECT_EQ(reply(**p, "exit", "{}"), "DispatchReadFailed");
        EXPECT_EQ(reply(**p, "echo", "{}"), "ReaderDead");
    });
    EXPECT_NE(log.find("stdio plugin demo framing error (header EOF before terminator): 0B read"), std::string::npos)
        << log;
}

TEST_F(StdioTest, StandardErrorLines) {
    std::atomic<bool> watching{true};
    package("demo", "1.0.0", R"({"stderr":"a\r\n\r\nb"})");
    uint64_t since = log::devTail(0, 1).empty() ? 0 : log::devTail(0, 1).back().seq;
    std::string log = stderrOf([&] {
        auto p = StdioPlugin::spawn(io, "demo", exe("demo", "1.0.0"), limits, &watching);
        ASSERT_TRUE(p);
        ASSERT_TRUE((*p)->startThreads());
        (*p)->emitPluginLog(std::string(2000, 'L'));
        // The child writes its standard error before it serves calls.
        EXPECT_TRUE((*p)->call("echo", "{}"));
        (*p)->deinit(); // "b" has no line feed: it is logged when the stream ends
    });
    EXPECT_NE(log.find("[plugin:demo] a\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[plugin:demo] b\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("[plugin:demo] \n"), std::string::npos) << log;
    std::vector<std::string> ring;
    for (const log::DevEntry &e : log::devTail(since, 100))
        ring.push_back(e.text);
    EXPECT_NE(std::find(ring.begin(), ring.end(), "[plugin:demo] <clipped>"), ring.end());
    EXPECT_NE(std::find(ring.begin(), ring.end(), "[plugin:demo] a"), ring.end());
}

TEST_F(StdioTest, AChildThatIgnoresSigtermIsGoneAfterTheGrace) {
    limits.termGrace = 300ms;
    auto p = start(R"({"ignore_term":true})");
    ASSERT_TRUE(p);
    pid_t pid = (*p)->pid();
    auto began = std::chrono::steady_clock::now();
    (*p)->deinit();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
    EXPECT_NE(::kill(pid, 0), 0);
    EXPECT_EQ(reply(**p, "echo", "{}"), "ReaderDead");
}

TEST_F(StdioTest, ADescendantHoldingThePipesDoesNotHoldTheStop) {
    auto p = start("{}");
    ASSERT_TRUE(p);
    std::string r = reply(**p, "holder", "{}");
    ASSERT_TRUE(r.starts_with(R"({"ok":true,"data":{"pid":)")) << r;
    pid_t holder = std::stoi(r.substr(r.rfind(':') + 1));
    auto began = std::chrono::steady_clock::now();
    (*p)->deinit();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    ::kill(holder, SIGKILL);
}

TEST_F(StdioTest, UpgradesKeepOrStopTheOldChild) {
    Resolver host(io);
    host.setBackend(PluginKind::Stdio, std::make_unique<StdioBackend>(io, nullptr, nullptr, limits));
    package("demo", "1.0.0");
    ASSERT_EQ(host.reload(plugins.string())->counts.added, 1u);
    auto pidOf = [&](std::string_view version) {
        runtime::PluginCall c{"app", "default", "demo", version, "pid", "{}"};
        auto r = host.registry()->dispatch(c);
        return r ? *r : std::string(errorName(r.error()));
    };
    std::string first = pidOf("1.0.0");
    // A newer directory whose manifest declares 1.1.0: added beside, the old child serves on.
    package("demo", "1.1.0");
    std::string log;
    Result<Resolver::Reload> r = fail(Error::Internal);
    log = stderrOf([&] { r = host.reload(plugins.string()); });
    EXPECT_EQ(r->counts.upgraded, 1u);
    EXPECT_NE(log.find("stdio plugin demo hot-upgraded v1.0.0 \u2192 v1.1.0 ("), std::string::npos) << log;
    EXPECT_EQ(pidOf("1.0.0"), first);
    EXPECT_TRUE(host.registry()->hasVersion("demo", "1.1.0"));
    // One whose manifest still declares 1.1.0 swaps that entry; a failed handshake changes nothing.
    fs::path dir = package("demo", "1.2.0", R"({"exit_before_init":true})");
    EXPECT_EQ(host.reload(plugins.string())->counts.upgraded, 0u);
    fs::remove_all(dir);
    dir = package("demo", "1.2.0");
    std::string manifest = wholeManifest("demo", "1.1.0", "stdio");
    writeFile(dir / "tplugin.json", manifest);
    std::string before = pidOf("1.1.0");
    EXPECT_EQ(host.reload(plugins.string())->counts.upgraded, 1u);
    std::string after = pidOf("1.1.0");
    EXPECT_NE(after, before);
    EXPECT_TRUE(after.starts_with(R"({"ok":true,"data":)")) << after;
    pid_t old = std::stoi(before.substr(before.find("data\":") + 6));
    EXPECT_NE(::kill(old, 0), 0); // stopped and reaped
    host.retireDiskPlugins();
    EXPECT_TRUE(noChildLeft());
}

TEST_F(StdioTest, TheBackendRegistersSubscribesAndRetires) {
    std::mutex mu;
    std::vector<Event> events;
    auto backend = std::make_unique<StdioBackend>(
        io,
        [&](std::string_view n, std::string_view p, std::string_view s, std::string_view v) {
            std::lock_guard lock(mu);
            events.push_back({std::string(n), std::string(p), std::string(s), std::string(v)});
        },
        nullptr, limits);
    Resolver host(io);
    host.setBackend(PluginKind::Stdio, std::move(backend));
    fs::path dir = package("demo", "1.0.0", R"({"subscribe_error":["refused"]})", R"(["changed","moved","refused"])");
    std::string log;
    Result<Resolver::Reload> r = fail(Error::Internal);
    log = stderrOf([&] { r = host.reload(plugins.string()); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->counts.added, 1u) << log;
    EXPECT_NE(log.find("stdio plugin demo loaded from " + dir.string()), std::string::npos) << log;
    EXPECT_NE(log.find("stdio plugin demo subscribed to changed"), std::string::npos) << log;
    EXPECT_NE(log.find("stdio plugin demo subscribed to moved"), std::string::npos) << log;
    EXPECT_NE(log.find("stdio plugin demo subscribe(refused) failed: PluginError"), std::string::npos) << log;

    EXPECT_TRUE(call(*host.registry(), "demo"));
    runtime::PluginCall notify{"app", "default", "demo", "", "notify", R"({"params":{"uri":"moved","n":1}})"};
    EXPECT_TRUE(host.registry()->dispatch(notify));
    runtime::PluginCall ignored{"app", "default", "demo", "", "notify", R"({"params":{"uri":"refused"}})"};
    EXPECT_TRUE(host.registry()->dispatch(ignored));
    {
        // The notification comes before the call's answer, on the reader thread.
        std::lock_guard lock(mu);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, "demo.moved");
        EXPECT_EQ(events[0].payload, R"({"uri":"moved","n":1})");
        EXPECT_EQ(events[0].source, "demo");
        EXPECT_EQ(events[0].version, "1.0.0");
    }
    r = host.reload(plugins.string());
    EXPECT_EQ(r->counts.skipped, 1u);
    host.retireDiskPlugins();
    EXPECT_TRUE(noChildLeft());
}
