// The WebAssembly interpreter behind WebAssembly plugins, as a narrow C++17 interface: its
// one source file is the only one that includes the interpreter's headers, which do not
// compile as C++20 or later. Everything above it (limits, the watchdog, the plugin calls)
// is written against this header.
//
// A loaded module is metered: a counter that the module cannot name is decremented at every
// function entry and loop head by the cost of the code up to the next such check, and the
// module traps when it goes below zero. Setting the counter before a call gives the call
// its instruction budget; setting it below zero from another thread stops the call at its
// next check.
//
// A Module is used by one thread at a time, except markSpent, which any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tovra::plugins::wasm_engine {

enum class Fault : uint8_t { None, Parse, Instantiate, MemoryNotFound, AbiMissingExport, Trap };

// The memory cap: initial sizes above it are refused, maximums are lowered to it.
constexpr uint32_t kMaxMemoryPages = 1024;
// The same for tables, whose elements the interpreter holds in host memory.
constexpr uint32_t kMaxTableElements = 1048576;
// Blocks nested deeper than this are refused before anything walks them recursively.
constexpr uint32_t kMaxNesting = 4096;
// "<module>.<name>" of an import is at most this long.
constexpr size_t kMaxImportName = 128;

// The twelve host functions a module may import, as "<module>.<name>".
const std::vector<std::string> &hostFunctionNames();

struct Module;

struct Loaded {
    Module *module = nullptr; // on success; released with destroy()
    Fault fault = Fault::None;
    std::string warning; // what to log with a Parse or Instantiate fault, "" for none
};

// Reads, validates, meters and instantiates a module whose imports are each a host function
// listed in `allowed`. The start function does not run here: see runStart().
Loaded load(const uint8_t *bytes, size_t size, const std::vector<std::string> &allowed);
void destroy(Module *module);

enum class Entry : uint8_t { Alloc, Free, Dispatch };

struct CallResult {
    bool ok = false;
    uint64_t value = 0;  // the first result, zero-extended; 0 without results
    std::string trap;    // the interpreter's trap message when !ok
};

// Calls an export of the plugin interface with i32 arguments (2 for Free, 4 for Dispatch,
// 1 for Alloc), on whatever budget the counter holds.
CallResult call(Module &module, Entry entry, const uint32_t *args);
// Runs the module's start function, if it has one; ok when there is none.
CallResult runStart(Module &module);

int64_t fuel(const Module &module);
void setFuel(Module &module, int64_t fuel);
// Sets the counter below zero; from any thread, while a call may be running.
void markSpent(Module &module);

// The default memory as it is now (it moves when the module grows it); size 0 without one.
struct MemoryView {
    uint8_t *base = nullptr;
    uint64_t size = 0;
};
MemoryView memory(Module &module);

// Metering alone, for measuring its cost: the module's bytes with the counter added (the
// counter is exported as "tovra_fuel" when exportCounter is set). Empty when the module
// does not read; it is validated only when loaded.
std::vector<uint8_t> meteredBytes(const uint8_t *bytes, size_t size, bool exportCounter);

} // namespace tovra::plugins::wasm_engine
