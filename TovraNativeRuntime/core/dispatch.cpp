#include "TovraNativeRuntime/core/dispatch.h"

namespace tovra::native {

std::shared_ptr<NoopDataDispatcher> NoopDataDispatcher::shared() {
    static auto instance = std::make_shared<NoopDataDispatcher>();
    return instance;
}

} // namespace tovra::native
