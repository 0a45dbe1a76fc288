// The agent server against its floors:
//  - tools/call of tovra_apps over loopback HTTP against a bare responder that accepts, reads
//    the same request bytes, writes the same response bytes and closes (aim: at most 2x);
//  - tools/call of tovra_query for 100 records against tovra_bridge_dispatch_session of the
//    same data.list (aim: at most 1.3x), over HTTP and answered in process.
// The in-process answers against the core's own calls show what the HTTP path adds. Each HTTP
// figure comes twice: a connection per call, and calls on one kept connection as agents'
// clients make them (against a bare responder on a kept connection).
#include "core/tovra.h"

#include "core/api/core.h"
#include "core/api/mcp_entries.h"
#include "core/base/json.h"
#include "core/servers/mcp_protocol.h"
#include "core/servers/mcp_server.h"
#include "core/servers/testing/http_client.h"

#include "bench/mcp_served.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <netinet/in.h>
#include <thread>

using namespace tovra;

namespace {

constexpr std::string_view kNotes =
    R"({"manifest":{"id":"notes","name":"Notes","version":"1.0.0","permissions":["data:read","data:write"],)"
    R"("collections":{"notes":{"schema":{"title":{"type":"string"},"n":{"type":"number"}}}}},"ui":{"type":"Page"}})";

struct Served : bench::McpServed {
    explicit Served(int records)
        : McpServed("tovra-mcp-bench", [records](api::Core &core, void *h) {
              for (int i = 0; i < 5; ++i) {
                  std::string pkg(kNotes);
                  std::string id = i == 0 ? "notes" : "notes" + std::to_string(i);
                  pkg.replace(pkg.find("\"notes\""), 7, "\"" + id + "\"");
                  Arena a;
                  (void)core.provider->putTovra(id, pkg, 1);
              }
              for (int i = 0; i < records; ++i) {
                  std::string req = R"({"id":"c","action":"data.create","params":{"collection":"notes","data":{"title":"record )" +
                                    std::to_string(i) + R"(","n":)" + std::to_string(i) + "}}}";
                  tovra_free_string(tovra_bridge_dispatch_session(h, 0, "notes", req.c_str()));
              }
          }) {}
    std::string request(std::string_view body) const {
        return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) + "\r\nAuthorization: Bearer " + server->token() +
               "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
               std::string(body);
    }
};

constexpr std::string_view kApps = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"tovra_apps","arguments":{}}})";
constexpr std::string_view kQuery =
    R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"tovra_query","arguments":{"app_id":"notes","collection":"notes"}}})";
constexpr std::string_view kList = R"({"id":"mcp","action":"data.list","params":{"app_id":"notes","collection":"notes"}})";

void exchangeOnce(uint16_t port, const std::string &request, size_t expect) {
    int fd = mcp::peer::connectLoopback(port);
    mcp::peer::sendAll(fd, request);
    std::string got = mcp::peer::readAll(fd);
    ::close(fd);
    if (got.size() != expect)
        std::abort();
}

// The request asking to keep the connection.
std::string keptRequest(std::string request) {
    request.insert(request.find("\r\n") + 2, "Connection: keep-alive\r\n");
    return request;
}

void exchangeKept(int fd, const std::string &request, size_t expect) {
    mcp::peer::sendAll(fd, request);
    if (mcp::peer::readResponse(fd).size() != expect)
        std::abort();
}

// Calls of one request on one kept connection, after a first that gives the answer's size.
void keptCalls(benchmark::State &state, int records, std::string_view body) {
    Served s(records);
    std::string req = keptRequest(s.request(body));
    int fd = mcp::peer::connectLoopback(s.server->port());
    mcp::peer::sendAll(fd, req);
    size_t expect = mcp::peer::readResponse(fd).size();
    for (auto _ : state)
        exchangeKept(fd, req, expect);
    ::close(fd);
}

void BM_McpToolsAppsKeepAlive(benchmark::State &state) { keptCalls(state, 0, kApps); }
BENCHMARK(BM_McpToolsAppsKeepAlive)->UseRealTime();

void BM_McpQuery100HttpKeepAlive(benchmark::State &state) { keptCalls(state, 100, kQuery); }
BENCHMARK(BM_McpQuery100HttpKeepAlive)->UseRealTime();

// A listening socket on a free loopback port.
int listenLoopback(uint16_t &port) {
    int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(lfd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(lfd, 16);
    socklen_t len = sizeof addr;
    ::getsockname(lfd, reinterpret_cast<sockaddr *>(&addr), &len);
    port = ntohs(addr.sin_port);
    return lfd;
}

// The floor of a kept connection: a responder that reads the request and writes the captured
// response on the same connection, over and over.
void BM_BareLoopbackExchangeKeepAlive(benchmark::State &state) {
    Served s(0);
    std::string req = keptRequest(s.request(kApps));
    int probe = mcp::peer::connectLoopback(s.server->port());
    mcp::peer::sendAll(probe, req);
    std::string response = mcp::peer::readResponse(probe);
    ::close(probe);
    uint16_t port = 0;
    int lfd = listenLoopback(port);
    std::thread responder([&] {
        int c = ::accept(lfd, nullptr, nullptr);
        std::string buf(65536, '\0');
        for (;;) {
            size_t have = 0;
            while (have < req.size()) {
                ssize_t n = ::recv(c, buf.data() + have, buf.size() - have, 0);
                if (n <= 0) {
                    ::close(c);
                    return;
                }
                have += size_t(n);
            }
            mcp::peer::sendAll(c, response);
        }
    });
    int fd = mcp::peer::connectLoopback(port);
    for (auto _ : state)
        exchangeKept(fd, req, response.size());
    ::close(fd);
    responder.join();
    ::close(lfd);
}
BENCHMARK(BM_BareLoopbackExchangeKeepAlive)->UseRealTime();

void BM_McpToolsApps(benchmark::State &state) {
    Served s(0);
    std::string req = s.request(kApps);
    size_t expect = mcp::peer::request(s.server->port(), req).size();
    for (auto _ : state)
        exchangeOnce(s.server->port(), req, expect);
}
BENCHMARK(BM_McpToolsApps)->UseRealTime();

// The floor: accept, read the whole request, write the captured response, close.
void BM_BareLoopbackExchange(benchmark::State &state) {
    Served s(0);
    std::string req = s.request(kApps);
    std::string response = mcp::peer::request(s.server->port(), req);
    uint16_t port = 0;
    int lfd = listenLoopback(port);
    std::atomic<bool> stop{false};
    std::thread responder([&] {
        std::string buf(65536, '\0');
        while (!stop) {
            int c = ::accept(lfd, nullptr, nullptr);
            if (c < 0)
                break;
            size_t have = 0;
            while (have < req.size()) {
                ssize_t n = ::recv(c, buf.data() + have, buf.size() - have, 0);
                if (n <= 0)
                    break;
                have += size_t(n);
            }
            mcp::peer::sendAll(c, response);
            ::close(c);
        }
    });
    for (auto _ : state)
        exchangeOnce(port, req, response.size());
    stop = true;
    ::shutdown(lfd, SHUT_RDWR);
    responder.join();
    ::close(lfd);
}
BENCHMARK(BM_BareLoopbackExchange)->UseRealTime();

void BM_McpQuery100Http(benchmark::State &state) {
    Served s(100);
    std::string req = s.request(kQuery);
    size_t expect = mcp::peer::request(s.server->port(), req).size();
    for (auto _ : state)
        exchangeOnce(s.server->port(), req, expect);
}
BENCHMARK(BM_McpQuery100Http)->UseRealTime();

void BM_McpQuery100InProcess(benchmark::State &state) {
    Served s(100);
    for (auto _ : state)
        benchmark::DoNotOptimize(mcp::answerMessage(s.registry, kQuery));
}
BENCHMARK(BM_McpQuery100InProcess)->UseRealTime();

// The floor: the same data.list straight into the core.
void BM_BridgeList100(benchmark::State &state) {
    Served s(100);
    std::string req(kList);
    for (auto _ : state) {
        char *reply = tovra_bridge_dispatch_session(s.h, 0, "notes", req.c_str());
        benchmark::DoNotOptimize(reply);
        tovra_free_string(reply);
    }
}
BENCHMARK(BM_BridgeList100)->UseRealTime();

// What the HTTP path adds is the difference to this.
void BM_McpToolsAppsInProcess(benchmark::State &state) {
    Served s(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(mcp::answerMessage(s.registry, kApps));
}
BENCHMARK(BM_McpToolsAppsInProcess)->UseRealTime();

// The floor of the in-process answer: the core's own list.
void BM_ListTovras(benchmark::State &state) {
    Served s(0);
    for (auto _ : state)
        tovra_free_string(tovra_list_tovras(s.h));
}
BENCHMARK(BM_ListTovras)->UseRealTime();

} // namespace
