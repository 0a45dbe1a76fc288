// Module bytes are outside input: reading, validating, metering and instantiating them
// either loads a module or refuses it, and a loaded one answers a call or fails it, on
// small bounds so that no input runs long.
#include "core/plugins/wasm_engine.h"
#include "core/plugins/wasm_plugin.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace tovra::plugins;
    auto instance = wasm::init(std::string_view(reinterpret_cast<const char *>(data), size),
                               wasm_engine::hostFunctionNames(),
                               {.fuel = 100000, .wall = std::chrono::milliseconds(500)});
    if (!instance)
        return 0;
    auto reply = wasm::dispatch(instance->get(), "act", R"({"a":1})", PluginHost{});
    if (reply && reply->empty())
        std::abort(); // an empty reply is refused
    return 0;
}
