// Calls from the core to its host over the host connection.
#include "core/servers/server.h"

#include "core/base/log.h"
#include "core/servers/testing/client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

using namespace tovra;
using namespace tovra::serve;
using peer::Client;

namespace {

class QuietCore : public ServeCore {
public:
    std::optional<std::string> dispatchSocketRequest(std::string_view request) override {
        if (onSocket)
            return onSocket(request);
        return std::string(R"({"id":"1","ok":true,"data":{}})");
    }
    std::optional<std::string> bridgeDispatch(uint64_t, std::string_view, std::string_view) override {
        return std::nullopt;
    }
    uint64_t attachWindow(std::string_view, EventSinkFn, void *, std::string_view) override { return 1; }
    void detachWindow(uint64_t, void *) override {}
    bool windowAlive(uint64_t) override { return true; }
    void setDevRequestLog(bool) override {}
    std::function<std::optional<std::string>(std::string_view)> onSocket;
};

struct HostServed {
    explicit HostServed(ServeOptions opts = {}) {
        static std::atomic<int> n{0};
        path = "@tovra-host-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
        auto c = std::make_unique<QuietCore>();
        core = c.get();
        server = *ServeInstance::start(std::move(c), path, opts);
        loop = std::thread([this] { server->run(nullptr); });
    }
    ~HostServed() {
        shutdownByFd(server->listenFd());
        loop.join();
        server->destroy();
    }
    // A host connection whose hello has certainly been taken.
    Client host(std::string_view codec = "") {
        Client c(path);
        c.hello(codec, "host");
        c.request(1, "x");
        EXPECT_TRUE(c.nextResult().has_value());
        return c;
    }
    // Calls the host on a thread of its own; the future holds the reply ("<null>" for null).
    std::future<std::string> call(std::string verb, std::string params) {
        return std::async(std::launch::async, [this, verb, params] {
            char *r = server->hostInvoke(verb.c_str(), params.c_str());
            if (r == nullptr)
                return std::string("<null>");
            std::string s(r);
            std::free(r);
            return s;
        });
    }

    std::string path;
    QuietCore *core = nullptr;
    std::shared_ptr<ServeInstance> server;
    std::thread loop;
};

// The id of a request the host received, and the whole request.
std::pair<int64_t, std::string> takeRequest(Client &host) {
    auto m = host.nextJson();
    if (!m)
        return {0, ""};
    Arena a;
    auto v = json::parse(a, *m);
    return {v->find("id")->asInt(), *m};
}

bool logged(std::string_view needle) {
    for (const log::Entry &e : log::tail(0, log::kRingSlots))
        if (e.msg.find(needle) != std::string::npos)
            return true;
    return false;
}

class HostCallTest : public ::testing::Test {
protected:
    void SetUp() override { log::setStderrEnabled(false); }
    void TearDown() override { log::setStderrEnabled(true); } // later tests read standard error
};

} // namespace

TEST_F(HostCallTest, NoHostConnectionIsNullAndOneWarning) {
    HostServed s;
    auto r = s.call("host.tray.remove", "{}").get();
    EXPECT_EQ(r, "<null>");
    EXPECT_TRUE(logged("host-invoke 'host.tray.remove': no host conn registered"));
    EXPECT_EQ(ServeInstance::hostInvokeHook(nullptr, "host.x", "{}"), nullptr);
}

TEST_F(HostCallTest, AnswersInReverseOrderReachTheirCallers) {
    for (std::string_view codec : {"", "msgpack"}) {
        HostServed s;
        Client host = s.host(codec);
        auto first = s.call("host.secrets.get", R"({"app_id":"a","key":"k1"})");
        auto [id1, req1] = takeRequest(host);
        auto second = s.call("host.secrets.get", "not json");
        auto [id2, req2] = takeRequest(host);
        ASSERT_NE(id1, id2);
        EXPECT_EQ(req1, R"({"jsonrpc":"2.0","id":)" + std::to_string(id1) +
                            R"(,"method":"host.secrets.get","params":{"app_id":"a","key":"k1"}})");
        EXPECT_EQ(req2, R"({"jsonrpc":"2.0","id":)" + std::to_string(id2) +
                            R"(,"method":"host.secrets.get","params":null})");
        host.message(R"({"jsonrpc":"2.0","id":)" + std::to_string(id2) + R"(,"result":{"ok":true,"data":2}})");
        host.message(R"({"jsonrpc":"2.0","id":999,"result":{"ok":true,"data":"nobody"}})");
        host.message(R"({"jsonrpc":"2.0","id":)" + std::to_string(id1) + R"(,"result":{"ok":true,"data":1}})");
        EXPECT_EQ(second.get(), R"({"ok":true,"data":2})");
        EXPECT_EQ(first.get(), R"({"ok":true,"data":1})");
        // A second answer to a finished call changes nothing; an error answer gives "null".
        host.message(R"({"jsonrpc":"2.0","id":)" + std::to_string(id1) + R"(,"result":"again"})");
        auto third = s.call("host.x", "{}");
        auto [id3, req3] = takeRequest(host);
        host.message(R"({"jsonrpc":"2.0","id":)" + std::to_string(id3) + R"(,"error":{"code":1,"message":"no"}})");
        EXPECT_EQ(third.get(), "null");
    }
}

TEST_F(HostCallTest, HostLeavingReleasesEveryCall) {
    HostServed s;
    std::vector<std::future<std::string>> calls;
    {
        Client host = s.host();
        for (int i = 0; i < 5; ++i) {
            calls.push_back(s.call("host.window.tap", "{}"));
            takeRequest(host);
        }
    }
    // Released by the host's end, long before the time limit would end them.
    for (auto &c : calls) {
        ASSERT_EQ(c.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(c.get(), "<null>");
    }
    EXPECT_EQ(s.call("host.x", "{}").get(), "<null>"); // nobody is the host any more
}

TEST_F(HostCallTest, UnansweredCallEndsAtTheTimeLimit) {
    ServeOptions o;
    o.hostCallTimeout = std::chrono::milliseconds(100);
    HostServed s(o);
    Client host = s.host();
    auto call = s.call("host.install.confirm", "{}");
    auto [id, req] = takeRequest(host);
    EXPECT_EQ(call.get(), "<null>");
    EXPECT_TRUE(logged("host-invoke 'host.install.confirm': no answer within 100 ms"));
    // The late answer is ignored and the connection still serves.
    host.message(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{"ok":true}})");
    auto next = s.call("host.x", "{}");
    auto [id2, req2] = takeRequest(host);
    host.message(R"({"jsonrpc":"2.0","id":)" + std::to_string(id2) + R"(,"result":{"ok":true}})");
    EXPECT_EQ(next.get(), R"({"ok":true})");
}

TEST_F(HostCallTest, LaterHostReplacesTheEarlier) {
    HostServed s;
    Client first = s.host();
    Client second = s.host();
    first = Client(); // the old host leaves; the new one stays the host
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto call = s.call("host.x", "{}");
    auto [id, req] = takeRequest(second);
    ASSERT_NE(id, 0);
    second.message(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{"ok":true}})");
    EXPECT_EQ(call.get(), R"({"ok":true})");
}

TEST_F(HostCallTest, OnlyHostConnectionsAnswerCalls) {
    HostServed s;
    Client host = s.host();
    Client other(s.path);
    other.hello();
    auto call = s.call("host.x", "{}");
    auto [id, req] = takeRequest(host);
    other.message(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":"spoofed"})");
    other.request(2, "x");
    ASSERT_TRUE(other.nextResult()); // the spoofed answer has been read by now
    host.message(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":"real"})");
    EXPECT_EQ(call.get(), R"("real")");
}

TEST_F(HostCallTest, HostRequestsThatCallTheHostDoNotBlockTheReader) {
    // A request of the host whose handling calls the host back, as an install does: the
    // reader must go on taking the host's answers while the request waits.
    HostServed s;
    s.core->onSocket = [&](std::string_view) -> std::optional<std::string> {
        char *r = s.server->hostInvoke("host.install.confirm", R"({"id":"t"})");
        std::string reply = R"({"id":"7","ok":true,"data":)" + std::string(r ? r : "null") + "}";
        std::free(r);
        return reply;
    };
    Client host(s.path);
    host.hello("msgpack", "host");
    host.request(7, "tovra.install", "{}");
    auto [id, req] = takeRequest(host);
    EXPECT_NE(req.find("host.install.confirm"), std::string::npos);
    host.message(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{"ok":true,"data":{"approve":true}}})");
    auto reply = host.nextJson();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, R"({"jsonrpc":"2.0","id":7,"result":{"id":"7","ok":true,"data":{"ok":true,"data":{"approve":true}}}})");
}

TEST_F(HostCallTest, ManyConcurrentCalls) {
    HostServed s;
    Client host = s.host();
    constexpr int kCalls = 64;
    std::vector<std::future<std::string>> calls;
    for (int i = 0; i < kCalls; ++i)
        calls.push_back(s.call("host.v" + std::to_string(i), "{}"));
    for (int i = 0; i < kCalls; ++i) {
        auto [id, req] = takeRequest(host);
        Arena a;
        auto v = json::parse(a, req);
        std::string method(v->find("method")->asString());
        host.message(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":")" + method + "\"}");
    }
    for (int i = 0; i < kCalls; ++i)
        EXPECT_EQ(calls[i].get(), "\"host.v" + std::to_string(i) + "\"");
}

TEST_F(HostCallTest, TeardownReleasesCallsInFlight) {
    auto s = std::make_unique<HostServed>();
    Client host = s->host();
    auto call = s->call("host.x", "{}");
    takeRequest(host);
    s->server->destroy(); // shuts the host connection down, which releases the call
    ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(call.get(), "<null>");
    s.reset();
}

TEST_F(HostCallTest, ACallLargerThanAFrameFailsAloneAndTheHostStaysUsable) {
    HostServed s;
    Client host = s.host();
    std::string huge = R"({"text":")" + std::string(kMaxFramePayload, 'x') + "\"}";
    EXPECT_EQ(s.call("host.notify.post", huge).get(), "<null>");
    auto next = s.call("host.tray.remove", "{}");
    auto [id, request] = takeRequest(host);
    ASSERT_NE(id, 0);
    EXPECT_NE(request.find("host.tray.remove"), std::string::npos);
    host.message(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{"ok":true}})");
    EXPECT_EQ(next.get(), R"({"ok":true})");
}
