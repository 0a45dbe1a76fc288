// Agents at once on the agent server: eight agents, each on a kept connection of its own,
// calling tovra_query sorted on a field over 10,000 records, against one agent doing the same
// in the same run. Aims: eight agents get at least 4x one agent's throughput ("ratio" against
// "aim"), with a p99 within 3x of one agent's ("p99_ratio" against "p99_aim"). range(0): the
// field is one the collection's manifest indexes. Run with --benchmark_repetitions=5 for medians.
#include "core/tovra.h"

#include "core/api/core.h"
#include "core/api/mcp_entries.h"
#include "core/servers/mcp_server.h"
#include "core/servers/testing/http_client.h"

#include "bench/mcp_served.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

using namespace tovra;

namespace {

std::string package(bool indexed) {
    std::string p = R"({"manifest":{"id":"notes","name":"Notes","version":"1.0.0","permissions":["data:read","data:write"],)"
                    R"("collections":{"notes":{"schema":{"title":{"type":"string"},"n":{"type":"number"}})";
    if (indexed)
        p += R"(,"indexes":["n"])";
    return p + R"(}}},"ui":{"type":"Page"}})";
}

constexpr int kRecords = 10000;
constexpr int kAgents = 8;
// Calls per agent: enough that the one agent's run takes a good part of a second.
int callsEach(bool indexed) { return indexed ? 3000 : 100; }

struct Served : bench::McpServed {
    explicit Served(bool indexed)
        : McpServed("tovra-mcp-agents-bench", [indexed](api::Core &core, void *) {
              (void)core.provider->putTovra("notes", package(indexed), 1);
              (void)core.provider->beginTx();
              for (int i = 0; i < kRecords; ++i)
                  (void)core.provider->create("notes", "notes",
                                              R"({"title":"record )" + std::to_string(i) + R"(","n":)" +
                                                  std::to_string((i * 7919) % kRecords) + "}");
              (void)core.provider->commitTx();
          }) {}
    std::string request() const {
        std::string body =
            R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"tovra_query","arguments":{"app_id":"notes",)"
            R"("collection":"notes","query":{"orderBy":[{"field":"n","direction":"desc"}],"limit":50}}}})";
        return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
               "\r\nConnection: keep-alive\r\nAuthorization: Bearer " + server->token() +
               "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
};

struct Run {
    double perSecond = 0;
    double p99 = 0; // seconds
};

// `agents` agents, each on its own kept connection, each making `calls` calls at once.
Run agentsAtOnce(Served &s, int agents, int calls) {
    std::string req = s.request();
    std::vector<int> fds;
    size_t expect = 0;
    for (int i = 0; i < agents; ++i) {
        int fd = mcp::peer::connectLoopback(s.server->port());
        mcp::peer::sendAll(fd, req);
        std::string first = mcp::peer::readResponse(fd);
        if (first.find("record ") == std::string::npos || first.find("\"isError\":true") != std::string::npos)
            std::abort();
        expect = first.size();
        fds.push_back(fd);
    }
    std::vector<std::vector<double>> lat;
    lat.resize(size_t(agents));
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < agents; ++i)
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (!go.load())
                std::this_thread::yield();
            for (int c = 0; c < calls; ++c) {
                auto t0 = std::chrono::steady_clock::now();
                mcp::peer::sendAll(fds[size_t(i)], req);
                if (mcp::peer::readResponse(fds[size_t(i)]).size() != expect)
                    std::abort();
                lat[size_t(i)].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            }
        });
    while (ready.load() < agents)
        std::this_thread::yield();
    auto t0 = std::chrono::steady_clock::now();
    go = true;
    for (std::thread &t : threads)
        t.join();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (int fd : fds)
        ::close(fd);
    std::vector<double> all;
    for (auto &l : lat)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    Run r;
    r.perSecond = double(all.size()) / wall;
    r.p99 = all[std::min(all.size() - 1, size_t(double(all.size()) * 0.99))];
    return r;
}

void BM_McpAgentsSortedQuery(benchmark::State &state) {
    bool indexed = state.range(0) != 0;
    Served s(indexed);
    Run one, many;
    for (auto _ : state) {
        one = agentsAtOnce(s, 1, callsEach(indexed));
        many = agentsAtOnce(s, kAgents, callsEach(indexed));
        state.SetIterationTime(double(kAgents * callsEach(indexed)) / many.perSecond);
    }
    state.counters["one_per_s"] = one.perSecond;
    state.counters["eight_per_s"] = many.perSecond;
    state.counters["ratio"] = many.perSecond / one.perSecond;
    state.counters["aim"] = 4;
    state.counters["one_p99_ms"] = one.p99 * 1e3;
    state.counters["eight_p99_ms"] = many.p99 * 1e3;
    state.counters["p99_ratio"] = many.p99 / one.p99;
    state.counters["p99_aim"] = 3;
}
BENCHMARK(BM_McpAgentsSortedQuery)->ArgName("indexed")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

} // namespace
