#include "Tovra/Runtime/host_log.h"

#include <cstdio>
#include <mutex>

namespace tovra::host {

namespace {
std::mutex &sinkMutex() {
    static std::mutex m;
    return m;
}
LogSink &sinkSlot() {
    static LogSink sink;
    return sink;
}
} // namespace

void hostLog(std::string_view line) {
    std::lock_guard lock(sinkMutex());
    if (sinkSlot()) {
        sinkSlot()(line);
        return;
    }
    std::string out(line);
    out.push_back('\n');
    std::fwrite(out.data(), 1, out.size(), stderr);
}

LogSink setLogSink(LogSink sink) {
    std::lock_guard lock(sinkMutex());
    LogSink old = std::move(sinkSlot());
    sinkSlot() = std::move(sink);
    return old;
}

} // namespace tovra::host
