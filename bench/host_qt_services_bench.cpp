// The host services against their floors: an untrusted install over the socket, confirmed
// through the built dialog (TOVRA_TEST_CONFIRM approve), against a trusted in-process install of
// the same package; and the launcher's filter of 1,000 entries per keystroke against a plain
// lower-case substring scan of their names.
#include "Tovra/InstallDialog/install_dialog_qt.h"
#include "Tovra/Launcher/launcher_filter.h"
#include "Tovra/Runtime/host_handlers.h"
#include "Tovra/Runtime/main_queue.h"
#include "Tovra/Runtime/main_thread.h"
#include "Tovra/Runtime/rpc_codec.h"
#include "core/packages/test_archive_util.h"
#include "core/tovra.h"
#include "bench_temp_dir.h"

#include <QApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace tovra;
using namespace tovra::host;

namespace {

std::string packageB64() {
    static const std::string b64 = packages::testing::base64Of(packages::testing::packageArchive(
        R"({"id":"bench-install","version":"1.0.0","name":"Bench"})", R"({"type":"Page"})"));
    return b64;
}

struct Core {
    std::string dir;
    void *core = nullptr;
    int32_t fd = -1;
    std::thread serving;
    HostInvokeScope scope{"default", nullptr};
    Core() {
        dir = bench::processTempDir("tovra-svcbench");
        core = tovra_open((dir + "/data").c_str());
        fd = tovra_serve_start(core, (dir + "/b.sock").c_str());
        tovra_set_host_invoke(core, &scope, localHostInvoke);
        serving = std::thread([this] { tovra_serve_run(core, fd, nullptr); });
    }
};

Core &core() {
    static Core *c = new Core();
    return *c;
}

int connectSocket() {
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string path = core().dir + "/b.sock";
    path.copy(a.sun_path, sizeof a.sun_path - 1);
    ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    rpc::writeFrame(s, R"({"tovra_hello":1})");
    return s;
}

// The main thread runs the event loop (the dialog) while a worker waits on the socket; the
// worker times its own round trip, so the hop that ends the loop is not counted.
void BM_UntrustedInstallOverSocketConfirmed(benchmark::State &state) {
    int s = connectSocket();
    std::string req = R"({"jsonrpc":"2.0","id":1,"method":"tovra.install","params":{"bytes_b64":")" + packageB64() +
                      R"(","trusted":false}})";
    for (auto _ : state) {
        QEventLoop loop;
        std::string reply;
        double seconds = 0;
        std::thread t([&] {
            auto start = std::chrono::steady_clock::now();
            rpc::writeFrame(s, req);
            reply = rpc::readFrame(s).value_or("");
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
        loop.exec();
        t.join();
        state.SetIterationTime(seconds);
        if (reply.find(R"("ok":true)") == std::string::npos)
            state.SkipWithError(reply.c_str());
    }
    ::close(s);
}
BENCHMARK(BM_UntrustedInstallOverSocketConfirmed)->UseManualTime()->MinTime(2.0);

// The untrusted install in process: the dialog's share of the round trip, without the socket.
void BM_UntrustedInstallInProcessConfirmed(benchmark::State &state) {
    std::string req =
        R"({"id":"i","action":"tovra.install","params":{"bytes_b64":")" + packageB64() + R"(","trusted":false}})";
    for (auto _ : state) {
        QEventLoop loop;
        std::string reply;
        std::thread t([&] {
            char *r = tovra_dispatch_inproc(core().core, req.data(), req.size());
            reply = r ? r : "";
            tovra_free_string(r);
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
        loop.exec();
        t.join();
        if (reply.find(R"("ok":true)") == std::string::npos)
            state.SkipWithError(reply.c_str());
    }
}
BENCHMARK(BM_UntrustedInstallInProcessConfirmed)->UseRealTime()->MinTime(2.0);

struct Approve : InstallDialogs {
    bool confirm(const InstallSummary &, const std::optional<std::string> &) override { return true; }
    void warnNewer(const InstallSummary &, const std::string &) override {}
};
void BM_UntrustedInstallInProcessNoDialog(benchmark::State &state) {
    InstallConfirmController::shared().setDialogs(std::make_shared<Approve>());
    std::string req =
        R"({"id":"i","action":"tovra.install","params":{"bytes_b64":")" + packageB64() + R"(","trusted":false}})";
    for (auto _ : state) {
        QEventLoop loop;
        std::thread t([&] {
            tovra_free_string(tovra_dispatch_inproc(core().core, req.data(), req.size()));
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
        loop.exec();
        t.join();
    }
    InstallConfirmController::shared().setDialogs(std::make_shared<QtInstallDialogs>());
}
BENCHMARK(BM_UntrustedInstallInProcessNoDialog)->UseRealTime()->MinTime(2.0);

// The confirmation's hop to the main thread and back, with a dialog that approves at once.
void BM_ConfirmHopOnly(benchmark::State &state) {
    InstallConfirmController::shared().setDialogs(std::make_shared<Approve>());
    std::string summary = R"({"id":"b","version":"1","sha256":"ab","permissions":[],"has_jobs":false})";
    for (auto _ : state) {
        QEventLoop loop;
        std::thread t([&] {
            benchmark::DoNotOptimize(InstallConfirmController::shared().confirmSync(summary));
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
        loop.exec();
        t.join();
    }
    InstallConfirmController::shared().setDialogs(std::make_shared<QtInstallDialogs>());
}
BENCHMARK(BM_ConfirmHopOnly)->UseRealTime();

// The dialog alone, built and answered.
void BM_ConfirmDialogAlone(benchmark::State &state) {
    auto s = InstallSummary::decode(
        R"({"id":"bench-install","version":"1.0.0","sha256":"ab","permissions":[],"has_jobs":false})");
    QtInstallDialogs d;
    for (auto _ : state)
        benchmark::DoNotOptimize(d.confirm(*s, std::nullopt));
}
BENCHMARK(BM_ConfirmDialogAlone)->UseRealTime();

void BM_TrustedInstallInProcess(benchmark::State &state) {
    std::string req =
        R"({"id":"i","action":"tovra.install","params":{"bytes_b64":")" + packageB64() + R"(","trusted":true}})";
    for (auto _ : state) {
        char *reply = tovra_dispatch_inproc(core().core, req.data(), req.size());
        if (reply == nullptr || std::string_view(reply).find(R"("ok":true)") == std::string_view::npos)
            state.SkipWithError("install failed");
        tovra_free_string(reply);
    }
}
BENCHMARK(BM_TrustedInstallInProcess)->UseRealTime()->MinTime(2.0);

std::vector<TovraEntry> thousand() {
    std::vector<TovraEntry> out;
    const char *words[] = {"Weather", "Notes", "Timer", "Reader", "Calendar", "Mail", "Stocks", "Music"};
    for (int i = 0; i < 1000; ++i) {
        TovraEntry e;
        e.name = std::string(words[i % 8]) + " " + std::to_string(i) + " Pro";
        e.id = "com.example." + std::string(words[(i / 8) % 8]) + std::to_string(i);
        out.push_back(e);
    }
    return out;
}

void BM_LauncherFilter1000(benchmark::State &state) {
    auto tovras = thousand();
    TovraMRU mru({"com.example.Notes9", "com.example.Weather0"});
    for (auto _ : state)
        benchmark::DoNotOptimize(launcherMatches(tovras, "Er", mru));
}
BENCHMARK(BM_LauncherFilter1000);

void BM_LowerCaseNameScan1000(benchmark::State &state) {
    auto tovras = thousand();
    for (auto _ : state) {
        std::vector<size_t> out;
        std::string lower;
        for (size_t i = 0; i < tovras.size(); ++i) {
            lower = tovras[i].name;
            for (char &c : lower)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            if (lower.find("er") != std::string::npos)
                out.push_back(i);
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_LowerCaseNameScan1000);

} // namespace

int main(int argc, char **argv) {
    std::signal(SIGPIPE, SIG_IGN);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("TOVRA_TEST_CONFIRM", "approve", 1);
    markMainThread();
    QApplication app(argc, argv);
    setMainPoster([](std::function<void()> w) { QMetaObject::invokeMethod(qApp, std::move(w), Qt::QueuedConnection); });
    InstallConfirmController::shared().setDialogs(std::make_shared<QtInstallDialogs>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
