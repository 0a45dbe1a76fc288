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

std::string okEnvelope(std::string_view id, std::string_view dataJson) {
    std::string out;
    out.reserve(dataJson.size() + id.size() + 32);
    out += "{\"id\":";
    json::appendQuoted(out, id);
    out += ",\"ok\":true,\"data\":";
    out += dataJson;
    out += '}';
    return out;
}

std::string errorEnvelope(std::string_view id, std::string_view code, std::string_view message) {
    std::string out;
    out += "{\"id\":";
    json::appendQuoted(out, id);
    out += ",\"ok\":false,\"error\":{\"code\":";
    json::appendQuoted(out, code);
    out += ",\"message\":";
    json::appendQuoted(out, message);
    out += "}}";
    return out;
}

} // namespace tovra::runtime
