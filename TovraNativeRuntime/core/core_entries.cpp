#include "TovraNativeRuntime/core/core_entries.h"

#include "core/tovra.h"

#include <atomic>

namespace tovra::native {

namespace {

const CoreEntries kReal = {&tovra_resolve_props, &tovra_parse_class_name, &tovra_free_string};
std::atomic<const CoreEntries *> gEntries{&kReal};
std::atomic<uint64_t> gResolveCalls{0};
std::atomic<uint64_t> gClassNameCalls{0};

} // namespace

const CoreEntries &coreEntries() { return *gEntries.load(std::memory_order_acquire); }

void setCoreEntries(const CoreEntries *entries) { gEntries.store(entries ? entries : &kReal, std::memory_order_release); }

uint64_t resolveCallCount() { return gResolveCalls.load(std::memory_order_relaxed); }
uint64_t classNameCallCount() { return gClassNameCalls.load(std::memory_order_relaxed); }

char *callResolveProps(void *handle, const char *type, const char *props, const char *state, const char *now) {
    gResolveCalls.fetch_add(1, std::memory_order_relaxed);
    return coreEntries().resolveProps(handle, type, props, state, now);
}

char *callParseClassName(const char *className, uint8_t target) {
    gClassNameCalls.fetch_add(1, std::memory_order_relaxed);
    return coreEntries().parseClassName(className, target);
}

void freeCoreString(char *text) { coreEntries().freeString(text); }

} // namespace tovra::native
