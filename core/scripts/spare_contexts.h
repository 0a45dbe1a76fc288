// Contexts for script calls, made ahead. While script calls are being made and someone keeps
// the spares open (each open core does), kMakerThreads maker threads keep up to
// kSpareContexts new contexts ready, each alone in a group of its own with the host-free
// bindings installed and nothing else run in it; a call takes one instead of building it and
// hands it back at its end to be freed off the caller's path. A spare is never used twice:
// its group gets a new context, so the heap's clean-up after one call happens on a maker
// thread, not inside the next call. Nothing of one call reaches another: each call still has
// a context nobody used before. When no spare is ready or being made, the call makes its own
// in its thread's group, as without spares.
//
// Bounds: at most kSpareContexts ready, kSpareContexts idle groups kept for the next ones,
// kReturnedContexts waiting to be freed (past it a call frees its own), kMakerThreads
// threads; after kSpareIdle without a call the spares are dropped and the threads end, and
// they end too when the last holder closes.
#pragma once

#include "core/base/error.h"
#include "core/scripts/js_bindings.h"
#include "core/scripts/js_runtime.h"

#include <chrono>
#include <cstddef>
#include <memory>

namespace tovra::scripts {

inline constexpr size_t kSpareContexts = 2;
inline constexpr size_t kReturnedContexts = 4;
inline constexpr size_t kMakerThreads = 2;
inline constexpr std::chrono::seconds kSpareIdle{30};
// Tests shorten the idle time.
void setSpareIdle(std::chrono::milliseconds idle);

// Keeps the spares open while it lives (one per open core); movable, not copyable.
class SpareContextsOpen {
public:
    SpareContextsOpen();
    ~SpareContextsOpen();
    SpareContextsOpen(SpareContextsOpen &&other) noexcept : held_(other.held_) { other.held_ = false; }
    SpareContextsOpen(const SpareContextsOpen &) = delete;
    SpareContextsOpen &operator=(const SpareContextsOpen &) = delete;
    SpareContextsOpen &operator=(SpareContextsOpen &&) = delete;

private:
    bool held_ = true;
};

// The context of one call, with the host-free bindings installed. Its end frees it (on the
// maker thread when it came from there).
class CallContext {
public:
    CallContext(std::unique_ptr<JsRuntime> rt, HostFreeBindings bindings, bool spare)
        : rt_(std::move(rt)), bindings_(bindings), spare_(spare) {}
    CallContext(CallContext &&) noexcept = default;
    CallContext &operator=(CallContext &&) = delete;
    ~CallContext();

    JsRuntime &operator*() const { return *rt_; }
    JsRuntime *operator->() const { return rt_.get(); }
    bool spare() const { return spare_; }
    const HostFreeBindings &bindings() const { return bindings_; }

private:
    std::unique_ptr<JsRuntime> rt_;
    HostFreeBindings bindings_;
    bool spare_;
};

// A spare when one is ready (or about to be), else one made here in the thread's group.
// The errors of JsRuntime::create and installHostFreeBindings.
Result<CallContext> takeCallContext();

// False in builds where contexts may not move between threads (ThreadSanitizer's): there
// every call makes its own.
bool spareContextsAvailable();

// For tests: what the spares hold now.
struct SpareContextsState {
    size_t ready = 0;
    size_t returned = 0;
    size_t threads = 0;
    size_t groups = 0; // groups alive that the maker made
    size_t taken = 0;  // spares handed to calls so far
};
SpareContextsState spareContextsState();

} // namespace tovra::scripts
