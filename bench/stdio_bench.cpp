// Stdio plugins against their floors:
//  - a tools/call round trip through providerDispatch against the same frames written and read
//    raw on the pipes of the same echoing child;
//  - a 16 MiB frame through the frame reader against reading the same bytes from a pipe;
//  - the start and handshake of a child against a spawn and one pipe round trip.
#include "core/base/io.h"
#include "core/plugins/stdio_framing.h"
#include "core/plugins/stdio_plugin.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace tovra;
using namespace tovra::plugins;

namespace {

const std::string kCall =
    R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"demo.echo","arguments":{"n":1}}})";

void BM_StdioToolCall(benchmark::State &state) {
    Io io;
    auto p = StdioPlugin::spawn(io, "demo", TOVRA_STDIO_TEST_PLUGIN, {});
    if (!p || !(*p)->startThreads()) {
        state.SkipWithError("no plugin");
        return;
    }
    for (auto _ : state) {
        auto r = StdioPlugin::providerDispatch(p->get(), "echo", R"({"n":1})", PluginHost{});
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_StdioToolCall)->UseRealTime();

// The floor: the same request frame out and the answer's frame in, by hand.
void BM_RawPipePingPong(benchmark::State &state) {
    Io io;
    auto child = io.spawn({TOVRA_STDIO_TEST_PLUGIN}, buildEnvMap(), nullptr, StdioMode::Pipe, StdioMode::Pipe,
                          StdioMode::Ignore);
    if (!child) {
        state.SkipWithError("no child");
        return;
    }
    auto frame = [](std::string_view body) {
        return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
    };
    auto readOne = [&] {
        static char buf[65536];
        std::string got;
        size_t want = std::string::npos;
        while (want == std::string::npos || got.size() < want) {
            ssize_t n = ::read(child->stdoutFd, buf, sizeof buf);
            if (n <= 0)
                return;
            got.append(buf, size_t(n));
            if (size_t end = got.find("\r\n\r\n"); want == std::string::npos && end != std::string::npos)
                want = end + 4 + std::stoul(got.substr(got.find(':') + 1));
        }
    };
    std::string init = frame(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})");
    (void)!::write(child->stdinFd, init.data(), init.size());
    readOne();
    std::string call = frame(kCall);
    for (auto _ : state) {
        (void)!::write(child->stdinFd, call.data(), call.size());
        readOne();
    }
    io.endChild(*child);
}
BENCHMARK(BM_RawPipePingPong)->UseRealTime();

constexpr size_t k16MiB = size_t(16) << 20;

void writeAll(int fd, std::string_view bytes) {
    for (size_t off = 0; off < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n <= 0)
            break;
        off += size_t(n);
    }
}

void BM_ReadFrame16MiB(benchmark::State &state) {
    std::string body(k16MiB, 'x');
    std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    for (auto _ : state) {
        int p[2];
        (void)!::pipe2(p, O_CLOEXEC);
        std::thread writer([&] {
            (void)!::write(p[1], header.data(), header.size());
            writeAll(p[1], body);
            ::close(p[1]);
        });
        stdio::FrameReader reader(p[0], -1, "demo");
        auto r = reader.readFrame();
        benchmark::DoNotOptimize(r);
        writer.join();
        ::close(p[0]);
    }
}
BENCHMARK(BM_ReadFrame16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawPipeRead16MiB(benchmark::State &state) {
    std::string body(k16MiB, 'x');
    std::string into(k16MiB, '\0');
    for (auto _ : state) {
        int p[2];
        (void)!::pipe2(p, O_CLOEXEC);
        std::thread writer([&] {
            writeAll(p[1], body);
            ::close(p[1]);
        });
        for (size_t off = 0; off < into.size();) {
            ssize_t n = ::read(p[0], into.data() + off, into.size() - off);
            if (n <= 0)
                break;
            off += size_t(n);
        }
        benchmark::DoNotOptimize(into.data());
        writer.join();
        ::close(p[0]);
    }
}
BENCHMARK(BM_RawPipeRead16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StdioStartAndHandshake(benchmark::State &state) {
    Io io;
    for (auto _ : state) {
        auto p = StdioPlugin::spawn(io, "demo", TOVRA_STDIO_TEST_PLUGIN, {});
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_StdioStartAndHandshake)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpawnAndOneRoundTrip(benchmark::State &state) {
    Io io;
    EnvMap env = buildEnvMap();
    for (auto _ : state) {
        auto child = io.spawn({"/bin/cat"}, env, nullptr, StdioMode::Pipe, StdioMode::Pipe, StdioMode::Ignore);
        char c = 'x';
        (void)!::write(child->stdinFd, &c, 1);
        (void)!::read(child->stdoutFd, &c, 1);
        io.endChild(*child);
    }
}
BENCHMARK(BM_SpawnAndOneRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
