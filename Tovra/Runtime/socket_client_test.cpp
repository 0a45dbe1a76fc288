#include "Tovra/Runtime/socket_client.h"

#include "Tovra/Runtime/notification_center.h"
#include "Tovra/Runtime/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <thread>

namespace tovra::host {
namespace {

using namespace std::chrono_literals;
using testing::LogCapture;
using testing::ScriptedServer;
using testing::TempDir;

class SocketClient : public ::testing::Test {
protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);
        path = dir.path + "/t.sock";
        server = std::make_unique<ScriptedServer>(path);
        ASSERT_TRUE(server->ok());
    }
    TempDir dir;
    std::string path;
    std::unique_ptr<ScriptedServer> server;
};

TEST_F(SocketClient, RepliesInReverseOrderReachTheirOwnCallers) {
    auto client = SocketTovraClient::connect(path, rpc::Role::renderer);
    ASSERT_TRUE(client);
    std::string hello;
    int peer = server->accept(&hello);
    EXPECT_EQ(hello, R"({"tovra_hello":1,"codec":"msgpack","role":"renderer"})");
    EXPECT_EQ(client->state(), ConnectionState::connected);

    auto first = std::async(std::launch::async, [&] { return client->call("a.first", "{}"); });
    testing::Request r1 = testing::readRequest(peer);
    auto second = std::async(std::launch::async, [&] { return client->call("a.second", R"({"x":1})"); });
    testing::Request r2 = testing::readRequest(peer);
    EXPECT_EQ(r1.id, 1);
    EXPECT_EQ(r1.method, "a.first");
    EXPECT_EQ(r2.id, 2);
    EXPECT_EQ(r2.paramsJson, R"({"x":1})");
    ASSERT_TRUE(testing::sendJson(peer, R"({"jsonrpc":"2.0","id":2,"result":{"n":2}})"));
    ASSERT_TRUE(testing::sendJson(peer, R"({"jsonrpc":"2.0","id":1,"result":"plain text"})"));
    EXPECT_EQ(second.get(), R"({"n":2})");
    EXPECT_EQ(first.get(), "plain text");
    ::close(peer);
}

TEST_F(SocketClient, SilenceTimesOutWithOneLineAndALateReplyIsAnOrphan) {
    LogCapture log;
    auto client = SocketTovraClient::connect(path, rpc::Role::normal, 200ms);
    ASSERT_TRUE(client);
    int peer = server->accept();
    EXPECT_EQ(client->dispatchInproc(R"({"action":"log.tail","params":{}})"),
              R"({"ok":false,"error":{"code":"SOCKET_ERROR","message":"send/recv failed"}})");
    EXPECT_TRUE(log.has("[sock-cli] sendAwait TIMEOUT id=1 verb=log.tail after 0s"));
    testing::Request r = testing::readRequest(peer);
    ASSERT_EQ(r.id, 1);
    ASSERT_TRUE(testing::sendJson(peer, R"({"id":1,"result":null})"));
    EXPECT_TRUE(log.waitFor("[sock-cli] orphan response id=1 dropped"));
    ::close(peer);
}

TEST_F(SocketClient, AServerCloseWakesEveryWaiterAndTellsTheOwnerOnce) {
    std::mutex m;
    std::vector<std::pair<const void *, std::string>> posts;
    uint64_t token = NotificationCenter::shared().observe(kConnectionStateChanged, [&](const Notification &n) {
        std::lock_guard lock(m);
        posts.emplace_back(n.object, n.userInfoJson);
    });
    auto client = SocketTovraClient::connect(path, rpc::Role::normal);
    ASSERT_TRUE(client);
    int peer = server->accept();
    std::atomic<int> disconnects{0}, stateChanges{0};
    client->setOnDisconnect([&] { ++disconnects; });
    client->setOnStateChanged([&](ConnectionState s) {
        if (s == ConnectionState::disconnected)
            ++stateChanges;
    });
    auto a = std::async(std::launch::async, [&] { return client->call("x.a", "{}"); });
    auto b = std::async(std::launch::async, [&] { return client->call("x.b", "{}"); });
    EXPECT_NE(testing::readRequest(peer).id, -1);
    EXPECT_NE(testing::readRequest(peer).id, -1);
    ::close(peer);
    EXPECT_EQ(a.get(), std::nullopt);
    EXPECT_EQ(b.get(), std::nullopt);
    // The reader wakes the waiters first and tells the owner just after.
    for (int i = 0; i < 1000 && disconnects.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    client->shutdown();
    EXPECT_EQ(disconnects.load(), 1);
    EXPECT_EQ(stateChanges.load(), 1);
    EXPECT_EQ(client->state(), ConnectionState::disconnected);
    EXPECT_EQ(client->call("x.c", "{}"), std::nullopt); // answered at once, not after 8 s
    NotificationCenter::shared().remove(token);
    std::lock_guard lock(m);
    using Post = std::pair<const void *, std::string>;
    EXPECT_EQ(posts, (std::vector<Post>{{client.get(), R"({"state":0})"}, {client.get(), R"({"state":1})"}}));
}

TEST_F(SocketClient, ErrorMessagesRoundTripThroughTheReplyText) {
    auto client = SocketTovraClient::connect(path, rpc::Role::normal);
    ASSERT_TRUE(client);
    int peer = server->accept();
    auto reply = std::async(std::launch::async, [&] { return client->call("x.fail", "{}"); });
    testing::Request r = testing::readRequest(peer);
    std::string message = "quote \" backslash \\ newline \n ctl \x01 tab \t end";
    Arena arena;
    json::Value err = json::Value::object();
    err.append(arena, "code", json::Value::integer(-32000));
    err.append(arena, "message", json::Value::string(arena, message));
    json::Value msg = json::Value::object();
    msg.append(arena, "id", json::Value::integer(r.id));
    msg.append(arena, "error", err);
    std::string payload;
    rpc::encodeMsgpackInto(msg, payload);
    ASSERT_TRUE(rpc::writeFrame(peer, payload));
    auto text = reply.get();
    ASSERT_TRUE(text);
    auto parsed = json::parse(arena, *text);
    ASSERT_TRUE(parsed) << *text;
    EXPECT_FALSE(parsed->trueAt("ok"));
    EXPECT_EQ(parsed->findObject("error")->stringOr("code", ""), "RPC_ERROR");
    EXPECT_EQ(parsed->findObject("error")->stringOr("message", ""), message);
    ::close(peer);
}

TEST_F(SocketClient, BadFramesAreDroppedAndReadingGoesOn) {
    LogCapture log;
    auto client = SocketTovraClient::connect(path, rpc::Role::normal);
    ASSERT_TRUE(client);
    int peer = server->accept();
    auto reply = std::async(std::launch::async, [&] { return client->call("x.y", "{}"); });
    testing::Request r = testing::readRequest(peer);
    ASSERT_TRUE(rpc::writeFrame(peer, std::string("\xc1\x00\x00", 3)));
    ASSERT_TRUE(rpc::writeFrame(peer, "\x01"));                           // not an object
    ASSERT_TRUE(testing::sendJson(peer, R"({"method":"event","params":{"a":1}})")); // no sink: dropped
    ASSERT_TRUE(testing::sendJson(peer, R"({"id":)" + std::to_string(r.id) + R"(,"result":true})"));
    EXPECT_EQ(reply.get(), "true");
    EXPECT_TRUE(log.has("[sock-cli] reader: bad frame dropped (3 bytes)"));
    EXPECT_TRUE(log.has("[sock-cli] reader: bad frame dropped (1 bytes)"));
    ::close(peer);
}

TEST_F(SocketClient, NotificationsReachTheSinkUntilCloseWindowReturns) {
    auto client = SocketTovraClient::connect(path, rpc::Role::renderer);
    ASSERT_TRUE(client);
    int peer = server->accept();
    struct Seen {
        std::mutex m;
        std::condition_variable cv;
        std::vector<std::string> events;
    } seen;
    auto sink = [](void *ctx, const char *text) {
        auto *s = static_cast<Seen *>(ctx);
        std::lock_guard lock(s->m);
        s->events.emplace_back(text);
        s->cv.notify_all();
    };
    auto opened = std::async(std::launch::async, [&] { return client->openWindow("demo", sink, &seen); });
    testing::Request r = testing::readRequest(peer);
    EXPECT_EQ(r.method, "window.open");
    EXPECT_EQ(r.paramsJson, R"({"app_id":"demo"})");
    // An event sent before the reply is delivered: the sink is stored before the request.
    ASSERT_TRUE(testing::sendJson(peer, R"({"method":"event","params":{"type":"event","n":1}})"));
    ASSERT_TRUE(testing::sendJson(peer, R"({"id":1,"result":{"id":"w","ok":true,"data":{}}})"));
    EXPECT_TRUE(opened.get());
    {
        std::unique_lock lock(seen.m);
        ASSERT_TRUE(seen.cv.wait_for(lock, 60s, [&] { return !seen.events.empty(); }));
        EXPECT_EQ(seen.events[0], R"({"type":"event","n":1})");
    }
    client->closeWindow();
    ASSERT_TRUE(testing::sendJson(peer, R"({"method":"event","params":{"n":2}})"));
    auto snap = std::async(std::launch::async, [&] { return client->stateSnapshot(); });
    r = testing::readRequest(peer);
    EXPECT_EQ(r.method, "window.state_snapshot");
    ASSERT_TRUE(testing::sendJson(peer, R"({"id":2,"result":{"ok":true,"data":{"s":1}}})"));
    EXPECT_EQ(snap.get(), R"({"s":1})");
    std::lock_guard lock(seen.m);
    EXPECT_EQ(seen.events.size(), 1u);
    ::close(peer);
}

TEST_F(SocketClient, HostVerbsAreAnsweredOnlyOnAHostConnection) {
    for (rpc::Role role : {rpc::Role::normal, rpc::Role::host}) {
        auto client = SocketTovraClient::connect(path, role);
        ASSERT_TRUE(client);
        int peer = server->accept();
        client->setReverseHandler([](const std::string &verb, const std::string &, const std::string &scope) {
            return R"({"ok":true,"data":{"verb":")" + verb + R"(","scope":")" + scope + R"("}})";
        });
        ASSERT_TRUE(testing::sendJson(peer, R"({"id":9,"method":"host.scheduler.rearm","params":{}})"));
        auto frame = rpc::readFrame(peer);
        ASSERT_TRUE(frame);
        Arena arena;
        auto env = rpc::dictToEnvelope(rpc::decodeMsgpackAt(arena, *frame, 0)->value);
        ASSERT_TRUE(env);
        EXPECT_EQ(env->id, 9);
        std::string result = json::toString(*env->result);
        if (role == rpc::Role::host)
            EXPECT_EQ(result, R"({"ok":true,"data":{"verb":"host.scheduler.rearm","scope":"remote:t.sock"}})");
        else
            EXPECT_EQ(result, R"({"ok":false,"error":{"code":"INTERNAL","message":"host verbs need a host connection"}})");
        ::close(peer);
    }
}

TEST_F(SocketClient, ConnectFailuresAreLoggedAndGiveNoClient) {
    LogCapture log;
    std::string longPath = "/tmp/" + std::string(99, 'p'); // 104 bytes
    ASSERT_EQ(longPath.size(), 104u);
    EXPECT_FALSE(SocketTovraClient::connect(longPath, rpc::Role::normal));
    EXPECT_TRUE(log.has("[tovra-sock-cli] path too long: " + longPath));
    std::string fits = longPath.substr(0, 103);
    EXPECT_FALSE(SocketTovraClient::connect(fits, rpc::Role::normal));
    EXPECT_TRUE(log.has("[tovra-sock-cli] connect " + fits + " failed: "));
}

TEST_F(SocketClient, BadEnvelopesAreRefusedBeforeAnythingIsSent) {
    LogCapture log;
    auto client = SocketTovraClient::connect(path, rpc::Role::normal);
    ASSERT_TRUE(client);
    int peer = server->accept();
    for (const char *bad : {"not json", "[1]", R"({"action":5})", ""})
        EXPECT_EQ(client->dispatchInproc(bad),
                  R"({"ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"bad envelope"}})");
    EXPECT_EQ(client->dispatch("demo", "nope"), std::nullopt);
    EXPECT_TRUE(log.has("[sock-cli] dispatch: bad requestJSON, dropping: nope"));
    auto reply = std::async(std::launch::async,
                            [&] { return client->dispatch("demo", R"({"id":"t","action":"x.y","params":{"app_id":"other","k":1}})"); });
    testing::Request r = testing::readRequest(peer);
    EXPECT_EQ(r.id, 1); // nothing went out for the refused ones
    EXPECT_EQ(r.method, "x.y");
    EXPECT_EQ(r.paramsJson, R"({"app_id":"demo","k":1})");
    ASSERT_TRUE(testing::sendJson(peer, R"({"id":1,"result":{"ok":true}})"));
    EXPECT_EQ(reply.get(), R"({"ok":true})");
    ::close(peer);
}

TEST(SocketClientCore, TalksToACoreServedInTheTest) {
    TempDir dir;
    void *core = tovra_open((dir.path + "/data").c_str());
    ASSERT_NE(core, nullptr);
    std::string sock = dir.path + "/core.sock";
    int32_t fd = tovra_serve_start(core, sock.c_str());
    ASSERT_GE(fd, 0);
    std::thread serving([&] { tovra_serve_run(core, fd, nullptr); });
    {
        auto client = SocketTovraClient::connect(sock, rpc::Role::normal);
        ASSERT_TRUE(client);
        std::string reply = client->dispatchInproc(R"({"action":"log.tail","params":{}})");
        Arena arena;
        auto parsed = json::parse(arena, reply);
        ASSERT_TRUE(parsed) << reply;
        EXPECT_TRUE(parsed->trueAt("ok")) << reply;
        std::string unknown = client->dispatchInproc(R"({"action":"no.such.verb"})");
        EXPECT_NE(unknown.find("\"ok\":false"), std::string::npos) << unknown;
    }
    tovra_serve_shutdown(fd);
    serving.join();
    tovra_close(core);
}

} // namespace
} // namespace tovra::host
