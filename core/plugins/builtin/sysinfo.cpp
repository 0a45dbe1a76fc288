#include "core/plugins/builtin/sysinfo.h"

#include "core/base/envelope.h"
#include "core/base/json.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace tovra::plugins::sysinfo {

namespace {

// The first bytes of a file; none when it cannot be opened or read.
std::optional<std::string> readHead(const std::string &path, size_t limit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string out(limit, '\0');
    size_t got = 0;
    while (got < limit) {
        ssize_t n = ::read(fd, out.data() + got, limit - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0) {
                ::close(fd);
                return std::nullopt;
            }
            break;
        }
        got += size_t(n);
    }
    ::close(fd);
    out.resize(got);
    return out;
}

// The unsigned decimal numbers of a text after its first word, up to `max` of them.
size_t readNumbers(std::string_view line, uint64_t *out, size_t max) {
    size_t n = 0;
    size_t i = line.find_first_of(" \t");
    while (i != std::string_view::npos && n < max) {
        i = line.find_first_not_of(" \t", i);
        if (i == std::string_view::npos)
            break;
        auto [end, ec] = std::from_chars(line.data() + i, line.data() + line.size(), out[n]);
        if (ec != std::errc())
            break;
        ++n;
        i = size_t(end - line.data());
    }
    return n;
}

std::optional<uint64_t> meminfoKb(std::string_view text, std::string_view key) {
    for (size_t at = 0; at < text.size();) {
        size_t eol = text.find('\n', at);
        std::string_view line = text.substr(at, eol == std::string_view::npos ? std::string_view::npos : eol - at);
        if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
            uint64_t kb = 0;
            if (readNumbers(line, &kb, 1) == 1)
                return kb;
            return std::nullopt;
        }
        if (eol == std::string_view::npos)
            break;
        at = eol + 1;
    }
    return std::nullopt;
}

std::optional<uint64_t> counterFile(const std::string &path) {
    auto text = readHead(path, 64);
    if (!text)
        return std::nullopt;
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    if (ec != std::errc())
        return std::nullopt;
    return v;
}

int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string cpu(State &st, const PluginHost &host) {
    std::string reply;
    if (auto ticks = readCpuTicks(st.root)) {
        double used = 0;
        if (st.lastCpu.total != 0 && ticks->total > st.lastCpu.total) {
            double dTotal = double(ticks->total - st.lastCpu.total);
            // iowait may step back between samples, so idle can move either way.
            double dIdle = double(ticks->idle) - double(st.lastCpu.idle);
            used = std::clamp((dTotal - dIdle) / dTotal * 100.0, 0.0, 100.0);
        }
        st.lastCpu = *ticks;
        char buf[64];
        std::snprintf(buf, sizeof buf, R"({"used_pct":%.2f})", used);
        reply = okReply(buf);
    } else {
        reply = errorReply("OS", "cpu sample failed");
    }
    host.emit("sysinfo.cpu_sampled", "{}", host.appId);
    return reply;
}

std::string memory(const State &st) {
    auto m = readMemory(st.root);
    if (!m)
        return errorReply("OS", "memory sample failed");
    return okReply(R"({"used_bytes":)" + std::to_string(m->used) + R"(,"total_bytes":)" + std::to_string(m->total) +
                   "}");
}

// Bytes per second between two readings of a counter; 0 when it went back (a vanished
// interface, a wrap).
int64_t rate(uint64_t now, uint64_t before, double seconds) {
    if (now < before || seconds <= 0)
        return 0;
    return std::llround(double(now - before) / seconds);
}

std::string network(State &st) {
    auto t = readTraffic(st.root);
    if (!t)
        return errorReply("OS", "network sample failed");
    int64_t now = st.nowMs ? st.nowMs() : steadyMs();
    int64_t rx = 0, tx = 0;
    if (st.lastTrafficMs != 0 && now > st.lastTrafficMs) {
        double seconds = double(now - st.lastTrafficMs) / 1000.0;
        rx = rate(t->rx, st.lastTraffic.rx, seconds);
        tx = rate(t->tx, st.lastTraffic.tx, seconds);
    }
    st.lastTraffic = *t;
    st.lastTrafficMs = now;
    return okReply(R"({"rx_bytes_per_sec":)" + std::to_string(rx) + R"(,"tx_bytes_per_sec":)" + std::to_string(tx) +
                   R"(,"rx_total":)" + std::to_string(t->rx) + R"(,"tx_total":)" + std::to_string(t->tx) + "}");
}

} // namespace

std::optional<CpuTicks> readCpuTicks(const std::string &root) {
    // The aggregate line comes first; the rest of the file (one line per processor, the
    // interrupt counts) is not needed.
    auto text = readHead(root + "/proc/stat", 512);
    if (!text || !text->starts_with("cpu "))
        return std::nullopt;
    std::string_view line(*text);
    line = line.substr(0, line.find('\n'));
    uint64_t v[8] = {};
    if (readNumbers(line, v, 8) < 4)
        return std::nullopt;
    CpuTicks t;
    for (uint64_t x : v)
        t.total += x;
    t.idle = v[3] + v[4];
    return t;
}

std::optional<Memory> readMemory(const std::string &root) {
    auto text = readHead(root + "/proc/meminfo", 16384);
    if (!text)
        return std::nullopt;
    auto total = meminfoKb(*text, "MemTotal");
    auto available = meminfoKb(*text, "MemAvailable");
    if (!total || !available)
        return std::nullopt;
    Memory m;
    m.total = *total * 1024;
    m.used = (*total - std::min(*available, *total)) * 1024;
    return m;
}

std::optional<Traffic> readTraffic(const std::string &root) {
    std::string dir = root + "/sys/class/net";
    DIR *d = ::opendir(dir.c_str());
    if (d == nullptr)
        return std::nullopt;
    Traffic t;
    while (const dirent *e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name.starts_with('.') || name.starts_with("lo"))
            continue;
        std::string base = dir + "/" + std::string(name) + "/statistics/";
        // An interface that vanished meanwhile counts nothing.
        t.rx += counterFile(base + "rx_bytes").value_or(0);
        t.tx += counterFile(base + "tx_bytes").value_or(0);
    }
    ::closedir(d);
    return t;
}

Result<std::string> dispatch(void *ctx, std::string_view action, std::string_view, const PluginHost &host) {
    State &st = *static_cast<State *>(ctx);
    if (action == "cpu")
        return cpu(st, host);
    if (action == "memory")
        return memory(st);
    if (action == "network")
        return network(st);
    return errorReply("UNKNOWN_ACTION", "sysinfo." + std::string(action));
}

} // namespace tovra::plugins::sysinfo
