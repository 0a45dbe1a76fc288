// How long a second client waits: a `tovra.list` from another process, every 20 ms on one
// connection, against tovra-headless (the program, on a data directory of its own), idle and
// under the loads of the hostile tests (Tovra/headless/hostile_*_test.py), whose bound is a
// stall's (a second) rather than these figures:
//  - load 0: idle, the floor;
//  - load 1: 200 jobs due every second, each waiting 20 s on a child, beside a quiet job;
//  - load 2: the same while the disk writes back gigabytes (as after a build: the first test
//    run after one is where a second client waited 220 to 240 ms, when the listing waited
//    behind the job runs' commits);
//  - load 3: 500 idle clients connected beside it.
// write 1: the client is another tovra's, writing a record (`data.create`) in place of listing,
// as in the hostile tests' writes beside a flood.
// The time reported is the 99th percentile of the waits; "ratio" is that against the idle one
// of the same run, "p50_ms" and "max_ms" the median and the longest wait, "stall_ms" the tests'
// bound on the longest (a second for a read, five for a write, which waits for the disk too).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

int freePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

// tovra-headless on a data directory; its output read away on a thread of its own (the log
// goes there too), its socket taken from the line that names it.
class Runtime {
public:
    explicit Runtime(const std::string &data) {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> env = {"TOVRA_DATA_DIR=" + data, "TOVRA_TEST_MCP_PORT=" + std::to_string(freePort())};
        for (char **e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("TOVRA_DATA_DIR=") &&
                !std::string_view(*e).starts_with("TOVRA_TEST_MCP_PORT="))
                env.emplace_back(*e);
        std::vector<char *> envp;
        for (auto &s : env)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, p[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        char *argv[] = {const_cast<char *>(TOVRA_HEADLESS_PATH), nullptr};
        if (::posix_spawn(&pid_, TOVRA_HEADLESS_PATH, &fa, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(p[1]);
        out_ = p[0];
        reader_ = std::thread([this] { read(); });
        auto end = Clock::now() + std::chrono::seconds(60);
        std::unique_lock lock(mu_);
        while (sock.empty() && !ended_ && Clock::now() < end) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            lock.lock();
        }
    }
    // Ended with SIGTERM (its children with it), SIGKILL after 10 s.
    ~Runtime() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            for (int i = 0; i < 500 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable())
            reader_.join();
        if (out_ >= 0)
            ::close(out_);
    }
    // An orderly stop, as the user's: SIGINT, then waits for the end.
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGINT);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    pid_t pid() const { return pid_; }
    std::string sock;

private:
    void read() {
        std::string seen;
        char buf[65536];
        ssize_t n;
        while ((n = ::read(out_, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
            if (n <= 0)
                continue;
            std::lock_guard lock(mu_);
            if (!sock.empty())
                continue;
            seen.append(buf, size_t(n));
            size_t at = seen.find("tovra: socket ");
            size_t end = at == std::string::npos ? at : seen.find(" (", at);
            if (end != std::string::npos)
                sock = seen.substr(at + 14, end - at - 14);
        }
        std::lock_guard lock(mu_);
        ended_ = true;
    }
    pid_t pid_ = -1;
    int out_ = -1;
    std::thread reader_;
    std::mutex mu_;
    bool ended_ = false;
};

bool sendFrame(int fd, const std::string &payload) {
    uint32_t n = htonl(uint32_t(payload.size()));
    std::string f(reinterpret_cast<const char *>(&n), 4);
    f += payload;
    return ::send(fd, f.data(), f.size(), MSG_NOSIGNAL) == ssize_t(f.size());
}

bool take(int fd, char *p, size_t n) {
    while (n > 0) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// A client's connection on the runtime's socket, its hello said.
int connectTo(const std::string &path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    timeval tv{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || !sendFrame(fd, R"({"tovra_hello":1})")) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One `tovra.list` (or, write, another tovra's `data.create`) and its answer on fd; false when
// none came.
bool ask(int fd, int id, bool write) {
    std::string call = write ? R"("method":"data.create","params":{"app_id":"writer","collection":"notes",)"
                               R"("data":{"title":"a note"}}})"
                             : R"("method":"tovra.list","params":{}})";
    if (!sendFrame(fd, R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + "," + call))
        return false;
    std::string want = "\"id\":" + std::to_string(id);
    while (true) {
        uint32_t n = 0;
        if (!take(fd, reinterpret_cast<char *>(&n), 4))
            return false;
        std::string body(ntohl(n), '\0');
        if (!take(fd, body.data(), body.size()))
            return false;
        size_t at = body.find(want);
        if (at != std::string::npos && (body[at + want.size()] == ',' || body[at + want.size()] == '}'))
            return body.find("\"ok\":true") != std::string::npos;
    }
}

struct Waits {
    double p50 = 0, p99 = 0, max = 0;
    size_t asks = 0;
    bool ok = false;
};

// A second client asking every 20 ms for `seconds`, after one first ask that is not counted
// (the runtime reads its packages for the first listing).
Waits secondClient(const std::string &sock, double seconds, bool write) {
    Waits w;
    int fd = connectTo(sock);
    if (fd < 0 || !ask(fd, 0, write)) {
        if (fd >= 0)
            ::close(fd);
        return w;
    }
    std::vector<double> ms;
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (int id = 1; Clock::now() < end; ++id) {
        auto t = Clock::now();
        if (!ask(fd, id, write)) {
            ::close(fd);
            return w;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(fd);
    std::sort(ms.begin(), ms.end());
    w.asks = ms.size();
    w.ok = !ms.empty();
    if (w.ok) {
        w.p50 = ms[ms.size() / 2];
        w.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
        w.max = ms.back();
    }
    return w;
}

// A data directory with the quiet tovra, and for the floods the flooding one with its jobs,
// written into the database a first start made, as an install would have left them.
std::string seeded(bool flood) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tovra-second-client-XXXXXX").string();
    std::string dir = ::mkdtemp(tmpl.data());
    std::string data = dir + "/data";
    {
        Runtime first(data);
        first.stop();
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open((data + "/tovra.sqlite3").c_str(), &db) != SQLITE_OK)
        return dir;
    auto exec = [&](const std::string &sql, const std::vector<std::string> &binds = {}) {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        for (size_t i = 0; i < binds.size(); ++i)
            sqlite3_bind_text(st, int(i + 1), binds[i].c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_finalize(st);
    };
    auto tovra = [&](const std::string &id, const std::string &script) {
        std::string m = R"({"manifest":{"id":")" + id + R"(","version":"1.0.0","name":")" + id +
                        R"(","permissions":["data:write","data:read"],"collections":{"notes":{"schema":{"title":)"
                        R"({"type":"string"}}}},"scripts":{"js":")" +
                        script + R"("}},"ui":{"type":"Page"}})";
        exec("INSERT INTO tovras(id, package_json, schema_revision, installed_at, updated_at) VALUES(?, ?, 1, 0, 0)",
             {id, m});
        exec("INSERT INTO app_background(app_id, active, updated_at) VALUES(?, 1, 0)", {id});
    };
    auto job = [&](const std::string &app, const std::string &id, const std::string &handler) {
        exec("INSERT INTO scheduler_jobs(app_id, job_id, trigger_kind, trigger_spec_json, handler, while_cond, "
             "next_fire_at_ms, last_fire_at_ms, last_status) VALUES(?, ?, 'interval', '{\"ms\":1000}', ?, 'always', "
             "1, 0, 'never')",
             {app, id, handler});
    };
    exec("BEGIN");
    tovra("quiet", "export default { beat() { return 1; } };");
    tovra("writer", "export default {};");
    job("quiet", "q", "beat");
    if (flood) {
        tovra("flood", "export default { wait() { host.spawn('sleep', ['20']); } };");
        for (int i = 0; i < 200; ++i)
            job("flood", "f" + std::to_string(i), "wait");
    }
    exec("COMMIT");
    sqlite3_close(db);
    return dir;
}

// A disk writing back: files of 256 MiB written and synced one after another until stopped.
class BusyDisk {
public:
    explicit BusyDisk(const std::string &dir) : path_(dir + "/busy") {
        thread_ = std::thread([this] {
            std::vector<char> block(1 << 20, 'x');
            while (!stop_) {
                int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                for (int i = 0; i < 256 && !stop_ && fd >= 0; ++i)
                    if (::write(fd, block.data(), block.size()) < 0)
                        break;
                if (fd >= 0) {
                    ::fsync(fd);
                    ::close(fd);
                }
            }
            ::unlink(path_.c_str());
        });
    }
    ~BusyDisk() {
        stop_ = true;
        thread_.join();
    }

private:
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Whether process p descends from ancestor.
bool descends(int p, int ancestor) {
    for (int i = 0; i < 10 && p > 1; ++i) {
        std::ifstream st("/proc/" + std::to_string(p) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(st)), {});
        size_t close = stat.rfind(')');
        char state = 0;
        if (close == std::string::npos || std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &p) != 2)
            return false;
        if (p == ancestor)
            return true;
    }
    return false;
}

// How many `sleep 20` processes of the runtime run: the flood has begun once there is one.
int sleeping(pid_t runtime) {
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator("/proc")) {
        std::string name = e.path().filename();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])))
            continue;
        std::ifstream cmd(e.path() / "cmdline");
        std::string argv((std::istreambuf_iterator<char>(cmd)), {});
        if (argv == std::string("sleep\0" "20\0", 9) && descends(std::atoi(name.c_str()), runtime))
            ++n;
    }
    return n;
}

// The idle figures of reads [0] and writes [1].
Waits &idle(bool write) {
    static Waits w[2];
    return w[write ? 1 : 0];
}

void BM_SecondClientWait(benchmark::State &state) {
    int load = int(state.range(0));
    bool write = state.range(1) != 0;
    std::string dir = seeded(load == 1 || load == 2);
    Waits w;
    {
        Runtime rt(dir + "/data");
        if (rt.sock.empty()) {
            state.SkipWithError("tovra-headless did not serve");
            std::filesystem::remove_all(dir);
            return;
        }
        std::vector<int> idleClients;
        std::unique_ptr<BusyDisk> disk;
        if (load == 1 || load == 2) {
            auto end = Clock::now() + std::chrono::seconds(20);
            while (sleeping(rt.pid()) == 0 && Clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (load == 2)
            disk = std::make_unique<BusyDisk>(dir);
        if (load == 3)
            for (int i = 0; i < 500; ++i)
                if (int fd = connectTo(rt.sock); fd >= 0)
                    idleClients.push_back(fd);
        for (auto _ : state) {
            w = secondClient(rt.sock, 4, write);
            state.SetIterationTime(w.p99 / 1000);
        }
        disk.reset();
        for (int fd : idleClients)
            ::close(fd);
    }
    std::filesystem::remove_all(dir);
    if (!w.ok) {
        state.SkipWithError("the second client got no answer");
        return;
    }
    if (load == 0)
        idle(write) = w;
    state.counters["p50_ms"] = w.p50;
    state.counters["max_ms"] = w.max;
    state.counters["asks"] = double(w.asks);
    state.counters["stall_ms"] = write ? 5000 : 1000;
    if (idle(write).ok && idle(write).p99 > 0)
        state.counters["ratio"] = w.p99 / idle(write).p99;
}
BENCHMARK(BM_SecondClientWait)
    ->ArgNames({"load", "write"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
