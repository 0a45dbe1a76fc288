// A real runtime on its socket against careless and hostile peers, most of them in processes
// of their own: a renderer that stops reading, replies too deep or too large to send, a second
// runtime on the same data directory, renderers sharing a window, ids of every kind.
#include "core/tovra.h"

#include "core/api/core.h"
#include "core/api/runtime_adapter.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/servers/msgpack.h"
#include "core/servers/server.h"
#include "core/servers/testing/client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

using namespace tovra;
using tovra::serve::peer::Client;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotes =
    R"({"manifest":{"id":"notes","name":"Notes","version":"1.0.0","permissions":["data:read","data:write"],)"
    R"("collections":{"notes":{"schema":{}},"deep":{"schema":{}},"big":{"schema":{}}}},"ui":{"type":"Page"}})";

struct ServedRuntime {
    explicit ServedRuntime(std::string existing = "") {
        if (existing.empty()) {
            char tmpl[] = "/tmp/tovra-serve-peers-XXXXXX";
            dir = mkdtemp(tmpl);
            owner = true;
        } else {
            dir = existing;
        }
        socket = dir + "/tovra.sock";
        handle = tovra_open(dir.c_str());
        EXPECT_NE(handle, nullptr);
        auto *core = static_cast<api::Core *>(handle);
        EXPECT_TRUE(core->provider->putTovra("notes", kNotes, 1));
        fd = tovra_serve_start(handle, socket.c_str());
        if (fd >= 0)
            loop = std::thread([this] { tovra_serve_run(handle, fd, nullptr); });
    }
    ~ServedRuntime() {
        if (fd >= 0) {
            tovra_serve_shutdown(fd);
            loop.join();
        }
        tovra_close(handle);
        if (owner)
            fs::remove_all(dir);
    }
    // Waits until the server holds n connections (a departed peer's end has run).
    bool waitConnections(size_t n) {
        auto *core = static_cast<api::Core *>(handle);
        for (int i = 0; i < 5000; ++i) {
            {
                std::lock_guard lock(core->serverMu);
                if (core->server && core->server->connectionCount() == n)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    Client client(std::string_view codec = "", std::string_view role = "") const {
        Client c(socket);
        EXPECT_TRUE(c.connected());
        EXPECT_TRUE(c.hello(codec, role));
        return c;
    }
    std::string dir, socket;
    bool owner = false;
    void *handle = nullptr;
    int32_t fd = -1;
    std::thread loop;
};

// The parsed result of a reply, or null when the text is none.
json::Value parsed(Arena &a, const std::optional<std::string> &text) {
    if (!text)
        return json::Value::null();
    auto v = json::parse(a, *text);
    return v ? *v : json::Value::null();
}

std::string errorCodeOf(const std::optional<std::string> &result) {
    Arena a;
    json::Value v = parsed(a, result);
    const json::Value *e = v.isObject() ? v.findObject("error") : nullptr;
    return e ? std::string(e->stringOr("code", "")) + " " + std::string(e->stringOr("message", "")) : "";
}

// A child process running body; what it writes to its report descriptor is read back.
// A child forked while other threads run may find the allocator locked by one of them for
// ever (the address sanitizer's is not released at fork), so peers that allocate much are
// forked by prepare() before the runtime starts its threads and run body on start().
struct PeerProcess {
    pid_t pid = -1;
    int report = -1;
    int go = -1;
    static PeerProcess spawn(const std::function<int(int report)> &body) {
        PeerProcess c = prepare(body);
        c.start();
        return c;
    }
    static PeerProcess prepare(const std::function<int(int report)> &body) {
        int p[2], g[2];
        if (::pipe(p) != 0)
            return {};
        if (::pipe(g) != 0) {
            ::close(p[0]);
            ::close(p[1]);
            return {};
        }
        PeerProcess c;
        c.pid = ::fork();
        if (c.pid == 0) {
            ::close(p[0]);
            ::close(g[1]);
            char ch;
            if (::read(g[0], &ch, 1) != 1)
                ::_exit(3);
            ::_exit(body(p[1]));
        }
        ::close(p[1]);
        ::close(g[0]);
        c.report = p[0];
        c.go = g[1];
        return c;
    }
    void start() {
        if (go >= 0) {
            [[maybe_unused]] ssize_t n = ::write(go, "g", 1);
            ::close(go);
            go = -1;
        }
    }
    // One line from the child, without its newline; what came when it ends or goes silent
    // for timeoutMs.
    std::string line(int timeoutMs = 120000) {
        std::string out;
        char ch;
        pollfd p{report, POLLIN, 0};
        while (::poll(&p, 1, timeoutMs) > 0 && ::read(report, &ch, 1) == 1 && ch != '\n')
            out += ch;
        return out;
    }
    int wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(report);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void kill() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            wait();
        }
    }
};

void say(int fd, const std::string &text) {
    std::string line = text + "\n";
    [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
}

// The result of the next response, skipping the notifications before it.
std::optional<std::string> responseOf(Client &c, int timeoutMs = 30000) {
    for (;;) {
        auto m = c.nextJson(timeoutMs);
        if (!m)
            return std::nullopt;
        Arena a;
        auto v = json::parse(a, *m);
        if (v && v->find("id") && v->find("result"))
            return json::toString(*v->find("result"));
    }
}

bool okResult(const std::optional<std::string> &result) {
    Arena a;
    json::Value v = parsed(a, result);
    return v.isObject() && v.trueAt("ok");
}

class ServePeersTest : public ::testing::Test {
protected:
    void SetUp() override { log::setStderrEnabled(false); }
    void TearDown() override { log::setStderrEnabled(true); }
};

} // namespace

// A renderer subscribes many times over and never reads again while another process writes
// 10,000 records: the writer is never held, a third client's lists keep answering, the
// stalled renderer is disconnected once its queue is full, and every acknowledged record is
// there afterwards.
TEST_F(ServePeersTest, PeerThatStopsReadingHoldsNobody) {
    char tmpl[] = "/tmp/tovra-serve-peers-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string socket = dir + "/tovra.sock";
    constexpr int kSubscriptions = 1000;
    constexpr int kRecords = 10000;
    PeerProcess stalled = PeerProcess::prepare([&](int report) {
        Client c(socket);
        c.hello("", "renderer");
        c.request(1, "window.open", R"({"app_id":"notes"})");
        if (!okResult(c.nextResult()))
            return 1;
        for (int i = 0; i < kSubscriptions; ++i) {
            c.request(2 + i, "data.subscribe", R"({"app_id":"notes","collection":"notes"})");
            if (!okResult(c.nextResult()))
                return 2;
        }
        say(report, "subscribed");
        // From here on nothing is read; the server must end this connection by itself,
        // which shows as a hang-up although unread events fill the receive buffer.
        for (;;) {
            pollfd p{c.fd(), POLLRDHUP, 0};
            if (::poll(&p, 1, 1000) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
                say(report, "disconnected");
                return 0;
            }
        }
    });
    PeerProcess writer = PeerProcess::prepare([&](int report) {
        Client c(socket);
        c.hello("msgpack");
        int acknowledged = 0;
        for (int i = 0; i < kRecords; ++i) {
            c.request(i, "data.create",
                      R"({"app_id":"notes","collection":"notes","data":{"n":)" + std::to_string(i) + "}}");
            auto reply = c.nextResult(60000);
            if (!reply)
                break;
            acknowledged += okResult(reply);
        }
        say(report, std::to_string(acknowledged));
        return 0;
    });
    struct RemoveDir {
        const std::string &dir;
        ~RemoveDir() { fs::remove_all(dir); }
    } removeDir{dir};
    ServedRuntime r(dir);
    stalled.start();
    ASSERT_EQ(stalled.line(), "subscribed");
    writer.start();

    // The third client lists throughout, keeping how long each answer took.
    std::atomic<bool> done{false};
    std::vector<int64_t> latencyMs;
    std::atomic<int> unanswered{0};
    std::thread lister([&] {
        Client c = r.client();
        for (int i = 0; !done.load(); ++i) {
            auto began = std::chrono::steady_clock::now();
            c.request(i, "data.list", R"({"app_id":"notes","collection":"notes","query":{"limit":1}})");
            auto reply = c.nextResult(30000);
            latencyMs.push_back(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count());
            if (!okResult(reply))
                unanswered.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    std::string acknowledged = writer.line();
    EXPECT_EQ(writer.wait(), 0);
    done = true;
    lister.join();
    EXPECT_EQ(acknowledged, std::to_string(kRecords));
    // A held writer made the lists never answer. The bound is on the 95th percentile, and is a
    // stall's (a second), so that a loaded machine's stray pauses do not decide; sanitizers
    // slow every request. How long they take is bench/headless_second_client_bench.cpp's to measure.
    EXPECT_EQ(unanswered.load(), 0);
    ASSERT_FALSE(latencyMs.empty());
    std::sort(latencyMs.begin(), latencyMs.end());
    int64_t p95 = latencyMs[latencyMs.size() * 95 / 100];
    EXPECT_LT(p95, 1000);
    std::printf("lists while writing: %zu, 95th percentile %lld ms, slowest %lld ms\n", latencyMs.size(),
                static_cast<long long>(p95), static_cast<long long>(latencyMs.back()));

    // The stalled renderer was disconnected by the server, not by this test.
    EXPECT_EQ(stalled.line(), "disconnected");
    EXPECT_EQ(stalled.wait(), 0);

    // Every acknowledged record is stored.
    Client c = r.client();
    int64_t stored = 0;
    for (int offset = 0;; offset += 1000) {
        c.request(1, "data.list",
                  R"({"app_id":"notes","collection":"notes","query":{"limit":1000,"offset":)" + std::to_string(offset) +
                      "}}");
        Arena a;
        json::Value v = parsed(a, c.nextResult(30000));
        ASSERT_TRUE(v.isObject() && v.trueAt("ok"));
        int64_t page = v.findObject("data")->find("total")->asInt();
        stored += page;
        if (page < 1000)
            break;
    }
    EXPECT_EQ(stored, kRecords);
}

// Replies too deep or too large for a frame: each request gets exactly one response, its
// data or its error, and the connection goes on.
TEST_F(ServePeersTest, RepliesTooDeepOrTooLargeAreAnswered) {
    ServedRuntime r;
    auto nest = [](int levels, std::string_view inner) {
        std::string s;
        for (int i = 0; i < levels; ++i)
            s += R"({"a":)";
        s += inner;
        s += std::string(levels, '}');
        return s;
    };
    std::string statePath = "/state";
    for (int i = 0; i < 100; ++i)
        statePath += "/d";
    {
        Client setup = r.client("msgpack");
        std::string mb(1000000, 'm');
        for (int i = 0; i < 20; ++i) {
            setup.request(i, "data.create", R"({"app_id":"notes","collection":"big","data":{"text":")" + mb + "\"}}");
            ASSERT_TRUE(okResult(setup.nextResult(30000)));
        }
    }
    struct Case {
        std::string_view what;
        std::string_view method;
        std::string params;
        std::string_view error; // "" for an ok reply
    } cases[] = {
        {"a record 124 levels deep is refused", "data.create",
         R"({"app_id":"notes","collection":"deep","data":)" + nest(124, "1") + "}",
         "VALIDATION_RECORD data nests deeper than 122 levels (a reply carries 127 with its envelope)"},
        {"so its collection stays listable", "data.list", R"({"app_id":"notes","collection":"deep"})", ""},
        {"a page of 20 MB is refused while it is built", "data.list",
         R"({"app_id":"notes","collection":"big","query":{"limit":1000}})", "RESOURCE_TOO_LARGE ResourceTooLarge"},
        {"a page of 10 MB is sent", "data.list", R"({"app_id":"notes","collection":"big","query":{"limit":10}})", ""},
        {"state 200 levels deep is stored", "setState",
         R"({"app_id":"notes","path":")" + statePath + R"(","value":)" + nest(99, "1") + "}", ""},
        {"its snapshot nests too deep to send", "window.state_snapshot", R"({"app_id":"notes"})",
         "INTERNAL ResourceTooLarge"},
    };
    for (std::string_view codec : {"", "msgpack"}) {
        Client c = r.client(codec, "renderer");
        c.request(1, "window.open", R"({"app_id":"notes","scope":"s)" + std::string(codec) + "\"}");
        ASSERT_TRUE(okResult(responseOf(c)));
        int64_t id = 10;
        for (const Case &k : cases) {
            ASSERT_TRUE(c.request(id, k.method, k.params)) << k.what;
            ASSERT_TRUE(c.request(id + 1, "tovra.list"));
            auto first = responseOf(c);
            ASSERT_TRUE(first) << k.what << " " << codec;
            if (k.error.empty())
                EXPECT_TRUE(okResult(first)) << k.what << " " << codec << ": " << first->substr(0, 300);
            else
                EXPECT_EQ(errorCodeOf(first), k.error) << k.what << " " << codec << ": " << first->substr(0, 300);
            Arena a;
            json::Value v = parsed(a, first);
            EXPECT_EQ(v.stringOr("id", ""), std::to_string(id)) << k.what;
            auto second = responseOf(c);
            ASSERT_TRUE(second) << k.what;
            EXPECT_TRUE(okResult(second)) << k.what;
            id += 2;
        }
    }
}

namespace {
bool logged(std::string_view needle) {
    for (const log::Entry &e : log::tail(0, log::kRingSlots))
        if (e.msg.find(needle) != std::string::npos)
            return true;
    return false;
}
} // namespace

// A second runtime on the same data directory must not take over the live socket: its start
// fails with the reason, and the first stays reachable, also after the second has closed.
TEST_F(ServePeersTest, SecondRuntimeDoesNotTakeOverALiveSocket) {
    ServedRuntime first;
    {
        ServedRuntime second(first.dir);
        EXPECT_EQ(second.fd, -3);
        EXPECT_TRUE(logged("another runtime serves " + first.socket));
        // The first is still answered while the second is open, through a peer in another process.
        PeerProcess probe = PeerProcess::spawn([&](int) {
            Client c(first.socket);
            c.hello();
            c.request(1, "tovra.list");
            return okResult(c.nextResult()) ? 0 : 1;
        });
        EXPECT_EQ(probe.wait(), 0);
    }
    EXPECT_TRUE(fs::exists(first.socket));
    Client c = first.client();
    ASSERT_TRUE(c.request(2, "tovra.list"));
    EXPECT_TRUE(okResult(c.nextResult()));
}

namespace {
// Reads until a notification holding the text arrives; false after timeoutMs without one.
bool eventArrives(Client &c, std::string_view text, int timeoutMs = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        auto m = c.nextJson(200);
        if (m && m->find("\"method\"") != std::string::npos && m->find(text) != std::string::npos)
            return true;
    }
    return false;
}

std::string create(Client &c, int64_t id) {
    c.request(id, "data.create", R"({"app_id":"notes","collection":"notes","data":{"n":1}})");
    return responseOf(c).value_or("<none>");
}
} // namespace

// Two renderers share the window of one tovra and scope; the second attached last. When the
// first leaves, the second keeps its sink and its subscriptions.
TEST_F(ServePeersTest, FirstRendererLeavingKeepsTheSecondsWindow) {
    ServedRuntime r;
    Client writer = r.client();
    Client second = r.client("msgpack", "renderer");
    {
        Client first = r.client("", "renderer");
        first.request(1, "window.open", R"({"app_id":"notes","scope":"shared"})");
        ASSERT_TRUE(okResult(responseOf(first)));
        second.request(1, "window.open", R"({"app_id":"notes","scope":"shared"})");
        ASSERT_TRUE(okResult(responseOf(second)));
        second.request(2, "data.subscribe", R"({"app_id":"notes","collection":"notes"})");
        ASSERT_TRUE(okResult(responseOf(second)));
        // The first connection's subscription is on the same window, made before the second came.
        first.request(2, "data.subscribe", R"({"app_id":"notes","collection":"notes"})");
        ASSERT_TRUE(okResult(responseOf(first)));
    }
    ASSERT_TRUE(r.waitConnections(2));
    ASSERT_TRUE(okResult(create(writer, 1)));
    EXPECT_TRUE(eventArrives(second, "invalidate"));
    second.request(3, "setState", R"({"app_id":"notes","path":"/state/x","value":5})");
    EXPECT_TRUE(eventArrives(second, "state.changed")); // it comes before the reply
    // When the second leaves too, the window's subscriptions end with it.
    second = Client();
    ASSERT_TRUE(r.waitConnections(1));
    auto *core = static_cast<api::Core *>(r.handle);
    EXPECT_EQ(api::runtimeOf(*core)->subscriptionCount(), 0u);
}

// After any client quits the tovra, a renderer's window.open attaches a new window, and the
// window verbs work on it again.
TEST_F(ServePeersTest, WindowOpensAgainAfterTheTovraQuit) {
    ServedRuntime r;
    Client renderer = r.client("", "renderer");
    Client other = r.client();
    renderer.request(1, "window.open", R"({"app_id":"notes"})");
    ASSERT_TRUE(okResult(responseOf(renderer)));
    other.request(1, "runtime.quit_app", R"({"app_id":"notes"})");
    ASSERT_TRUE(okResult(responseOf(other)));
    renderer.request(2, "window.open", R"({"app_id":"notes"})");
    ASSERT_TRUE(okResult(responseOf(renderer)));
    renderer.request(3, "setState", R"({"app_id":"notes","path":"/state/x","value":1})");
    EXPECT_TRUE(okResult(responseOf(renderer)));
    renderer.request(4, "data.subscribe", R"({"app_id":"notes","collection":"notes"})");
    EXPECT_TRUE(okResult(responseOf(renderer)));
    ASSERT_TRUE(okResult(create(other, 2)));
    EXPECT_TRUE(eventArrives(renderer, "invalidate"));
    renderer.request(5, "window.state_snapshot", R"({"app_id":"notes"})");
    auto snapshot = responseOf(renderer);
    EXPECT_TRUE(okResult(snapshot)) << snapshot.value_or("<none>");
    // A bridge action after a quit also attaches a new window instead of failing.
    other.request(3, "runtime.quit_app", R"({"app_id":"notes"})");
    ASSERT_TRUE(okResult(responseOf(other)));
    renderer.request(6, "setState", R"({"app_id":"notes","path":"/state/x","value":2})");
    EXPECT_TRUE(okResult(responseOf(renderer)));
}

// JSON-RPC ids of every kind come back as the request wrote them, in both codecs; the reply
// envelope inside carries the id as text.
TEST_F(ServePeersTest, IdsAreEchoedAsSent) {
    ServedRuntime r;
    struct Case {
        std::string_view sent;     // the id as JSON text
        std::string_view echoed;   // the response's id as JSON text
        std::string_view envelope; // the reply envelope's id
        std::string_view echoedMsgPack = ""; // when it differs
    } cases[] = {
        {R"("abc")", R"("abc")", "abc"},
        {R"("req-7")", R"("req-7")", "req-7"},
        {R"("42")", R"("42")", "42"},
        {R"("")", R"("")", ""},
        {"7", "7", "7"},
        {"-5", "-5", "-5"},
        {"9223372036854775807", "9223372036854775807", "9223372036854775807"},
        // MessagePack holds no number text: the test client writes it as a str, which comes back.
        {"9223372036854775808", "9223372036854775808", "9223372036854775808", R"("9223372036854775808")"},
        {"1.5", "1.5", "1.5"},
        {"null", "0", "0"},
    };
    for (std::string_view codec : {"", "msgpack"}) {
        Client c = r.client(codec);
        for (const Case &k : cases) {
            ASSERT_TRUE(c.message(R"({"jsonrpc":"2.0","id":)" + std::string(k.sent) +
                                  R"(,"method":"tovra.list","params":{}})"));
            auto m = c.nextJson();
            ASSERT_TRUE(m) << k.sent;
            Arena a;
            auto v = json::parse(a, *m);
            ASSERT_TRUE(v && v->find("id") && v->findObject("result")) << *m;
            EXPECT_EQ(json::toString(*v->find("id")),
                      codec.empty() || k.echoedMsgPack.empty() ? k.echoed : k.echoedMsgPack)
                << k.sent << " " << codec;
            EXPECT_EQ(v->findObject("result")->stringOr("id", "<none>"), k.envelope) << k.sent << " " << codec;
            EXPECT_TRUE(v->findObject("result")->trueAt("ok")) << *m;
        }
    }
}

namespace {
// A MessagePack data.create whose record holds `bad` as a str value, a bin value or a key.
std::string msgpackCreate(int64_t id, std::string_view bad, std::string_view form) {
    std::string out = "\x84";
    msgpack::encodeStr(out, "jsonrpc");
    msgpack::encodeStr(out, "2.0");
    msgpack::encodeStr(out, "id");
    msgpack::encodeValue(out, json::Value::integer(id));
    msgpack::encodeStr(out, "method");
    msgpack::encodeStr(out, "data.create");
    msgpack::encodeStr(out, "params");
    out += "\x83";
    msgpack::encodeStr(out, "app_id");
    msgpack::encodeStr(out, "notes");
    msgpack::encodeStr(out, "collection");
    msgpack::encodeStr(out, "notes");
    msgpack::encodeStr(out, "data");
    out += "\x81";
    if (form == "key") {
        msgpack::encodeStr(out, bad);
        out += '\x01';
    } else {
        msgpack::encodeStr(out, "t");
        if (form == "bin") {
            out += '\xc4';
            out += static_cast<char>(bad.size());
            out += bad;
        } else {
            msgpack::encodeStr(out, bad);
        }
    }
    return out;
}
} // namespace

// A request nested deeper than the readers go is answered under its own id in either codec,
// also when the depth sits in a member the reader meets before the id; the next one is served.
TEST_F(ServePeersTest, RequestsNestedTooDeeplyAreAnswered) {
    ServedRuntime r;
    Client json = r.client();
    Client pack = r.client("msgpack");
    for (size_t depth : {129, 200, 100000}) {
        std::string deep = std::string(depth, '[') + std::string(depth, ']');
        std::string text = R"({"jsonrpc":"2.0","params":{"app_id":"notes","collection":"notes","data":{"t":)" + deep +
                           R"(}},"id":"d)" + std::to_string(depth) + R"(","method":"data.create"})";
        ASSERT_TRUE(json.frame(text));
        auto m = json.nextJson();
        ASSERT_TRUE(m) << depth;
        Arena a;
        auto v = json::parse(a, *m);
        ASSERT_TRUE(v && v->find("id")) << *m;
        EXPECT_EQ(v->find("id")->asString(), "d" + std::to_string(depth));
        EXPECT_EQ(errorCodeOf(json::toString(*v->find("result"))),
                  "VALIDATION_MANIFEST request nested deeper than 128 levels");

        std::string out;
        msgpack::encodeMapHeader(out, 3);
        msgpack::encodeStr(out, "params");
        for (size_t i = 0; i < depth; ++i)
            msgpack::encodeArrayHeader(out, 1);
        out += '\xc0';
        msgpack::encodeStr(out, "id");
        out += '\x2a';
        msgpack::encodeStr(out, "method");
        msgpack::encodeStr(out, "data.create");
        ASSERT_TRUE(pack.frame(out));
        auto p = pack.nextJson();
        ASSERT_TRUE(p) << depth;
        auto w = json::parse(a, *p);
        ASSERT_TRUE(w && w->find("id")) << *p;
        EXPECT_EQ(w->find("id")->asInt(), 42);
        EXPECT_EQ(errorCodeOf(json::toString(*w->find("result"))),
                  "VALIDATION_MANIFEST request nested deeper than 128 levels");
    }
    json.request(7, "data.list", R"({"app_id":"notes","collection":"notes"})");
    EXPECT_TRUE(okResult(json.nextResult()));
}

// Strings that are not UTF-8 are refused in either codec with the same error, so JSON
// readers of the collection never see them; valid multi-byte text passes.
TEST_F(ServePeersTest, InvalidUtf8IsRefusedInBothCodecs) {
    ServedRuntime r;
    const std::string_view bads[] = {"\xff\xfe", "a\xc0\xaf", "\xed\xa0\x80", "\xe2\x82"};
    Client json = r.client();
    Client pack = r.client("msgpack");
    int64_t id = 1;
    for (std::string_view bad : bads) {
        std::string text = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                           R"(,"method":"data.create","params":{"app_id":"notes","collection":"notes","data":{"t":")" +
                           std::string(bad) + "\"}}}";
        ASSERT_TRUE(json.frame(text));
        auto reply = json.nextResult();
        EXPECT_EQ(errorCodeOf(reply), "VALIDATION_MANIFEST invalid UTF-8") << reply.value_or("<none>");
        ++id;
        for (std::string_view form : {"str", "bin", "key"}) {
            ASSERT_TRUE(pack.frame(msgpackCreate(id, bad, form)));
            auto m = pack.nextJson();
            ASSERT_TRUE(m) << form;
            Arena a;
            auto v = json::parse(a, *m);
            ASSERT_TRUE(v && v->findObject("result")) << *m;
            EXPECT_EQ(v->find("id")->asInt(), id) << form;
            EXPECT_EQ(errorCodeOf(json::toString(*v->find("result"))), "VALIDATION_MANIFEST invalid UTF-8") << form;
            ++id;
        }
    }
    // Valid text of every length goes through and reads back the same.
    ASSERT_TRUE(pack.frame(msgpackCreate(id++, "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "str")));
    EXPECT_TRUE(okResult(pack.nextResult()));
    json.request(id++, "data.list", R"({"app_id":"notes","collection":"notes"})");
    auto page = json.next();
    ASSERT_TRUE(page);
    Arena a;
    auto v = json::parse(a, *page); // strict: the page is valid UTF-8
    ASSERT_TRUE(v) << errorName(v.error());
    EXPECT_EQ(v->findObject("result")->findObject("data")->find("total")->asInt(), 1);
    EXPECT_NE(page->find("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"), std::string::npos);
}
