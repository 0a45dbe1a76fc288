// WebAssembly plugins: a disk package of kind "wasm" is a module run by the interpreter
// (wasm_engine.h), which imports nothing but the host functions its manifest lists and
// exports the plugin interface:
//   tovra_alloc / alloc (len i32) -> ptr i32
//   tovra_free / free (ptr i32, len i32)
//   tovra_dispatch / dispatch (action ptr, action len, params ptr, params len) -> i64,
//     the reply's pointer in the high 32 bits and its length in the low 32 bits.
// The action and params are copied into regions the module allocates; the reply, a plugin
// reply envelope, is copied out; all three regions are given back through free.
//
// Every call into the module runs with an instruction budget, and every plugin call (its
// six calls into the module together) within a wall-clock bound; a call that spends either
// fails with OutOfFuel and leaves the instance usable.
//
// Threads: calls into one instance are serialised by the registry entry's lock.
#pragma once

#include "core/base/error.h"
#include "core/plugins/plugin.h"
#include "core/plugins/reconcile.h"
#include "core/plugins/wasm_engine.h"
#include "core/plugins/wasm_watchdog.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::plugins::wasm {

struct Limits {
    int64_t fuel = 2000000000;               // instructions per call into the module
    std::chrono::milliseconds wall{5000};    // per plugin call, and for the start function
};

// One instantiated module; the ctx of its plugin value.
struct Instance {
    Instance(wasm_engine::Module *module, Watchdog &watchdog, Limits limits);
    ~Instance();
    Instance(const Instance &) = delete;
    Instance &operator=(const Instance &) = delete;

    wasm_engine::Module *module;
    Watchdog &watchdog;
    Watchdog::Slot slot;
    Limits limits;
    std::string freshFrom; // the version directory of a fresh registration, for its log line
};

// Loads a module whose imports must be listed in `allowed`. Errors: EngineInit, Parse,
// Instantiate (also when the start function traps or spends its budget), MemoryNotFound,
// AbiMissingExport; Parse and Instantiate log why where the interpreter says.
Result<std::unique_ptr<Instance>> init(std::string_view bytes, const std::vector<std::string> &allowed,
                                       Limits limits = {});

// One call into the module on a fresh budget. OutOfFuel, or Trap after logging "wasm trap:
// <message>".
Result<uint64_t> callChecked(Instance &instance, wasm_engine::Entry entry, const uint32_t *args);

// The plugin's dispatch. Errors: OutOfFuel, Trap, MemoryNotFound, BadResult (a region or the
// reply outside the memory, or an empty reply), OutOfMemory.
Result<std::string> dispatch(void *ctx, std::string_view action, std::string_view paramsJson,
                             const PluginHost &host);

// The reconciler's backend for WebAssembly packages.
std::unique_ptr<PluginBackend> makeBackend();

} // namespace tovra::plugins::wasm
