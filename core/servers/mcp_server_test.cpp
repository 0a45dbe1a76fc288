// The agent server over real loopback HTTP on a free port, with fake runtimes behind it:
// authorisation, origins, methods, the JSON-RPC answers, request bounds and mcp.json.
#include "core/servers/mcp_server.h"

#include "core/base/json.h"
#include "core/servers/mcp_file.h"
#include "core/servers/mcp_tools.h"
#include "core/servers/testing/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace tovra;
using namespace tovra::mcp;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class ListingCore : public McpCore {
public:
    std::optional<std::string> listTovras() override { return R"([{"id":"notes","name":"Notes"}])"; }
    std::optional<std::string> dispatchSocketRequest(std::string_view) override { return std::nullopt; }
    std::optional<std::string> bridgeDispatch(std::string_view, std::string_view request) override {
        return R"({"id":"mcp","ok":true,"data":{"items":[],"total":0,"has_more":false}})";
    }
};

std::string readFile(const std::string &path) {
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

mode_t modeOf(const std::string &path) {
    struct stat st{};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

class McpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tovra-mcp-server-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        registry_.setMain(this, std::make_shared<ListingCore>());
    }
    void TearDown() override {
        server_.reset();
        fs::remove_all(dir_);
    }
    void start(std::chrono::milliseconds timeout = 10s) {
        McpOptions o;
        o.requestTimeout = timeout;
        start(o);
    }
    // On a free port, writing mcp.json into the test's directory.
    void start(McpOptions o) {
        o.port = 0;
        o.dataDir = dir_;
        auto s = McpServer::start(registry_, o);
        ASSERT_TRUE(s);
        server_ = std::move(*s);
    }
    std::string post(std::string_view body, std::string_view extra = "") {
        return peer::post(server_->port(), server_->token(), body, extra);
    }
    std::string rpc(std::string_view body) { return peer::bodyOf(post(body)); }
    std::string hostLine() const { return "Host: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n"; }

    std::string dir_;
    RuntimeRegistry registry_;
    std::unique_ptr<McpServer> server_;
};

constexpr std::string_view k401 = "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: 24\r\n"
                                  "Connection: close\r\n\r\n{\"error\":\"unauthorized\"}";
constexpr std::string_view kInit = R"({"jsonrpc":"2.0","id":"a","method":"initialize"})";

TEST_F(McpServerTest, OnlyTheExactTokenPasses) {
    start();
    std::string t = server_->token();
    auto raw = [&](std::string_view authLine) {
        return peer::request(server_->port(), "POST /mcp HTTP/1.1\r\n" + hostLine() + std::string(authLine) + "Content-Length: " +
                                                   std::to_string(kInit.size()) + "\r\n\r\n" + std::string(kInit));
    };
    EXPECT_EQ(raw(""), k401);
    for (std::string line : std::vector<std::string>{"Authorization: Bearer wrong\r\n", "Authorization: Bearer " + t + "x\r\n",
                             "Authorization: Bearer " + t.substr(1) + "\r\n", "Authorization:Bearer " + t + "\r\n",
                             "Authorization: Basic " + t + "\r\n", "X-Token: authorization: bearer " + t + "\r\n",
                             "Authorization: Bearer\r\n"})
        EXPECT_EQ(raw(line), k401) << line;
    EXPECT_EQ(raw("AUTHORIZATION: BEARER " + t + "\r\n"),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 144\r\nConnection: close\r\n\r\n"
              R"({"jsonrpc":"2.0","id":"a","result":{"protocolVersion":"2024-11-05","capabilities":{"tools":{}},)"
              R"("serverInfo":{"name":"tovra","version":"0.1.0"}}})");
    EXPECT_NE(raw("authorization: bearer   " + t + "  \r\n").find("200 OK"), std::string::npos);
}

TEST_F(McpServerTest, JsonRpcAnswers) {
    start();
    struct Case {
        std::string body;
        std::string answer;
    };
    const Case cases[] = {
        {"[]", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid request"}})"},
        {"nope", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})"},
        {"", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})"},
        {R"({"id":7,"method":"initialize","id":8})", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})"},
        {R"({"jsonrpc":"2.0","id":5,"method":"x"})", R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"method not found"}})"},
        {R"({"jsonrpc":"2.0","method":"x"})", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"method not found"}})"},
        {R"({"id":{"k":[1.5,"s"]},"method":7})", R"({"jsonrpc":"2.0","id":{"k":[1.5,"s"]},"error":{"code":-32601,"message":"method not found"}})"},
        {R"({"id":1,"method":"notifications"})", R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"method not found"}})"},
        {R"({"id":1,"method":"tools/call"})", R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"missing params"}})"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rpc(c.body), c.answer) << c.body;

    std::string list = rpc(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
    EXPECT_EQ(list, R"({"jsonrpc":"2.0","id":2,"result":)" + std::string(toolsListText()) + "}");
    EXPECT_EQ(toolsListText().size(), 3405u);
    Arena a;
    auto tools = json::parse(a, toolsListText());
    ASSERT_TRUE(tools) << "the fixed text must be JSON";
    const json::Value *arr = tools->find("tools");
    ASSERT_TRUE(arr && arr->isArray() && arr->size() == kToolNames.size());
    for (size_t i = 0; i < kToolNames.size(); ++i) {
        EXPECT_EQ((*arr)[i].stringOr("name", ""), kToolNames[i]);
        EXPECT_EQ((*arr)[i].findObject("inputSchema")->stringOr("type", ""), "object");
    }
}

TEST_F(McpServerTest, NotificationsGetAnEmptyAccepted) {
    start();
    EXPECT_EQ(post(R"({"jsonrpc":"2.0","id":3,"method":"notifications/initialized"})"),
              "HTTP/1.1 202 Accepted\r\nContent-Type: application/json\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_NE(post(R"({"method":"notifications/cancelled"})").find("202 Accepted"), std::string::npos);
}

// Any path and any method but the two of the event stream are served as a POST to /mcp.
TEST_F(McpServerTest, MethodsAndPaths) {
    start();
    std::string auth = hostLine() + "Authorization: Bearer " + server_->token() + "\r\n";
    std::string body(kInit);
    std::string len = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    for (const char *line : {"POST /elsewhere HTTP/1.1\r\n", "PUT / HTTP/1.1\r\n", "POST * HTTP/1.0\r\n"})
        EXPECT_NE(peer::request(server_->port(), line + auth + len + body).find(R"("id":"a","result")"), std::string::npos)
            << line;
    for (const char *method : {"GET", "DELETE"}) {
        std::string head = std::string(method) + " /mcp HTTP/1.1\r\n" + hostLine() + "Accept: text/event-stream\r\n";
        EXPECT_EQ(peer::request(server_->port(), head + auth + "\r\n"),
                  "HTTP/1.1 405 Method Not Allowed\r\nAllow: POST\r\nContent-Type: application/json\r\n"
                  "Content-Length: 0\r\nConnection: close\r\n\r\n")
            << method;
        EXPECT_EQ(peer::request(server_->port(), head + "\r\n"), k401) << method;
    }
}

TEST_F(McpServerTest, ForeignOriginsAreForbidden) {
    start();
    const std::string k403 = "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nContent-Length: 28\r\n"
                             "Connection: close\r\n\r\n{\"error\":\"forbidden origin\"}";
    EXPECT_EQ(post(kInit, "Origin: http://rebound.example:7330\r\n"), k403);
    EXPECT_EQ(post(kInit, "Origin: null\r\n"), k403);
    // Also without a token: the page learns nothing more than a refusal.
    EXPECT_EQ(peer::post(server_->port(), "", kInit, "Origin: https://evil.example\r\n"), k403);
    EXPECT_NE(post(kInit, "Origin: http://localhost:5173\r\n").find("200 OK"), std::string::npos);
}

// A page whose name was rebound to 127.0.0.1 sends that name as its Host: only this server's
// own address and port pass, before the token is looked at.
TEST_F(McpServerTest, HostMustNameThisServer) {
    start();
    std::string port = std::to_string(server_->port());
    const std::string k403 = "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nContent-Length: 26\r\n"
                             "Connection: close\r\n\r\n{\"error\":\"forbidden host\"}";
    auto with = [&](std::string_view hostLines, std::string_view token) {
        return peer::request(server_->port(), "POST /mcp HTTP/1.1\r\n" + std::string(hostLines) +
                                                  "Authorization: Bearer " + std::string(token) + "\r\nContent-Length: " +
                                                  std::to_string(kInit.size()) + "\r\n\r\n" + std::string(kInit));
    };
    struct Case {
        std::string lines;
        bool passes;
    };
    const Case cases[] = {
        {"Host: 127.0.0.1:" + port + "\r\n", true},
        {"host:localhost:" + port + "\r\n", true},
        {"HOST: LocalHost:" + port + " \r\n", true},
        {"", false},
        {"Host: 127.0.0.1\r\n", false},
        {"Host: localhost\r\n", false},
        {"Host: 127.0.0.1:" + port + "0\r\n", false},
        {"Host: 127.0.0.1:1" + port + "\r\n", false},
        {"Host: rebound.example:" + port + "\r\n", false},
        {"Host: localhost.rebound.example:" + port + "\r\n", false},
        {"Host: 127.0.0.2:" + port + "\r\n", false},
        {"Host: [::1]:" + port + "\r\n", false},
        {"X-Host: 127.0.0.1:" + port + "\r\n", false},
        // The first Host line is the one that counts.
        {"Host: evil.example:" + port + "\r\nHost: 127.0.0.1:" + port + "\r\n", false},
    };
    for (const Case &c : cases) {
        std::string got = with(c.lines, server_->token());
        if (c.passes)
            EXPECT_NE(got.find(R"("id":"a","result")"), std::string::npos) << c.lines << got;
        else
            EXPECT_EQ(got, k403) << c.lines;
    }
    EXPECT_EQ(with("Host: rebound.example:" + port + "\r\n", "wrong"), k403);
}

// Idle openers never lock an agent out: past the bound of incomplete requests the oldest is
// closed, and past the bound of connections a new one is answered 503 at once; the others are
// served all the while.
TEST_F(McpServerTest, ConnectionsAndIncompleteRequestsAreBounded) {
    McpOptions o;
    o.maxConnections = 8;
    o.maxIncomplete = 3;
    start(o);
    std::vector<int> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(peer::connectLoopback(server_->port()));
        peer::sendAll(idle.back(), "POST /mcp HTTP/1.1\r\n"); // and then nothing
    }
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (server_->connectionCount() > 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_LE(server_->connectionCount(), 3u);
    // All but the newest three were closed unanswered; those wait on.
    auto ended = [](int fd, int waitMs) {
        pollfd p{fd, POLLIN, 0};
        char c;
        return ::poll(&p, 1, waitMs) == 1 && ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
    };
    for (size_t i = 0; i < idle.size(); ++i)
        EXPECT_EQ(ended(idle[i], i + 3 < idle.size() ? 10000 : 0), i + 3 < idle.size()) << i;
    EXPECT_NE(post(kInit).find("200 OK"), std::string::npos);
    for (int fd : idle)
        ::close(fd);
    EXPECT_NE(post(kInit).find("200 OK"), std::string::npos);
}

// A burst of whole requests, each sent before any is read: a connection whose thread has not
// read its request yet is no idle opener, so none is made room with and every one is answered.
TEST_F(McpServerTest, WholeRequestsNotYetReadAreNeverMadeRoomWith) {
    McpOptions o;
    o.maxIncomplete = 1;
    start(o);
    std::string req = "POST /mcp HTTP/1.1\r\n" + hostLine() + "Authorization: Bearer " + server_->token() +
                      "\r\nContent-Length: " + std::to_string(kInit.size()) + "\r\n\r\n" + std::string(kInit);
    std::vector<int> burst;
    for (int i = 0; i < 40; ++i) {
        burst.push_back(peer::connectLoopback(server_->port()));
        ASSERT_GE(burst.back(), 0);
        peer::sendAll(burst.back(), req);
    }
    for (size_t i = 0; i < burst.size(); ++i) {
        EXPECT_NE(peer::readAll(burst[i]).find(R"("id":"a","result")"), std::string::npos) << i;
        ::close(burst[i]);
    }
}

TEST_F(McpServerTest, WholeRequestsBeingServedAreBoundedToo) {
    class Held : public ListingCore {
    public:
        std::mutex mu;
        std::condition_variable cv;
        bool open = false;
        std::optional<std::string> bridgeDispatch(std::string_view, std::string_view) override {
            std::unique_lock lock(mu);
            cv.wait(lock, [this] { return open; });
            return R"({"id":"mcp","ok":true,"data":{}})";
        }
    };
    auto held = std::make_shared<Held>();
    registry_.setMain(this, held);
    McpOptions o;
    o.maxConnections = 4;
    start(o);
    std::string call = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"tovra_query","arguments":{"app_id":"a","collection":"c"}}})";
    std::vector<std::thread> waiting;
    std::atomic<int> answered{0};
    for (int i = 0; i < 4; ++i)
        waiting.emplace_back([&] { answered += post(call).find("200 OK") != std::string::npos; });
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (server_->connectionCount() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(peer::bodyOf(post(kInit)), R"({"error":"too many connections"})") << "a fifth connection is refused";
    {
        std::lock_guard lock(held->mu);
        held->open = true;
    }
    held->cv.notify_all();
    for (auto &t : waiting)
        t.join();
    EXPECT_EQ(answered.load(), 4);
    EXPECT_NE(post(kInit).find("200 OK"), std::string::npos);
}

// The body length comes from the Content-Length line itself; a longer body is cut at the
// buffer, bytes after the body are ignored, and a body sent in pieces is waited for.
TEST_F(McpServerTest, BodyLength) {
    start();
    std::string auth = "POST /mcp HTTP/1.1\r\n" + hostLine() + "Authorization: Bearer " + server_->token() + "\r\n";
    std::string body(kInit);
    std::string n = std::to_string(body.size());
    EXPECT_NE(peer::request(server_->port(), auth + "X-Content-Length: 3\r\nContent-Length: " + n + "\r\n\r\n" + body)
                  .find(R"("id":"a","result")"),
              std::string::npos);
    EXPECT_NE(peer::request(server_->port(), auth + "Content-Length: " + n + "\r\n\r\n" + body + "garbage").find("200 OK"),
              std::string::npos);
    EXPECT_EQ(peer::bodyOf(peer::request(server_->port(), auth + "Content-Length: 100000\r\n\r\n" + body +
                                                               std::string(70000, 'x'))),
              R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})");

    int fd = peer::connectLoopback(server_->port());
    ASSERT_GE(fd, 0);
    std::string req = auth + "Content-Length: " + n + "\r\n\r\n" + body;
    for (size_t i = 0; i < req.size(); i += 7) {
        peer::sendAll(fd, std::string_view(req).substr(i, 7));
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_NE(peer::readAll(fd).find(R"("id":"a","result")"), std::string::npos);
    ::close(fd);
}

// A request that never completes, fills the buffer without a header end, or whose peer goes
// away, is closed without an answer.
TEST_F(McpServerTest, IncompleteRequestsAreClosedUnanswered) {
    start(300ms);
    auto unanswered = [&](std::string_view bytes, bool shutWrite) {
        int fd = peer::connectLoopback(server_->port());
        peer::sendAll(fd, bytes);
        if (shutWrite)
            ::shutdown(fd, SHUT_WR);
        std::string got = peer::readAll(fd);
        ::close(fd);
        return got;
    };
    EXPECT_EQ(unanswered("POST /mcp HTTP/1.1\r\nAuthorization: Bearer x", false), "");
    EXPECT_EQ(unanswered("POST /mcp HTTP/1.1\r\n", true), "");
    EXPECT_EQ(unanswered(std::string(70000, 'a'), false), "");
    // The body is short of its length when the time is up.
    std::string head =
        "POST /mcp HTTP/1.1\r\n" + hostLine() + "Authorization: Bearer " + server_->token() + "\r\nContent-Length: 50\r\n\r\n{";
    EXPECT_EQ(unanswered(head, false), "");
    // The peer ends the stream inside the body: what arrived is the body.
    EXPECT_NE(unanswered(head, true).find("-32700"), std::string::npos);
}

// A client that asks to keep its connection sends request after request on it, pipelined or
// not, each answered in order; the server keeps one connection for it, and ends it when the
// client says close, is refused, or stays silent past the time bound.
TEST_F(McpServerTest, KeepAliveConnections) {
    start(1s);
    auto request = [&](std::string_view id, std::string_view connection) {
        std::string body = R"({"jsonrpc":"2.0","id":")" + std::string(id) + R"(","method":"initialize"})";
        return "POST /mcp HTTP/1.1\r\n" + hostLine() + "Authorization: Bearer " + server_->token() + "\r\nConnection: " +
               std::string(connection) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    int fd = peer::connectLoopback(server_->port());
    ASSERT_GE(fd, 0);
    for (std::string id : {"a", "b", "c"}) {
        ASSERT_TRUE(peer::sendAll(fd, request(id, "keep-alive")));
        std::string got = peer::readResponse(fd);
        EXPECT_NE(got.find("200 OK"), std::string::npos) << id;
        EXPECT_NE(got.find("Connection: keep-alive\r\n"), std::string::npos) << id;
        EXPECT_NE(got.find(R"("id":")" + id + R"(","result")"), std::string::npos) << id;
        EXPECT_EQ(server_->connectionCount(), 1u);
    }
    // Three at once in one write, the last asking to close: three answers, then the end.
    ASSERT_TRUE(peer::sendAll(fd, request("d", "keep-alive") + request("e", "Keep-Alive") + request("f", "close")));
    std::string rest = peer::readAll(fd);
    size_t d = rest.find(R"("id":"d")"), e = rest.find(R"("id":"e")"), f = rest.find(R"("id":"f")");
    EXPECT_TRUE(d < e && e < f && f != std::string::npos) << rest;
    EXPECT_NE(rest.find("Connection: close\r\n"), std::string::npos);
    ::close(fd);

    // A refusal closes even a connection that asked to stay.
    fd = peer::connectLoopback(server_->port());
    std::string bad = request("g", "keep-alive");
    bad.replace(bad.find(server_->token()), server_->token().size(), "wrong");
    peer::sendAll(fd, bad);
    EXPECT_EQ(peer::readAll(fd, 5s).find("HTTP/1.1 401 Unauthorized"), 0u);
    ::close(fd);

    // Silence after an answer ends the connection at the time bound.
    fd = peer::connectLoopback(server_->port());
    peer::sendAll(fd, request("h", "keep-alive"));
    EXPECT_NE(peer::readResponse(fd).find(R"("id":"h")"), std::string::npos);
    EXPECT_EQ(peer::readAll(fd, 10s), "");
    ::close(fd);
    for (int i = 0; i < 500 && server_->connectionCount() > 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server_->connectionCount(), 0u);
}

// Many clients at once each get exactly one whole answer.
TEST_F(McpServerTest, ConcurrentClients) {
    start();
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                std::string id = std::to_string(t * 100 + i);
                std::string got = rpc(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":{"name":"tovra_query","arguments":{"app_id":"notes","collection":"c"}}})");
                if (got.starts_with(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"content")"))
                    ++good;
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(good.load(), 16 * 20);
}

// A peer that asks for a large answer and stops reading holds its own connection for no longer
// than the time bound; other clients are served meanwhile.
TEST_F(McpServerTest, PeerThatStopsReadingIsDropped) {
    class Flooding : public ListingCore {
    public:
        std::optional<std::string> bridgeDispatch(std::string_view, std::string_view) override {
            return R"({"id":"mcp","ok":true,"data":")" + std::string(size_t(16) << 20, 'x') + "\"}";
        }
    };
    registry_.setMain(this, std::make_shared<Flooding>());
    start(300ms);
    int fd = peer::connectLoopback(server_->port());
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"tovra_query","arguments":{"app_id":"a"}}})";
    peer::sendAll(fd, "POST /mcp HTTP/1.1\r\n" + hostLine() + "Authorization: Bearer " + server_->token() + "\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_NE(post(kInit).find("200 OK"), std::string::npos);
    // Without reading a byte: the server's side of the connection ends on its own.
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (server_->connectionCount() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server_->connectionCount(), 0u);
    ::close(fd);
}

TEST_F(McpServerTest, FileIsPrivateAndNeverKeepsAnEarlierToken) {
    std::string path = dir_ + "/mcp.json";
    {
        std::ofstream f(path);
        f << R"({"transport":"http","token":"abc","tools":[]})";
    }
    ::chmod(path.c_str(), 0644);
    start();
    // The file of a run that was killed: its token may have gone to whoever took the port.
    EXPECT_NE(server_->token(), "abc");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(readFile(path), R"({"transport":"http","url":"http://127.0.0.1:)" + std::to_string(server_->port()) +
                                  R"(/mcp","token":")" + server_->token() + R"(","tools":["tovra_apps","tovra_app","tovra_query","tovra_create",)"
                                  R"("tovra_update","tovra_delete","tovra_configure","tovra_oauth"]})");
    EXPECT_NE(post(kInit).find("200 OK"), std::string::npos);

    // A server that stops takes its file with it, so the next start makes a new token.
    server_.reset();
    EXPECT_FALSE(fs::exists(path));
    start();
    std::string made = server_->token();
    EXPECT_EQ(made.size(), 32u);
    EXPECT_EQ(made.find_first_not_of("0123456789abcdef"), std::string::npos);
    server_.reset();
    start();
    EXPECT_NE(server_->token(), made);
    for (const auto &e : fs::directory_iterator(dir_))
        EXPECT_EQ(e.path().filename(), "mcp.json") << "a temporary file was left behind";
}

// A port already taken: the start fails, writes no file and removes the one an earlier run
// left, whose token would reach whoever holds the port; the start after mints a new token. A
// restart while connections of the last run wait in TIME_WAIT binds again.
TEST_F(McpServerTest, TakenPortLeavesNoFileBehind) {
    start();
    char tmpl[] = "/tmp/tovra-mcp-second-XXXXXX";
    std::string other = ::mkdtemp(tmpl);
    McpOptions o;
    o.port = server_->port();
    o.dataDir = other;
    RuntimeRegistry r;
    EXPECT_FALSE(McpServer::start(r, o));
    EXPECT_FALSE(fs::exists(other + "/mcp.json"));
    std::ofstream(other + "/mcp.json") << R"({"transport":"http","token":"earlier","tools":[]})";
    EXPECT_FALSE(McpServer::start(r, o));
    EXPECT_FALSE(fs::exists(other + "/mcp.json"));
    o.port = 0;
    auto elsewhere = McpServer::start(r, o);
    ASSERT_TRUE(elsewhere);
    EXPECT_NE((*elsewhere)->token(), "earlier");
    elsewhere->reset();
    fs::remove_all(other);

    uint16_t port = server_->port();
    for (int i = 0; i < 5; ++i)
        post(kInit); // the server closes first, so its side waits in TIME_WAIT
    server_.reset();
    o.port = port;
    auto again = McpServer::start(r, o);
    EXPECT_TRUE(again) << "bind again within TIME_WAIT";
}

} // namespace
