// The host's costs against their floors: an in-process dispatch against the core call plus
// one hand-off to a waiting thread (and against the 8 MiB thread it once started per call), a socket-client round trip against a raw unix-socket
// ping-pong, and MessagePack decoding of a large reply against the core's JSON reader.
#include "Tovra/Runtime/local_runtime.h"
#include "Tovra/Runtime/rpc_codec.h"
#include "Tovra/Runtime/socket_client.h"
#include "core/base/thread.h"
#include "bench_temp_dir.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <filesystem>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tovra;
using namespace tovra::host;

namespace {

const char *kTrivial = R"({"id":"b","action":"log.tail","params":{"limit":1}})";

struct ServedCore {
    std::string dir;
    void *core = nullptr;
    int32_t fd = -1;
    std::thread serving;
    ServedCore() {
        std::signal(SIGPIPE, SIG_IGN);
        dir = bench::processTempDir("tovra-hostbench");
        core = tovra_open((dir + "/data").c_str());
        fd = tovra_serve_start(core, (dir + "/b.sock").c_str());
        serving = std::thread([this] { tovra_serve_run(core, fd, nullptr); });
    }
    ~ServedCore() {
        tovra_serve_shutdown(fd);
        serving.join();
        tovra_close(core);
        std::filesystem::remove_all(dir);
    }
};

ServedCore &served() {
    static ServedCore *s = new ServedCore();
    return *s;
}

void BM_LocalDispatchInproc(benchmark::State &state) {
    LocalTovraClient client(served().core);
    for (auto _ : state)
        benchmark::DoNotOptimize(client.dispatchInproc(kTrivial));
}
BENCHMARK(BM_LocalDispatchInproc)->UseRealTime();

void BM_CoreDispatchPlusThread(benchmark::State &state) {
    void *core = served().core;
    std::string req = kTrivial;
    for (auto _ : state) {
        char *r = tovra_dispatch_inproc(core, req.data(), req.size());
        tovra_free_string(r);
        auto t = spawnThread(size_t(8) << 20, [] {});
        t->join();
    }
}
BENCHMARK(BM_CoreDispatchPlusThread)->UseRealTime();

// A caller handing work to a long-lived thread and waiting for it: one round trip of a
// mutex and two condition variables, the least a waiting hand-off costs.
struct Handoff {
    std::mutex m;
    std::condition_variable go, done;
    bool pending = false, stop = false;
    std::thread worker;
    std::function<void()> work;
    Handoff() {
        worker = std::thread([this] {
            std::unique_lock lock(m);
            for (;;) {
                go.wait(lock, [&] { return pending || stop; });
                if (stop)
                    return;
                lock.unlock();
                work();
                lock.lock();
                pending = false;
                done.notify_one();
            }
        });
    }
    void run(std::function<void()> w) {
        std::unique_lock lock(m);
        work = std::move(w);
        pending = true;
        go.notify_one();
        done.wait(lock, [&] { return !pending; });
    }
    ~Handoff() {
        {
            std::lock_guard lock(m);
            stop = true;
        }
        go.notify_one();
        worker.join();
    }
};

void BM_CoreDispatchPlusHandoff(benchmark::State &state) {
    void *core = served().core;
    std::string req = kTrivial;
    Handoff h;
    for (auto _ : state)
        h.run([&] {
            char *r = tovra_dispatch_inproc(core, req.data(), req.size());
            tovra_free_string(r);
        });
}
BENCHMARK(BM_CoreDispatchPlusHandoff)->UseRealTime();

void BM_CoreDispatchAlone(benchmark::State &state) {
    void *core = served().core;
    std::string req = kTrivial;
    for (auto _ : state) {
        char *r = tovra_dispatch_inproc(core, req.data(), req.size());
        tovra_free_string(r);
    }
}
BENCHMARK(BM_CoreDispatchAlone)->UseRealTime();

void BM_SocketClientRoundTrip(benchmark::State &state) {
    auto client = SocketTovraClient::connect(served().dir + "/b.sock", rpc::Role::normal);
    for (auto _ : state)
        benchmark::DoNotOptimize(client->call("log.tail", R"({"limit":1})"));
}
BENCHMARK(BM_SocketClientRoundTrip)->UseRealTime();

void BM_RawSocketPingPong(benchmark::State &state) {
    int sv[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    std::thread echo([fd = sv[1]] {
        char buf[64];
        while (::read(fd, buf, sizeof buf) > 0)
            if (::write(fd, buf, 8) != 8)
                break;
    });
    char buf[8] = {};
    for (auto _ : state) {
        if (::write(sv[0], buf, 8) != 8 || ::read(sv[0], buf, 8) != 8)
            state.SkipWithError("ping failed");
    }
    ::shutdown(sv[0], SHUT_RDWR);
    echo.join();
    ::close(sv[0]);
    ::close(sv[1]);
}
BENCHMARK(BM_RawSocketPingPong)->UseRealTime();

// A reply of about 1 MiB: rows of a listing.
std::string bigReplyJson() {
    std::string s = R"({"id":1,"ok":true,"data":[)";
    for (int i = 0; s.size() < (1u << 20); ++i) {
        if (i)
            s += ",";
        s += R"({"id":"row-)" + std::to_string(i) + R"(","n":)" + std::to_string(i * 7) +
             R"(,"ok":true,"tags":["a","bb"],"score":)" + std::to_string(i) + ".5}";
    }
    return s + "]}";
}

void BM_MsgpackDecode1MiB(benchmark::State &state) {
    std::string text = bigReplyJson();
    Arena a;
    std::string bytes;
    rpc::encodeMsgpackInto(*json::parse(a, text), bytes);
    for (auto _ : state) {
        Arena arena;
        benchmark::DoNotOptimize(rpc::decodeMsgpackAt(arena, bytes, 0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_MsgpackDecode1MiB);

void BM_JsonParse1MiB(benchmark::State &state) {
    std::string text = bigReplyJson();
    for (auto _ : state) {
        Arena arena;
        benchmark::DoNotOptimize(json::parse(arena, text));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_JsonParse1MiB);

} // namespace
