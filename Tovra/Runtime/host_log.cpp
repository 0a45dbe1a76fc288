#include "Tovra/Runtime/host_log.h"

#include "core/tovra.h"

#include <string>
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
    // One log for both halves: the core writes it to standard error, its ring and tovra.log.
    std::string text(line);
    tovra_host_log("host", 1, text.c_str());
}

LogSink setLogSink(LogSink sink) {
    std::lock_guard lock(sinkMutex());
    LogSink old = std::move(sinkSlot());
    sinkSlot() = std::move(sink);
    return old;
}

} // namespace tovra::host
