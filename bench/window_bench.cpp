// The windows' costs against their floors: a native window's data request through its host
// and in-process client against the core's session dispatch of the same request; an
// unchanged tray label (one JSON comparison) against measuring and drawing it; and the
// program's start to its first painted window (restored from open_windows.json) against the
// headless program's start to its first socket answer on the same data.
#include "Tovra/Runtime/local_runtime.h"
#include "Tovra/TovraWindow/menubar_controller.h"
#include "Tovra/TovraWindow/native_apple_host.h"
#include "Tovra/TovraWindow/status_item_qt.h"
#include "core/base/sha256.h"
#include "core/packages/test_archive_util.h"
#include "bench_temp_dir.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace tovra;
using namespace tovra::host;

namespace {

const char *kApp = R"({"id":"bench","version":"1.0.0","name":"Bench","renderer":"native","window":{"resizable":true}})";
const char *kUi = R"({"type":"Page","children":[{"type":"Text","props":{"content":"hi"}}]})";

struct Core {
    std::string dir;
    void *handle = nullptr;
    Core() {
        dir = bench::processTempDir("tovra-windowbench");
        handle = tovra_open((dir + "/data").c_str());
        std::string req = R"({"id":"i","action":"tovra.install","params":{"bytes_b64":")" +
                          packages::testing::base64Of(packages::testing::packageArchive(kApp, kUi)) +
                          R"(","trusted":true}})";
        tovra_free_string(tovra_dispatch_inproc(handle, req.data(), req.size()));
    }
};

Core &core() {
    static Core *c = new Core();
    return *c;
}

void noSink(void *, const char *) {}

void BM_HostDispatchRaw(benchmark::State &state) {
    auto client = std::make_shared<LocalTovraClient>(core().handle);
    auto host = NativeAppleHost::make(client, "bench", "default", std::nullopt);
    native::Object params;
    params.append("collection", native::Value("items"));
    for (auto _ : state)
        benchmark::DoNotOptimize(host->dispatchRaw("data.list", params));
}
BENCHMARK(BM_HostDispatchRaw)->UseRealTime();

void BM_CoreSessionDispatch(benchmark::State &state) {
    uint64_t w = tovra_window_attach(core().handle, "bench", noSink, nullptr, nullptr);
    std::string req = R"({"id":"native-6F9619FF-8B86-4011-B42D-00C04FC964FF","action":"data.list","params":{"collection":"items"}})";
    for (auto _ : state)
        tovra_free_string(tovra_bridge_dispatch_session(core().handle, w, "bench", req.c_str()));
    tovra_window_detach(core().handle, w);
}
BENCHMARK(BM_CoreSessionDispatch)->UseRealTime();

// A status item whose label is drawn as the Qt item draws it.
class DrawingItem final : public StatusItem {
public:
    bool hasButton() const override { return true; }
    double barHeight() const override { return 22; }
    void applyTitle(const std::string &) override {}
    bool setSparkline(const std::string &) override { return false; }
    bool setSymbol(const std::string &, const std::string &, const std::string &) override { return false; }
    void clearImage() override {}
    void showLabel(const std::vector<native::Value> &nodes, Size size) override {
        image = TrayLabelPainter::render(nodes, 22, size, false);
    }
    void hideLabel() override {}
    void showPopover() override {}
    void closePopover() override {}
    bool popoverShown() const override { return false; }
    void popupMenu(const std::vector<TrayMenuEntry> &, std::function<void(size_t)>) override {}
    void remove() override {}
    TrayLabelMeasurer &measurer() override { return m; }
    QtLabelMeasurer m;
    QImage image;
};

std::vector<native::Value> label() {
    return native::parseJSON(R"([{"t":"hstack","children":[{"t":"icon","symbol":"cpu","size":12},
        {"t":"vstack","children":[{"t":"text","s":"CPU 42%","size":10},{"t":"bar","value":42,"w":30,"h":4}]},
        {"t":"sparkline","values":[1,3,2,5,4,6,5,7,6,8]}]}])")
        ->asList();
}

void BM_TrayLabelUnchanged(benchmark::State &state) {
    MenubarController c("bench", "default", std::make_unique<DrawingItem>());
    c.labelIR = label();
    c.renderLabelIR();
    for (auto _ : state) {
        c.labelIR = label();
        benchmark::DoNotOptimize(c.renderLabelIR());
    }
    if (c.layouts() != 1)
        state.SkipWithError("an unchanged label was laid out again");
}
BENCHMARK(BM_TrayLabelUnchanged);

void BM_TrayLabelMeasureAndDraw(benchmark::State &state) {
    QtLabelMeasurer m;
    for (auto _ : state) {
        auto nodes = label();
        Size size = TrayLabel::contentSize(nodes, 22, m);
        benchmark::DoNotOptimize(TrayLabelPainter::render(nodes, 22, size, false));
    }
}
BENCHMARK(BM_TrayLabelMeasureAndDraw);

// Starts a program with extra environment; its stdout and stderr come back on one pipe.
struct Child {
    pid_t pid = -1;
    int out = -1;
    std::string seen;
    Child(const char *path, const std::vector<std::string> &extra) {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0)
            return;
        // The extra names replace the inherited ones (the first of repeated names would win).
        std::vector<std::string> env = extra;
        auto replaced = [&](const char *e) {
            std::string_view v(e);
            if (v.starts_with("DISPLAY=") || v.starts_with("WAYLAND_DISPLAY="))
                return true;
            for (const auto &x : extra)
                if (v.substr(0, v.find('=') + 1) == x.substr(0, x.find('=') + 1))
                    return true;
            return false;
        };
        for (char **e = environ; *e; ++e)
            if (!replaced(*e))
                env.emplace_back(*e);
        std::vector<char *> envp;
        for (auto &s : env)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, p[1], 1);
        posix_spawn_file_actions_adddup2(&fa, p[1], 2);
        char *argv[] = {const_cast<char *>(path), nullptr};
        if (::posix_spawn(&pid, path, &fa, nullptr, argv, envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(p[1]);
        out = p[0];
    }
    // Reads until a line holding needle; false after 60 s or at the end of output.
    bool waitFor(const std::string &needle) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (seen.find(needle) == std::string::npos) {
            pollfd pf{out, POLLIN, 0};
            if (std::chrono::steady_clock::now() > end || ::poll(&pf, 1, 1000) < 0)
                return false;
            char buf[4096];
            ssize_t n = (pf.revents & (POLLIN | POLLHUP)) ? ::read(out, buf, sizeof buf) : 0;
            if (pf.revents && n <= 0)
                return false;
            if (n > 0)
                seen.append(buf, size_t(n));
        }
        return true;
    }
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGINT);
            int st;
            ::waitpid(pid, &st, 0);
        }
        if (out >= 0)
            ::close(out);
    }
};

struct Programs {
    std::string dir, data, home, resources;
    Programs() {
        dir = bench::processTempDir("tovra-startbench");
        data = dir + "/data";
        home = dir + "/home";
        resources = dir + "/res";
        std::filesystem::create_directories(home + "/.tovra");
        std::filesystem::create_directories(resources + "/tovras/system");
        std::ofstream(home + "/.tovra/initialized");
        std::string shipped = packages::testing::packageArchive(kApp, kUi);
        std::ofstream(resources + "/tovras/system/bench.tovra", std::ios::binary) << shipped;
        // As a build lists what it shipped: the program installs nothing else.
        std::ofstream(resources + "/tovras/SHA256SUMS") << sha256Hex(shipped) << "  bench.tovra\n";
    }
    std::vector<std::string> env() const {
        return {"TOVRA_DATA_DIR=" + data, "HOME=" + home, "TOVRA_RESOURCES_DIR=" + resources,
                "QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + dir + "/config"};
    }
    void restoreOneWindow() const {
        std::ofstream(home + "/.tovra/open_windows.json")
            << R"([{"appId":"bench","x":10,"y":10,"width":400,"height":500}])";
    }
};

Programs &programs() {
    static Programs *p = new Programs();
    return *p;
}

void BM_ProgramStartToFirstPaint(benchmark::State &state) {
    for (auto _ : state) {
        programs().restoreOneWindow();
        auto t0 = std::chrono::steady_clock::now();
        Child app(TOVRA_APP_PATH, programs().env());
        if (!app.waitFor("[tovra-window] first paint bench")) {
            state.SkipWithError(("no first paint: " + app.seen).c_str());
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}
BENCHMARK(BM_ProgramStartToFirstPaint)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_HeadlessStartToFirstAnswer(benchmark::State &state) {
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        Child headless(TOVRA_HEADLESS_PATH, programs().env());
        if (!headless.waitFor("(Ctrl-C stops it)")) {
            state.SkipWithError(("no socket line: " + headless.seen).c_str());
            break;
        }
        int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = programs().data + "/tovra.sock";
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        bool ok = ::connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        auto frame = [&](std::string_view body) {
            uint32_t n = htonl(uint32_t(body.size()));
            ok = ok && ::send(s, &n, 4, MSG_NOSIGNAL) == 4 && ::send(s, body.data(), body.size(), MSG_NOSIGNAL) == ssize_t(body.size());
        };
        frame(R"({"tovra_hello":1})");
        frame(R"({"jsonrpc":"2.0","id":1,"method":"tovra.list","params":{}})");
        uint32_t n = 0;
        ok = ok && ::recv(s, &n, 4, MSG_WAITALL) == 4;
        std::string body(ntohl(n), '\0');
        ok = ok && ::recv(s, body.data(), body.size(), MSG_WAITALL) == ssize_t(body.size());
        ::close(s);
        if (!ok) {
            state.SkipWithError("no answer");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}
BENCHMARK(BM_HeadlessStartToFirstAnswer)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    std::signal(SIGPIPE, SIG_IGN);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // One start of the program installs the tovra into the data both programs then use.
    {
        Child first(TOVRA_APP_PATH, programs().env());
        first.waitFor("[tray]");
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
