#include "core/servers/server.h"

#include "core/base/log.h"
#include "core/servers/msgpack.h"
#include "core/servers/testing/client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace tovra;
using namespace tovra::serve;
using peer::Client;

namespace {

// Answers every socket verb with what it received, so tests see the routing.
class FakeCore : public ServeCore {
public:
    std::optional<std::string> dispatchSocketRequest(std::string_view request) override {
        {
            std::lock_guard lock(mu);
            socketRequests.emplace_back(request);
        }
        if (onSocket)
            return onSocket(request);
        return echo(request);
    }
    std::optional<std::string> bridgeDispatch(uint64_t windowId, std::string_view appId,
                                              std::string_view request) override {
        std::lock_guard lock(mu);
        bridgeCalls.push_back({windowId, std::string(appId), std::string(request)});
        return "{\"id\":\"b\",\"ok\":true,\"data\":{\"window\":" + std::to_string(windowId) + "}}";
    }
    uint64_t attachWindow(std::string_view appId, EventSinkFn s, void *ctx, std::string_view role) override {
        std::lock_guard lock(mu);
        attaches.push_back({std::string(appId), std::string(role)});
        sink = s;
        sinkCtx = ctx;
        return failAttach ? 0 : nextWindow++;
    }
    void detachWindow(uint64_t windowId, void *) override {
        std::lock_guard lock(mu);
        detaches.push_back(windowId);
    }
    bool windowAlive(uint64_t windowId) override {
        std::lock_guard lock(mu);
        return std::find(ended.begin(), ended.end(), windowId) == ended.end();
    }
    void setDevRequestLog(bool on) override { devLog.store(on); }

    static std::string echo(std::string_view request) {
        Arena a;
        auto v = json::parse(a, request);
        std::string out = "{\"id\":";
        json::appendQuoted(out, v->stringOr("id", ""));
        out += ",\"ok\":true,\"data\":" + std::string(request) + "}";
        return out;
    }
    void emit(std::string_view event) {
        EventSinkFn s;
        void *c;
        {
            std::lock_guard lock(mu);
            s = sink;
            c = sinkCtx;
        }
        std::string text(event);
        if (s != nullptr)
            s(c, text.c_str());
    }

    struct Bridge {
        uint64_t window;
        std::string app;
        std::string request;
    };
    std::mutex mu;
    std::vector<std::string> socketRequests;
    std::vector<Bridge> bridgeCalls;
    std::vector<std::pair<std::string, std::string>> attaches;
    std::vector<uint64_t> detaches;
    std::vector<uint64_t> ended; // windows that windowAlive denies
    std::atomic<bool> devLog{false};
    bool failAttach = false;
    uint64_t nextWindow = 7;
    EventSinkFn sink = nullptr;
    void *sinkCtx = nullptr;
    std::function<std::optional<std::string>(std::string_view)> onSocket;
};

std::string uniqueAbstract() {
    static std::atomic<int> n{0};
    return "@tovra-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
}

// A server on its own accept thread, torn down the way the core handle does it.
struct Served {
    explicit Served(ServeOptions opts = {}, void (*watcherGone)() = nullptr, std::string where = "") {
        path = where.empty() ? uniqueAbstract() : where;
        auto fake = std::make_unique<FakeCore>();
        core = fake.get();
        auto s = ServeInstance::start(std::move(fake), path, opts);
        if (!s) {
            ADD_FAILURE() << "start: " << errorName(s.error());
            return;
        }
        server = *s;
        loop = std::thread([this, watcherGone] { server->run(watcherGone); });
    }
    ~Served() { stop(); }
    void stop() {
        if (!server)
            return;
        shutdownByFd(server->listenFd());
        if (loop.joinable())
            loop.join();
        server->destroy();
    }
    Client client(std::string_view codec = "", std::string_view role = "") {
        Client c(path);
        EXPECT_TRUE(c.connected());
        if (!c.hello(codec, role))
            ADD_FAILURE() << "hello";
        return c;
    }
    // Waits until the server has registered n connections.
    bool waitConnections(size_t n) {
        for (int i = 0; i < 2000; ++i) {
            if (server->connectionCount() == n)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    std::string path;
    FakeCore *core = nullptr;
    std::shared_ptr<ServeInstance> server;
    std::thread loop;
};

std::string dataOf(const std::string &result) {
    Arena a;
    auto v = json::parse(a, result);
    if (!v || !v->find("data"))
        return "";
    return json::toString(*v->find("data"));
}

bool logged(std::string_view needle) {
    for (const log::Entry &e : log::tail(0, log::kRingSlots))
        if (e.msg.find(needle) != std::string::npos)
            return true;
    return false;
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override { log::setStderrEnabled(false); }
    void TearDown() override { log::setStderrEnabled(true); } // later tests read standard error
};

} // namespace

// ---- frames and hello ----

TEST_F(ServerTest, BothCodecsAnswerWithTheRequestId) {
    Served s;
    for (std::string_view codec : {"", "msgpack"}) {
        Client c = s.client(codec);
        ASSERT_TRUE(c.request(-5, "tovra.list"));
        auto r = c.nextJson();
        ASSERT_TRUE(r.has_value()) << codec;
        EXPECT_EQ(*r, R"({"jsonrpc":"2.0","id":-5,"result":{"id":"-5","ok":true,"data":)"
                      R"({"id":"-5","action":"tovra.list","params":{}}}})");
        ASSERT_TRUE(c.request(9, "log.tail", R"({"limit":2})"));
        auto r2 = c.nextResult();
        ASSERT_TRUE(r2);
        EXPECT_EQ(dataOf(*r2), R"({"id":"9","action":"log.tail","params":{"limit":2}})");
    }
}

TEST_F(ServerTest, ABurstOfConnectsWaitsForTheAcceptLoop) {
    // Before the accept loop runs, 100 non-blocking connects all find room in the queue (the
    // system caps the queue at net.core.somaxconn, at least 128 on Linux).
    std::string path = uniqueAbstract();
    auto s = ServeInstance::start(std::make_unique<FakeCore>(), path, {});
    ASSERT_TRUE(s);
    std::vector<int> fds;
    for (int i = 0; i < 100; ++i) {
        int fd = serve::peer::connectTo(path, true);
        EXPECT_GE(fd, 0) << i << ": " << std::strerror(errno);
        fds.push_back(fd);
    }
    for (int fd : fds)
        if (fd >= 0)
            ::close(fd);
    (*s)->destroy();
}

TEST_F(ServerTest, MissingHelloClosesWithoutReply) {
    Served s;
    const std::string firsts[] = {R"([{"tovra_hello":1}])", R"({"codec":"msgpack"})", "\x81\xabtovra_hello\x01",
                                  "not json"};
    for (const std::string &first : firsts) {
        Client c(s.path);
        ASSERT_TRUE(c.frame(first));
        c.request(1, "tovra.list"); // may already fail: the server is closing
        EXPECT_TRUE(c.endsWithin()) << first;
    }
    EXPECT_TRUE(s.waitConnections(0));
    EXPECT_TRUE(s.core->socketRequests.empty());
}

TEST_F(ServerTest, BadFrameLengthEndsOnlyThatConnection) {
    Served s;
    Client other = s.client();
    for (uint32_t bad : {0u, kMaxFramePayload + 1}) {
        Client c = s.client();
        unsigned char head[4] = {static_cast<unsigned char>(bad >> 24), static_cast<unsigned char>(bad >> 16),
                                 static_cast<unsigned char>(bad >> 8), static_cast<unsigned char>(bad)};
        ASSERT_TRUE(c.raw(std::string_view(reinterpret_cast<char *>(head), 4)));
        EXPECT_TRUE(c.endsWithin()) << bad;
    }
    ASSERT_TRUE(other.request(3, "tovra.list"));
    EXPECT_TRUE(other.nextResult().has_value());
}

TEST_F(ServerTest, LargestFrameIsRead) {
    Served s;
    Client c = s.client();
    // A request of exactly 16 MiB of payload.
    std::string prefix = R"({"id":1,"method":"x","params":")";
    std::string m = prefix + std::string(kMaxFramePayload - prefix.size() - 2, 'a') + "\"}";
    ASSERT_EQ(m.size(), kMaxFramePayload);
    s.core->onSocket = [](std::string_view) { return std::string(R"({"id":"1","ok":true,"data":{}})"); };
    ASSERT_TRUE(c.frame(m));
    auto r = c.nextResult(20000);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, R"({"id":"1","ok":true,"data":{}})");
}

TEST_F(ServerTest, UndecodableFramesAndNotificationsAreSkipped) {
    Served s;
    Client c = s.client("msgpack");
    ASSERT_TRUE(c.frame("\xc1"));                      // not MessagePack
    ASSERT_TRUE(c.frame(std::string(200, '\x91')));    // too deep
    ASSERT_TRUE(c.frame("\x93\x01\x02\x03"));          // not an object
    ASSERT_TRUE(c.message(R"({"method":7,"id":1})"));  // not a message
    ASSERT_TRUE(c.message(R"({"method":"tovra.list"})")); // a notification
    ASSERT_TRUE(c.request(2, "tovra.list"));
    auto r = c.nextJson();
    ASSERT_TRUE(r);
    EXPECT_NE(r->find(R"("id":2)"), std::string::npos);
    EXPECT_EQ(s.core->socketRequests.size(), 1u);
}

TEST_F(ServerTest, TooDeepRequestIsRefusedUnderItsOwnId) {
    // A well-formed request whose params nest beyond the bound is not run, but answered under
    // its id in either codec, and the connection goes on.
    Served s;
    for (std::string_view codec : {"", "msgpack"}) {
        s.core->socketRequests.clear();
        Client c = s.client(codec);
        std::string deep;
        if (codec.empty()) {
            deep = R"({"jsonrpc":"2.0","id":5,"method":"tovra.list","params":)" + std::string(200, '[') +
                   std::string(200, ']') + "}";
        } else {
            deep = "\x84";
            for (std::string_view k : {"jsonrpc", "2.0", "id"})
                msgpack::encodeStr(deep, k);
            deep += '\x05';
            for (std::string_view k : {"method", "tovra.list", "params"})
                msgpack::encodeStr(deep, k);
            deep += std::string(200, '\x91') + '\x01';
        }
        ASSERT_TRUE(c.frame(deep));
        auto refused = c.nextJson();
        ASSERT_TRUE(refused) << codec;
        EXPECT_NE(refused->find(R"("id":5)"), std::string::npos) << *refused;
        EXPECT_NE(refused->find("request nested deeper than 128 levels"), std::string::npos) << *refused;
        ASSERT_TRUE(c.request(6, "tovra.list"));
        auto r = c.nextJson();
        ASSERT_TRUE(r) << codec;
        EXPECT_NE(r->find(R"("id":6)"), std::string::npos) << *r;
        EXPECT_EQ(s.core->socketRequests.size(), 1u) << codec;
    }
}

TEST_F(ServerTest, EveryRequestGetsExactlyOneResponse) {
    // Replies that cannot go out as they are still answer their request, with an error.
    Served s;
    std::string deep = R"({"id":"3","ok":true,"data":)" + std::string(200, '[') + std::string(200, ']') + "}";
    std::string deepest = R"({"id":"4","ok":true,"data":)" + std::string(127, '[') + std::string(127, ']') + "}";
    std::string deepestFits = R"({"id":"5","ok":true,"data":)" + std::string(126, '[') + std::string(126, ']') + "}";
    std::string huge = R"({"id":"6","ok":true,"data":")" + std::string(kMaxFramePayload, 'x') + "\"}";
    s.core->onSocket = [&](std::string_view req) -> std::optional<std::string> {
        for (auto [name, reply] : {std::pair<std::string_view, std::string *>{"deep", &deep}, {"most", &deepest},
                                   {"fits", &deepestFits}, {"huge", &huge}})
            if (req.find(name) != std::string_view::npos)
                return *reply;
        if (req.find("broken") != std::string_view::npos)
            return std::string("{not json");
        if (req.find("nothing") != std::string_view::npos)
            return std::nullopt;
        return FakeCore::echo(req);
    };
    const std::string tooLarge = R"({"ok":false,"error":{"code":"INTERNAL","message":"ResourceTooLarge"}})";
    struct Case {
        std::string_view method;
        std::string result; // the reply envelope without its id
    } cases[] = {
        {"broken", R"({"ok":false,"error":{"code":"INTERNAL","message":"reply is not JSON"}})"},
        {"nothing", R"({"ok":false,"error":{"code":"INTERNAL","message":"dispatch returned null"}})"},
        {"deep", tooLarge},
        {"most", tooLarge}, // the whole message would nest 128 + 1 levels
        {"fits", "<data>"},
        {"huge", tooLarge},
    };
    for (std::string_view codec : {"", "msgpack"}) {
        Client c = s.client(codec);
        int64_t id = 1;
        for (const Case &k : cases) {
            ASSERT_TRUE(c.request(id, k.method));
            ASSERT_TRUE(c.request(id + 1, "tovra.list"));
            Arena a;
            auto first = c.next(20000);
            ASSERT_TRUE(first) << k.method << " " << codec;
            auto v = rpc::decodePayload(a, codec.empty() ? rpc::Codec::Json : rpc::Codec::MsgPack, *first);
            ASSERT_TRUE(v) << k.method;
            EXPECT_EQ(v->find("id")->asInt(), id) << k.method;
            json::Value result = *v->find("result");
            if (k.result == "<data>") {
                EXPECT_TRUE(result.trueAt("ok")) << k.method;
            } else {
                json::Value copy = json::Value::object();
                for (const json::Member *m = result.memberBegin(); m != result.memberEnd(); ++m)
                    if (m->name != "id")
                        copy.append(a, m->name, m->value);
                EXPECT_EQ(json::toString(copy), k.result) << k.method << " " << codec;
            }
            auto second = c.nextJson();
            ASSERT_TRUE(second) << k.method;
            EXPECT_NE(second->find("\"id\":" + std::to_string(id + 1) + ","), std::string::npos) << *second;
            id += 2;
        }
    }
}

// ---- routing ----

TEST_F(ServerTest, RendererGetsOneWindowOfOneTovra) {
    Served s;
    Client c = s.client("", "renderer");
    ASSERT_TRUE(c.request(1, "data.list", R"({"app_id":"a","collection":"c"})"));
    EXPECT_EQ(dataOf(c.nextResult().value_or("<none>")), R"({"window":7})");
    ASSERT_TRUE(c.request(2, "window.open", R"({"app_id":"b"})"));
    EXPECT_EQ(c.nextResult().value_or("<none>"), R"({"id":"2","ok":true,"data":{}})");
    // The window belongs to "a": a bridge request for "b" on it is refused.
    ASSERT_TRUE(c.request(3, "data.get", R"({"app_id":"b"})"));
    EXPECT_EQ(c.nextResult().value_or("<none>"), R"({"id":"3","ok":false,"error":{"code":"VALIDATION_MANIFEST",)"
                               R"("message":"app_id does not match this connection's window"}})");
    ASSERT_EQ(s.core->attaches.size(), 1u);
    EXPECT_EQ(s.core->attaches[0], (std::pair<std::string, std::string>{"a", "main"}));
    ASSERT_EQ(s.core->bridgeCalls.size(), 1u);
    EXPECT_EQ(s.core->bridgeCalls[0].request, R"({"id":"1","action":"data.list","params":{"app_id":"a",)"
                                              R"("collection":"c"}})");
    c = Client();
    ASSERT_TRUE(s.waitConnections(0));
    std::lock_guard lock(s.core->mu);
    EXPECT_EQ(s.core->detaches, std::vector<uint64_t>{7});
}

TEST_F(ServerTest, RoutingRows) {
    Served s;
    struct Case {
        std::string_view role;
        std::string_view method;
        std::string_view params;
        std::string_view result; // exact, or empty to check the dispatcher saw `dispatched`
        std::string_view dispatched;
    } cases[] = {
        // window.open on an ordinary connection is a socket verb.
        {"", "window.open", R"({"app_id":"a"})", "", R"({"id":"1","action":"window.open","params":{"app_id":"a"}})"},
        {"renderer", "window.open", "[]", R"({"id":"1","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing params"}})", ""},
        {"renderer", "window.open", "{}", R"({"id":"1","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing app_id"}})", ""},
        {"", "data.list", "{}", R"({"id":"1","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing params.app_id"}})", ""},
        {"", "data.list", "null", R"({"id":"1","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing params"}})", ""},
        {"", "data.list", R"({"app_id":"a"})", R"({"id":"b","ok":true,"data":{"window":0}})", ""},
        {"", "secrets.get", R"({"app_id":"a"})", "", R"({"id":"1","action":"secrets.get","params":{"app_id":"a"}})"},
        {"", "state.mutate", R"({"path":"/x"})", R"x({"id":"1","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"no open window (call window.open or pass params.window_id)"}})x", ""},
        {"", "state.mutate", R"({"path":"/x","window_id":0})", R"x({"id":"1","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"no open window (call window.open or pass params.window_id)"}})x", ""},
        {"", "state.mutate", R"({"window_id":3,"path":"/x"})", "", R"({"id":"1","action":"state.mutate","params":{"window_id":3,"path":"/x"}})"},
        {"", "scripts.invoke", R"({"app_id":"a","window_id":"3"})", R"x({"id":"1","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"no open window (call window.open or pass params.window_id)"}})x", ""},
        {"", "dev.window_closed", "{}", R"({"id":"1","ok":true,"data":{}})", ""},
        {"", "", "{}", "", R"({"id":"1","action":"","params":{}})"},
    };
    for (const Case &c : cases) {
        s.core->socketRequests.clear();
        Client cl = s.client("", c.role);
        ASSERT_TRUE(cl.request(1, c.method, c.params));
        auto r = cl.nextResult();
        ASSERT_TRUE(r) << c.method;
        if (!c.result.empty()) {
            EXPECT_EQ(*r, c.result) << c.method << " " << c.params;
            continue;
        }
        std::lock_guard lock(s.core->mu);
        ASSERT_EQ(s.core->socketRequests.size(), 1u) << c.method;
        EXPECT_EQ(s.core->socketRequests[0], c.dispatched);
    }
}

TEST_F(ServerTest, WindowAwareVerbsTakeTheConnectionsWindow) {
    Served s;
    Client c = s.client("", "renderer");
    ASSERT_TRUE(c.request(1, "window.open", R"({"app_id":"a","scope":"settings"})"));
    ASSERT_TRUE(c.nextResult());
    EXPECT_EQ(s.core->attaches[0].second, "settings");
    ASSERT_TRUE(c.request(2, "state.mutate", R"({"window_id":3,"path":"/x","value":1})"));
    ASSERT_TRUE(c.nextResult());
    EXPECT_EQ(s.core->socketRequests.back(),
              R"({"id":"2","action":"state.mutate","params":{"window_id":7,"path":"/x","value":1}})");
    // Another tovra's app_id is refused on this window.
    ASSERT_TRUE(c.request(3, "scripts.invoke", R"({"app_id":"b","fn":"f"})"));
    EXPECT_EQ(c.nextResult().value_or("<none>"), R"({"id":"3","ok":false,"error":{"code":"VALIDATION_MANIFEST",)"
                               R"("message":"app_id does not match this connection's window"}})");
    ASSERT_TRUE(c.request(4, "scripts.invoke", R"({"app_id":"a","fn":"f"})"));
    ASSERT_TRUE(c.nextResult());
    EXPECT_EQ(s.core->socketRequests.back(),
              R"({"id":"4","action":"scripts.invoke","params":{"app_id":"a","fn":"f","window_id":7}})");
}

TEST_F(ServerTest, FailedAttachIsReported) {
    Served s;
    s.core->failAttach = true;
    Client c = s.client("", "host");
    ASSERT_TRUE(c.request(1, "window.open", R"({"app_id":"a"})"));
    EXPECT_EQ(c.nextResult().value_or("<none>"), R"({"id":"1","ok":false,"error":{"code":"INTERNAL","message":"session_open failed"}})");
    ASSERT_TRUE(c.request(2, "data.list", R"({"app_id":"a"})"));
    EXPECT_EQ(c.nextResult().value_or("<none>"), R"({"id":"2","ok":false,"error":{"code":"INTERNAL","message":"session_open failed"}})");
    EXPECT_TRUE(s.core->bridgeCalls.empty());
}

TEST_F(ServerTest, EventsReachTheWindowsConnection) {
    Served s;
    for (std::string_view codec : {"", "msgpack"}) {
        Client c = s.client(codec, "renderer");
        ASSERT_TRUE(c.request(1, "window.open", R"({"app_id":"a"})"));
        ASSERT_TRUE(c.nextResult());
        s.core->emit(R"({"type":"event","kind":"state.changed","path":"/a","value":[1]})");
        s.core->emit("not json"); // dropped
        s.core->emit(R"({"type":"event","event":"custom"})");
        EXPECT_EQ(c.nextJson().value_or("<none>"), R"({"jsonrpc":"2.0","method":"event","params":{"type":"event",)"
                                 R"("kind":"state.changed","path":"/a","value":[1]}})");
        EXPECT_EQ(c.nextJson().value_or("<none>"), R"({"jsonrpc":"2.0","method":"custom","params":{"type":"event","event":"custom"}})");
        c = Client();
        ASSERT_TRUE(s.waitConnections(0));
        // After the connection went, its sink finds nothing.
        s.core->emit(R"({"type":"event","kind":"x"})");
    }
    eventSinkTrampoline(nullptr, "{}");
}

TEST_F(ServerTest, ConnectionEndsWhileAnEventWriteIsStuck) {
    // The peer stops reading, so an event write blocks with the write mutex held; then the peer
    // sends a bad frame. The connection must still end, without waiting for the peer.
    Served s;
    Client c = s.client("", "renderer");
    ASSERT_TRUE(c.request(1, "window.open", R"({"app_id":"a"})"));
    ASSERT_TRUE(c.nextResult());
    std::atomic<bool> stop{false};
    std::atomic<bool> emitterDone{false};
    std::thread emitter([&] {
        std::string big = R"({"type":"event","kind":"x","pad":")" + std::string(64 * 1024, 'p') + "\"}";
        while (!stop.load())
            s.core->emit(big);
        emitterDone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the socket's buffers fill
    stop = true;
    const char zero[4] = {0, 0, 0, 0};
    c.raw(std::string_view(zero, 4)); // fails when the queue's bound has ended the connection already
    // The stuck write ends with the connection, while the peer still neither reads nor closes.
    for (int i = 0; i < 3000 && !emitterDone.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(emitterDone.load());
    EXPECT_TRUE(s.waitConnections(0));
    c = Client(); // frees a stuck emitter if the connection did not end
    emitter.join();
    std::lock_guard lock(s.core->mu);
    EXPECT_EQ(s.core->detaches, std::vector<uint64_t>{7});
}

TEST_F(ServerTest, HostRequestOutlivesItsConnection) {
    // The host leaves while one of its requests still runs: the disconnect waits its bound,
    // detaches the window and ends; the request's late reply then goes nowhere, and the
    // connection record it still uses stays valid until it is done.
    ServeOptions o;
    o.disconnectWait = std::chrono::milliseconds(50);
    Served s(o);
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    s.core->onSocket = [&](std::string_view req) -> std::optional<std::string> {
        entered = true;
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return FakeCore::echo(req);
    };
    {
        Client h = s.client("", "host");
        ASSERT_TRUE(h.request(1, "window.open", R"({"app_id":"a"})"));
        ASSERT_TRUE(h.nextResult());
        ASSERT_TRUE(h.request(2, "tovra.list"));
        for (int i = 0; i < 2000 && !entered.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(entered.load());
    }
    ASSERT_TRUE(s.waitConnections(0));
    {
        std::lock_guard lock(s.core->mu);
        EXPECT_EQ(s.core->detaches, std::vector<uint64_t>{7});
    }
    release = true;
    s.stop(); // waits for the request's thread
}

TEST_F(ServerTest, WatcherGetsServerEventsAndTheDevLogFlag) {
    Served s;
    Client w = s.client("msgpack", "watcher");
    ASSERT_TRUE(w.request(9, "tovra.list")); // its reply proves the hello was taken
    ASSERT_TRUE(w.nextResult());
    Client c = s.client();
    ASSERT_TRUE(c.request(1, "dev.window_closed", R"({"app_id":"a"})"));
    ASSERT_TRUE(c.nextResult());
    EXPECT_EQ(w.nextJson().value_or("<none>"), R"({"jsonrpc":"2.0","method":"window.closed","params":{"type":"event","event":"window.closed"}})");
    EXPECT_TRUE(s.core->devLog.load());

    s.core->onSocket = [](std::string_view req) -> std::optional<std::string> {
        if (req.find("fail") != std::string_view::npos)
            return std::string(R"({"id":"2","ok":false,"error":{"code":"X","message":"\"ok\":true"}})");
        return std::string(R"({"id":"1","ok":true,"data":{"added":0}})");
    };
    ASSERT_TRUE(c.request(2, "tovra.reload_plugins", R"({"fail":1})"));
    ASSERT_TRUE(c.nextResult());
    ASSERT_TRUE(c.request(3, "tovra.reload_plugins"));
    ASSERT_TRUE(c.nextResult());
    // Only the successful reload is announced (a nested "ok":true text is no success).
    EXPECT_EQ(w.nextJson().value_or("<none>"), R"({"jsonrpc":"2.0","method":"plugins.changed","params":{"type":"event","event":"plugins.changed"}})");
    EXPECT_FALSE(w.next(100).has_value());

    w = Client();
    for (int i = 0; i < 2000 && s.core->devLog.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(s.core->devLog.load());
}

namespace {
std::atomic<int> gWatcherGone{0};
void onWatcherGone() { gWatcherGone.fetch_add(1); }
} // namespace

TEST_F(ServerTest, WatcherLeavingStopsAServerWithCallback) {
    gWatcherGone = 0;
    Served s({}, onWatcherGone);
    {
        Client w = s.client("", "watcher");
        ASSERT_TRUE(w.request(1, "tovra.list"));
        ASSERT_TRUE(w.nextResult());
    }
    s.loop.join(); // the accept loop returns by itself
    EXPECT_EQ(gWatcherGone.load(), 1);
}

TEST_F(ServerTest, SecondWatcherReplacesTheFirst) {
    gWatcherGone = 0;
    Served s({}, onWatcherGone);
    // A reply proves that the hello before it was taken, so the order of the two is known.
    Client w1 = s.client("", "watcher");
    ASSERT_TRUE(w1.request(1, "tovra.list"));
    ASSERT_TRUE(w1.nextResult());
    Client w2 = s.client("", "watcher");
    ASSERT_TRUE(w2.request(1, "tovra.list"));
    ASSERT_TRUE(w2.nextResult());
    w1 = Client();
    ASSERT_TRUE(s.waitConnections(1));
    EXPECT_EQ(gWatcherGone.load(), 0); // the one that left was no longer the watcher
    EXPECT_TRUE(s.core->devLog.load());
    Client c = s.client();
    ASSERT_TRUE(c.request(1, "dev.window_closed"));
    ASSERT_TRUE(c.nextResult());
    EXPECT_TRUE(w2.nextJson().has_value());
}

// ---- lifecycle ----

TEST_F(ServerTest, SocketFileIsPrivateAndStaleOnesAreReplaced) {
    char dir[] = "/tmp/tovra_serve_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/tovra.sock";
    mode_t old = ::umask(0); // even with a permissive umask
    {
        Served first({}, nullptr, path);
        struct stat st;
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    ::umask(old);
    // The socket file of the run before is replaced.
    {
        Served second({}, nullptr, path);
        ASSERT_TRUE(second.server);
        Client c = second.client();
        ASSERT_TRUE(c.request(1, "tovra.list"));
        EXPECT_TRUE(c.nextResult());
    }
    // Any other file at the path is left alone and the start fails.
    ::unlink(path.c_str());
    { std::ofstream(path) << "keep"; }
    auto r = ServeInstance::start(std::make_unique<FakeCore>(), path);
    EXPECT_FALSE(r.has_value());
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    std::filesystem::remove_all(dir);
}

TEST_F(ServerTest, PathForms) {
    char dir[] = "/tmp/tovra_serve_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string base = std::string(dir) + "/";
    auto pathOf = [&](size_t total) { return base + std::string(total - base.size(), 's'); };
    EXPECT_TRUE(ServeInstance::start(std::make_unique<FakeCore>(), pathOf(103)).has_value());
    EXPECT_FALSE(ServeInstance::start(std::make_unique<FakeCore>(), pathOf(104)).has_value());
    EXPECT_FALSE(ServeInstance::start(std::make_unique<FakeCore>(), "tcp:127.0.0.1:7000").has_value());
    std::string abstract = uniqueAbstract();
    abstract += std::string(104 - abstract.size(), 'a');
    EXPECT_TRUE(ServeInstance::start(std::make_unique<FakeCore>(), abstract).has_value());
    EXPECT_FALSE(ServeInstance::start(std::make_unique<FakeCore>(), abstract + "a").has_value());
    std::filesystem::remove_all(dir);
}

TEST_F(ServerTest, ShutdownEndsTheLoopButKeepsConnections) {
    Served s;
    Client c = s.client();
    ASSERT_TRUE(s.waitConnections(1));
    shutdownByFd(s.server->listenFd());
    s.loop.join();
    ASSERT_TRUE(c.request(1, "tovra.list"));
    EXPECT_TRUE(c.nextResult().has_value());
    EXPECT_FALSE(Client(s.path).connected() && Client(s.path).hello()); // nothing accepts any more
    s.server->destroy();
    EXPECT_TRUE(c.endsWithin());
}

TEST_F(ServerTest, ShutdownOfASocketNoServerOwns) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    shutdownByFd(sv[0]);
    char b;
    EXPECT_EQ(::recv(sv[1], &b, 1, 0), 0);
    ::close(sv[0]);
    ::close(sv[1]);
    requestStopByFd(-1);
}

TEST_F(ServerTest, ShutDownListeningSocketAloneEndsTheLoop) {
    // What ends the loop when there is no wake pipe: accept fails on the shut-down socket.
    Served s;
    Client c = s.client();
    ASSERT_TRUE(s.waitConnections(1));
    ::shutdown(s.server->listenFd(), SHUT_RDWR);
    s.loop.join();
}

TEST_F(ServerTest, StopRequestWakesTheLoop) {
    Served s;
    requestStopByFd(s.server->listenFd());
    s.loop.join();
    requestStopByFd(s.server->listenFd()); // no longer registered: nothing
}

TEST_F(ServerTest, TeardownWithBusyConnections) {
    // Requests still running in the core, events still arriving: destroy waits for all.
    Served s;
    std::atomic<bool> release{false};
    s.core->onSocket = [&](std::string_view req) -> std::optional<std::string> {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return FakeCore::echo(req);
    };
    std::vector<Client> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(s.client("", i % 2 ? "host" : "renderer"));
        clients.back().request(1, "window.open", R"({"app_id":"a"})");
        clients.back().request(2, "tovra.list");
    }
    ASSERT_TRUE(s.waitConnections(8));
    std::atomic<bool> stopEvents{false};
    std::thread events([&] {
        while (!stopEvents.load()) {
            s.core->emit(R"({"type":"event","kind":"x"})");
            std::this_thread::yield();
        }
    });
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release = true;
    });
    s.stop();
    EXPECT_EQ(s.server->connectionCount(), 0u);
    stopEvents = true;
    events.join();
    releaser.join();
    // Connecting now finds nothing listening.
    EXPECT_FALSE(Client(s.path).connected());
    // A host call on a destroyed server answers null at once.
    EXPECT_EQ(s.server->hostInvoke("host.x", "{}"), nullptr);
}

// ---- peers ----

// A child that drops to another uid and tries the server; exits 0 when it was refused.
namespace {
int tryAsOtherUser(const std::string &path) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(77);
        Client c(path);
        if (!c.connected())
            ::_exit(0); // refused at connect (the file's mode)
        c.hello();
        c.request(1, "tovra.list");
        ::_exit(c.nextResult(3000).has_value() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
} // namespace

TEST_F(ServerTest, PeerWithAnotherUidIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    // The abstract socket has no file mode: only the peer check keeps the other user out.
    Served s;
    int rc = tryAsOtherUser(s.path);
    if (rc == 77)
        GTEST_SKIP() << "cannot change uid here";
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(logged("serve: refused a connection from uid 65534"));
    // The file socket refuses at connect already.
    char dir[] = "/tmp/tovra_serve_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    ::chmod(dir, 0755);
    std::string path = std::string(dir) + "/tovra.sock";
    Served f({}, nullptr, path);
    EXPECT_EQ(tryAsOtherUser(path), 0);
    // Our own user still gets in.
    Client c = s.client();
    ASSERT_TRUE(c.request(1, "tovra.list"));
    EXPECT_TRUE(c.nextResult());
    f.stop();
    std::filesystem::remove_all(dir);
}

// ---- idle and surplus connections ----

namespace {
// A child that opens n connections, sends nothing on them, reports "open" and then, within
// waitMs, how many the server has closed. The child allocates nothing: it is forked while the
// server's threads run, and a lock one of them held at the fork (the allocator's under the
// sanitizers) would never be released in the child.
constexpr int kMaxIdle = 500;
pid_t idleConnections(const std::string &path, int n, int waitMs, int report) {
    pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    static pollfd polls[kMaxIdle];
    int opened = 0;
    for (int i = 0; i < n && i < kMaxIdle; ++i) {
        int fd = peer::connectTo(path);
        if (fd >= 0)
            polls[opened++] = {fd, POLLRDHUP, 0};
    }
    [[maybe_unused]] ssize_t w = ::write(report, "o", 1);
    timespec start{}, now{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    int closed = 0;
    for (;;) {
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 >= waitMs)
            break;
        closed = 0;
        ::poll(polls, nfds_t(opened), 100);
        for (int i = 0; i < opened; ++i)
            closed += (polls[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
        if (closed == opened)
            break;
    }
    ::_exit(opened == n && closed == opened ? 0 : 1);
}
} // namespace

TEST_F(ServerTest, ConnectionsWithoutHelloLockNobodyOut) {
    // 2,000 connections from other processes that never say hello: a new client is still
    // answered at once, and every idle one is closed after the hello time.
    ServeOptions o;
    o.helloTimeout = std::chrono::milliseconds(1500);
    Served s(o);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < 4; ++i)
        children.push_back(idleConnections(s.path, 500, 60000, p[1]));
    for (size_t i = 0; i < children.size(); ++i) {
        // A child that dies before it reports fails the test instead of hanging it.
        pollfd r{p[0], POLLIN, 0};
        char b;
        ASSERT_EQ(::poll(&r, 1, 120000), 1);
        ASSERT_EQ(::read(p[0], &b, 1), 1);
    }
    Client c = s.client();
    ASSERT_TRUE(c.request(1, "tovra.list"));
    EXPECT_TRUE(c.nextResult(10000).has_value());
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ::close(p[0]);
    ::close(p[1]);
    // The client that said hello stays.
    EXPECT_TRUE(s.waitConnections(1));
    ASSERT_TRUE(c.request(2, "tovra.list"));
    EXPECT_TRUE(c.nextResult().has_value());
    EXPECT_TRUE(logged("connection(s) without a hello") || logged("connections without a hello"));
}

// Every place taken: a new client takes the place of the longest idle connection, one that
// holds nothing first; a watcher's or a window's claim holds no place for ever, the host's own
// connection and one being answered keep theirs, and with only those left a newcomer is closed.
TEST_F(ServerTest, AFullServerMakesRoomWithTheLongestIdle) {
    ServeOptions o;
    o.maxConnections = 4;
    Served s(o);
    {
        std::vector<Client> held;
        for (int i = 0; i < 4; ++i) {
            held.push_back(s.client());
            ASSERT_TRUE(held.back().request(1, "tovra.list"));
            ASSERT_TRUE(held.back().nextResult());
        }
        // The first is the longest idle, until it asks again: then the second is.
        ASSERT_TRUE(held[0].request(2, "tovra.list"));
        ASSERT_TRUE(held[0].nextResult());
        Client extra = s.client();
        ASSERT_TRUE(extra.request(1, "tovra.list"));
        EXPECT_TRUE(extra.nextResult(5000).has_value());
        EXPECT_TRUE(held[1].endsWithin());
        EXPECT_TRUE(logged("serve: every one of 4 places is taken: connection 2 (role ordinary, holding nothing), "
                           "idle for "));
        ASSERT_TRUE(held[0].request(3, "tovra.list"));
        EXPECT_TRUE(held[0].nextResult().has_value());
    }

    // Watchers and a renderer's window: the longest idle of them goes, an idle plain client
    // before any of them.
    ASSERT_TRUE(s.waitConnections(0));
    std::vector<Client> claimed;
    for (int i = 0; i < 3; ++i) {
        claimed.push_back(s.client("", "watcher"));
        ASSERT_TRUE(claimed.back().request(1, "tovra.list")); // answered: its hello was heard
        ASSERT_TRUE(claimed.back().nextResult());
    }
    claimed.push_back(s.client("", "renderer"));
    ASSERT_TRUE(claimed.back().request(1, "window.open", R"({"app_id":"a"})"));
    ASSERT_TRUE(claimed.back().nextResult());
    ASSERT_TRUE(claimed[0].request(2, "tovra.list"));
    ASSERT_TRUE(claimed[0].nextResult());
    const auto pastLogPace = std::chrono::milliseconds(1100); // the line is let through once a second
    std::this_thread::sleep_for(pastLogPace);
    {
        Client plain = s.client();
        ASSERT_TRUE(plain.request(1, "tovra.list"));
        EXPECT_TRUE(plain.nextResult(5000).has_value());
        EXPECT_TRUE(claimed[1].endsWithin());
        EXPECT_TRUE(logged("connection 7 (role watcher, holding nothing)"));
        Client second = s.client();
        ASSERT_TRUE(second.request(1, "tovra.list"));
        EXPECT_TRUE(second.nextResult(5000).has_value());
        EXPECT_TRUE(plain.endsWithin()); // idle and holding nothing: before the others
    }
    ASSERT_TRUE(s.waitConnections(3));
    claimed.erase(claimed.begin() + 1);
    claimed.push_back(s.client("", "watcher"));
    for (size_t i : {size_t(0), size_t(1), size_t(3)}) {
        // The renderer is the longest idle now.
        ASSERT_TRUE(claimed[i].request(3, "tovra.list"));
        ASSERT_TRUE(claimed[i].nextResult());
    }
    std::this_thread::sleep_for(pastLogPace);
    {
        Client fresh = s.client();
        ASSERT_TRUE(fresh.request(1, "tovra.list"));
        EXPECT_TRUE(fresh.nextResult(5000).has_value());
        EXPECT_TRUE(claimed[2].endsWithin());
        EXPECT_TRUE(logged("(role renderer, holding a window), idle for "));
    }
    claimed.clear();
    ASSERT_TRUE(s.waitConnections(0));

    // The host's own connection and one being answered keep their places: with only those
    // left, a newcomer is closed at once.
    Client host = s.client("", "host");
    ASSERT_TRUE(host.request(1, "window.open", R"({"app_id":"h"})"));
    ASSERT_TRUE(host.nextResult());
    std::atomic<bool> release{false};
    std::atomic<int> waiting{0};
    s.core->onSocket = [&](std::string_view req) -> std::optional<std::string> {
        waiting.fetch_add(1);
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return FakeCore::echo(req);
    };
    std::vector<Client> busy;
    for (int i = 0; i < 3; ++i) {
        busy.push_back(s.client());
        ASSERT_TRUE(busy.back().request(1, "tovra.list"));
    }
    for (int i = 0; i < 5000 && waiting.load() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(waiting.load(), 3);
    Client refused(s.path);
    ASSERT_TRUE(refused.connected());
    refused.hello();
    EXPECT_TRUE(refused.endsWithin());
    bool said = false;
    for (int i = 0; i < 4000 && !(said = logged("serve: refused a connection: 4 connections open")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // logged just after the close
    EXPECT_TRUE(said);
    release = true;
    for (Client &b : busy)
        EXPECT_TRUE(b.nextResult().has_value());
}
