#include "TovraNativeRuntime/core/prop_resolver.h"

#include "TovraNativeRuntime/core/core_entries.h"
#include "TovraNativeRuntime/core/format.h"

#include <atomic>

namespace tovra::native {

namespace {
std::atomic<void *> gHandle{nullptr};
}

void *EvaluatorHandleAccess::shared() { return gHandle.load(std::memory_order_acquire); }
void EvaluatorHandleAccess::install(void *handle) { gHandle.store(handle, std::memory_order_release); }

std::optional<std::string> jsonString(const std::optional<Value> &v) {
    std::string out;
    if (!writeJSON(v ? *v : Value(), out))
        return std::nullopt;
    return out;
}

Object PropResolver::resolveProps(std::string_view nodeType, const std::optional<Object> &rawProps, const EvalCtx &ctx) {
    if (!rawProps || rawProps->empty())
        return {};
    void *handle = ctx.ffiHandle ? ctx.ffiHandle : EvaluatorHandleAccess::shared();
    if (!handle)
        return *rawProps;
    // Texts of the last call keep their capacity, so a large state is not grown anew each time.
    thread_local std::string props, state;
    props.clear();
    if (!writeJSON(*rawProps, props))
        props = "{}";
    state.clear();
    if (!(ctx.state ? writeJSON(*ctx.state, state) : writeJSON(Object(), state)))
        state = "{}";
    std::optional<std::string> now;
    if (ctx.now)
        now = ctx.now();
    std::string type(nodeType);
    char *answer = callResolveProps(handle, type.c_str(), props.c_str(), state.c_str(), now ? now->c_str() : nullptr);
    if (!answer)
        return *rawProps;
    std::optional<Value> parsed = parseJSON(answer);
    freeCoreString(answer);
    Value result = parsed && parsed->isObject() ? std::move(*parsed) : Value(*rawProps);
    applyClientFormatInPlace(result);
    return std::move(result).takeObject();
}

} // namespace tovra::native
