// Module bytes are outside input: reading, validating, metering and instantiating them
// either loads a module or refuses it, and a loaded one answers a call or fails it, on
// small bounds so that no input runs long. The metering rewrite is also run on its own: it
// depends on nothing but the bytes, and accepts whatever loads.
#include "core/plugins/wasm_engine.h"
#include "core/plugins/wasm_plugin.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace tovra::plugins;
    if (size > (1u << 20))
        return 0;
    std::vector<uint8_t> metered = wasm_engine::meteredBytes(data, size, false);
    if (metered != wasm_engine::meteredBytes(data, size, false))
        std::abort(); // the rewrite depends on nothing but the bytes
    if (!metered.empty() && wasm_engine::meteredBytes(data, size, true).empty())
        std::abort(); // exporting the counter changes only the exports

    auto instance = wasm::init(std::string_view(reinterpret_cast<const char *>(data), size),
                               wasm_engine::hostFunctionNames(),
                               {.fuel = 100000, .wall = std::chrono::milliseconds(500)});
    if (!instance)
        return 0;
    if (metered.empty())
        std::abort(); // loaded, yet the rewrite alone refused it
    auto reply = wasm::dispatch(instance->get(), "act", R"({"a":1})", PluginHost{});
    if (reply && reply->empty())
        std::abort(); // an empty reply is refused
    return 0;
}
