// The socket server against its floors: a trivial verb's round trip in both codecs against a
// raw ping-pong of the same bytes on a unix socket; 64 clients at once; the fan-out of one
// write's events to 16 renderer connections against 16 bare writes of the same frame; and the
// MessagePack codec on a 1 MiB reply against memcpy.
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/servers/msgpack.h"
#include "core/servers/server.h"
#include "core/servers/testing/client.h"
#include "core/tovra.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

using namespace tovra;
using namespace tovra::serve;
using peer::Client;

namespace {

// A core whose socket verbs cost nothing: what is left is the server.
class TrivialCore : public ServeCore {
public:
    std::optional<std::string> dispatchSocketRequest(std::string_view) override {
        return std::string(R"({"id":"1","ok":true,"data":{}})");
    }
    std::optional<std::string> bridgeDispatch(uint64_t, std::string_view, std::string_view) override {
        return std::nullopt;
    }
    uint64_t attachWindow(std::string_view, EventSinkFn, void *, std::string_view) override { return 0; }
    void detachWindow(uint64_t, void *) override {}
    bool windowAlive(uint64_t) override { return true; }
    void setDevRequestLog(bool) override {}
};

struct Served {
    Served() {
        log::setStderrEnabled(false);
        path = "@tovra-bench-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        server = *ServeInstance::start(std::make_unique<TrivialCore>(), path);
        loop = std::thread([this] { server->run(nullptr); });
    }
    ~Served() {
        shutdownByFd(server->listenFd());
        loop.join();
        server->destroy();
    }
    static inline int counter = 0;
    std::string path;
    std::shared_ptr<ServeInstance> server;
    std::thread loop;
};

const std::string kRequestJson = R"({"jsonrpc":"2.0","id":1,"method":"tovra.ping","params":{}})";

std::string requestBytes(rpc::Codec codec) {
    if (codec == rpc::Codec::Json)
        return kRequestJson;
    Arena a;
    std::string out;
    msgpack::encodeValue(out, *json::parse(a, kRequestJson));
    return out;
}

void roundTrip(benchmark::State &state, std::string_view codec) {
    Served s;
    Client c(s.path);
    c.hello(codec);
    std::string req = requestBytes(codec == "msgpack" ? rpc::Codec::MsgPack : rpc::Codec::Json);
    for (auto _ : state) {
        c.frame(req);
        auto r = c.next();
        if (!r)
            state.SkipWithError("no reply");
        benchmark::DoNotOptimize(r);
    }
}

void BM_RoundTripJson(benchmark::State &state) { roundTrip(state, ""); }
void BM_RoundTripMsgPack(benchmark::State &state) { roundTrip(state, "msgpack"); }

// The floor: the same request bytes to a thread that reads one frame and writes the reply
// frame back, with nothing in between.
void BM_RawPingPong(benchmark::State &state) {
    int sv[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    std::string reply = R"({"jsonrpc":"2.0","id":1,"result":{"id":"1","ok":true,"data":{}}})";
    std::thread echo([&] {
        FrameReader r(sv[1]);
        while (auto f = r.next())
            writeFrame(sv[1], reply);
    });
    FrameReader reader(sv[0]);
    for (auto _ : state) {
        writeFrame(sv[0], kRequestJson);
        auto f = reader.next();
        benchmark::DoNotOptimize(f);
    }
    ::shutdown(sv[0], SHUT_RDWR);
    echo.join();
    ::close(sv[0]);
    ::close(sv[1]);
}

long rssKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// 64 clients, each 10,000 requests one after another, all at once.
void BM_ConcurrentClients(benchmark::State &state) {
    constexpr int kClients = 64;
    constexpr int kRequests = 10000;
    for (auto _ : state) {
        Served s;
        long before = rssKb();
        std::atomic<long> peak{0};
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.emplace_back([&, i] {
                Client c(s.path);
                c.hello(i % 2 ? "msgpack" : "");
                std::string req = requestBytes(i % 2 ? rpc::Codec::MsgPack : rpc::Codec::Json);
                ready.fetch_add(1);
                while (!go.load())
                    std::this_thread::yield();
                for (int k = 0; k < kRequests; ++k) {
                    c.frame(req);
                    if (!c.next())
                        return;
                    if (i == 0 && k % 1000 == 0)
                        peak.store(std::max(peak.load(), rssKb()));
                }
            });
        }
        while (ready.load() < kClients)
            std::this_thread::yield();
        auto t0 = std::chrono::steady_clock::now();
        go = true;
        for (auto &t : clients)
            t.join();
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(secs);
        state.counters["requests_per_s"] = kClients * kRequests / secs;
        state.counters["rss_growth_MiB"] = double(peak.load() - before) / 1024.0;
    }
}

// A core whose windows keep their sinks, so the benchmark can hand every one of them the
// event of a write as the runtime does (one sink call per subscription).
class FanOutCore : public TrivialCore {
public:
    uint64_t attachWindow(std::string_view, EventSinkFn sink, void *ctx, std::string_view) override {
        std::lock_guard lock(mu);
        sinks.emplace_back(sink, ctx);
        return sinks.size();
    }
    std::mutex mu;
    std::vector<std::pair<EventSinkFn, void *>> sinks;
};

const char kInvalidate[] = R"({"type":"event","kind":"invalidate","subscription_id":"01HF7YAT0000000000000000AB",)"
                           R"("hint":{"kind":"record","op":"create","id":"01HF7YAT0000000000000000CD"}})";
constexpr int kFanOut = 16;

// One write's events to 16 renderer connections over real sockets, until every connection
// has read its frame. writer_us: how long the writing thread spent handing them over.
void BM_FanOut16Renderers(benchmark::State &state) {
    log::setStderrEnabled(false);
    auto fake = std::make_unique<FanOutCore>();
    FanOutCore *core = fake.get();
    std::string path = "@tovra-bench-fanout-" + std::to_string(::getpid());
    auto server = *ServeInstance::start(std::move(fake), path);
    std::thread loop([&] { server->run(nullptr); });
    std::vector<Client> clients;
    for (int i = 0; i < kFanOut; ++i) {
        clients.emplace_back(path);
        clients.back().hello("", "renderer");
        clients.back().request(1, "window.open", R"({"app_id":"a"})");
        clients.back().next();
    }
    double writerNs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (auto &[sink, ctx] : core->sinks)
            sink(ctx, kInvalidate);
        writerNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        for (Client &c : clients)
            if (!c.next())
                state.SkipWithError("no event");
    }
    state.counters["writer_us"] = benchmark::Counter(writerNs / 1000.0, benchmark::Counter::kAvgIterations);
    clients.clear();
    shutdownByFd(server->listenFd());
    loop.join();
    server->destroy();
}

// The floor: the same notification frame written to 16 sockets and read from each.
void BM_FanOut16BareWrites(benchmark::State &state) {
    Arena a;
    std::string frame = rpc::encode(rpc::Codec::Json, rpc::Message::notification("event", *json::parse(a, kInvalidate)));
    int pairs[kFanOut][2];
    std::vector<std::unique_ptr<FrameReader>> readers;
    for (auto &p : pairs) {
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, p);
        readers.push_back(std::make_unique<FrameReader>(p[1]));
    }
    double writerNs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (auto &p : pairs)
            writeFrame(p[0], frame);
        writerNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        for (auto &r : readers)
            benchmark::DoNotOptimize(r->next());
    }
    state.counters["writer_us"] = benchmark::Counter(writerNs / 1000.0, benchmark::Counter::kAvgIterations);
    for (auto &p : pairs) {
        ::close(p[0]);
        ::close(p[1]);
    }
}

// A reply the size of a large data.list: 1 MiB of rows.
const json::Value &bigReply(Arena &a) {
    static json::Value v = [&] {
        std::mt19937_64 rng(3);
        std::string s = R"({"id":"1","ok":true,"data":{"rows":[)";
        for (int i = 0; s.size() < (1u << 20); ++i) {
            if (i)
                s += ',';
            s += R"({"id":"01HF7YAT)" + std::to_string(100000000 + i) + R"(","created_at":)" +
                 std::to_string(1700000000000LL + int64_t(rng() % 100000000)) + R"(,"data":{"title":"Row )" +
                 std::to_string(i) + R"( with a few words","done":)" + (rng() % 2 ? "true" : "false") +
                 R"(,"score":)" + std::to_string(double(rng() % 100000) / 1000.0) + R"(,"tags":["a","b"]}})";
        }
        s += "]}}";
        return *json::parse(a, s);
    }();
    return v;
}

Arena gBigArena;

void BM_MsgPackEncode1MiB(benchmark::State &state) {
    const json::Value &v = bigReply(gBigArena);
    std::string probe;
    msgpack::encodeValue(probe, v);
    for (auto _ : state) {
        std::string out;
        out.reserve(probe.size());
        msgpack::encodeValue(out, v);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(probe.size()));
}

void BM_MsgPackDecode1MiB(benchmark::State &state) {
    std::string bytes;
    msgpack::encodeValue(bytes, bigReply(gBigArena));
    for (auto _ : state) {
        Arena a;
        msgpack::Reader r{bytes, 0};
        auto v = msgpack::decodeValue(a, r);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_Memcpy1MiB(benchmark::State &state) {
    std::string bytes;
    msgpack::encodeValue(bytes, bigReply(gBigArena));
    std::string dst(bytes.size(), '\0');
    for (auto _ : state) {
        std::memcpy(dst.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// A real runtime behind the socket: log.tail with one entry, through the dispatcher and the gate.
void BM_RoundTripCoreLogTail(benchmark::State &state) {
    log::setStderrEnabled(false);
    char tmpl[] = "/tmp/tovra-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    void *h = tovra_open(dir.c_str());
    std::string sock = dir + "/tovra.sock";
    int32_t fd = tovra_serve_start(h, sock.c_str());
    std::thread loop([&] { tovra_serve_run(h, fd, nullptr); });
    Client c(sock);
    c.hello(state.range(0) ? "msgpack" : "");
    Arena a;
    std::string req = R"({"jsonrpc":"2.0","id":1,"method":"log.tail","params":{"limit":1}})";
    if (state.range(0)) {
        std::string m;
        msgpack::encodeValue(m, *json::parse(a, req));
        req = m;
    }
    for (auto _ : state) {
        c.frame(req);
        auto r = c.next();
        benchmark::DoNotOptimize(r);
    }
    tovra_serve_shutdown(fd);
    loop.join();
    tovra_close(h);
    std::filesystem::remove_all(dir);
}

} // namespace

BENCHMARK(BM_RawPingPong);
BENCHMARK(BM_RoundTripJson);
BENCHMARK(BM_RoundTripMsgPack);
BENCHMARK(BM_RoundTripCoreLogTail)->Arg(0)->Arg(1);
BENCHMARK(BM_FanOut16Renderers);
BENCHMARK(BM_FanOut16BareWrites);
BENCHMARK(BM_ConcurrentClients)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MsgPackEncode1MiB);
BENCHMARK(BM_MsgPackDecode1MiB);
BENCHMARK(BM_Memcpy1MiB);
