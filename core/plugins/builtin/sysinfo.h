// The system info plugin: processor load, memory in use and network traffic of the machine.
// One state shared by every tovra keeps the previous processor and network samples, so the
// busy share and the rates cover the time since the previous call of the same action by
// anyone. Each `cpu` call raises "sysinfo.cpu_sampled" ({} from the calling tovra).
//
// The counters are Linux's: /proc/stat, /proc/meminfo and /sys/class/net/*/statistics, read
// under a root directory that tests point at a tree of their own.
#pragma once

#include "core/plugins/plugin.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tovra::plugins::sysinfo {

struct CpuTicks {
    uint64_t total = 0; // user + nice + system + idle + iowait + irq + softirq + steal
    uint64_t idle = 0;  // idle + iowait
};
struct Memory {
    uint64_t used = 0; // MemTotal - MemAvailable
    uint64_t total = 0;
};
struct Traffic {
    uint64_t rx = 0; // every interface but those whose name starts with "lo"
    uint64_t tx = 0;
};

// None when the counters cannot be read. root "" is the machine's own.
std::optional<CpuTicks> readCpuTicks(const std::string &root);
std::optional<Memory> readMemory(const std::string &root);
std::optional<Traffic> readTraffic(const std::string &root);

// Guarded by the plugin entry's lock, which every call holds.
struct State {
    std::string root;
    std::function<int64_t()> nowMs; // a steady clock in milliseconds when unset
    CpuTicks lastCpu;               // total 0: no sample yet
    Traffic lastTraffic;
    int64_t lastTrafficMs = 0; // 0: no sample yet
};

// The plugin's dispatch; ctx is a State. Params are not read.
Result<std::string> dispatch(void *ctx, std::string_view action, std::string_view paramsJson,
                             const PluginHost &host);

} // namespace tovra::plugins::sysinfo
