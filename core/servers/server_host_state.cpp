#include "core/servers/server.h"

namespace tovra::serve {

bool ServeInstance::hasHostConnection() {
    std::lock_guard lock(hostMu_);
    return hostConn_ != nullptr;
}

} // namespace tovra::serve
