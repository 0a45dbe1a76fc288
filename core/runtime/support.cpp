#include "core/runtime/support.h"

#include "core/base/json.h"
#include "core/base/log.h"

#include <chrono>

namespace tovra::runtime {

void logWarning(std::string_view message) { log::warning("runtime", message); }

void logInfo(std::string_view message) { log::info("runtime", message); }

void logPlugin(int level, std::string_view message) {
    std::string line = "[plugin] " + std::string(message);
    switch (level) {
    case 0: log::debug("runtime", line); break;
    case 2: log::warning("runtime", line); break;
    case 3: log::error("runtime", line); break;
    default: log::info("runtime", line); break;
    }
}

int64_t systemNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace tovra::runtime
