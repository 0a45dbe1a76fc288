#include "TovraNativeRuntime/core/prop_resolver.h"

#include "TovraNativeRuntime/core/core_entries.h"
#include "TovraNativeRuntime/core/format.h"

#include <algorithm>
#include <atomic>

namespace tovra::native {

namespace {

std::atomic<void *> gHandle{nullptr};

// An object with a text "op" anywhere in the value: what the core evaluates against the state.
bool holdsExpression(const Value &v) {
    if (v.isList())
        return std::ranges::any_of(v.asList(), holdsExpression);
    if (!v.isObject())
        return false;
    if (const Value *op = v.find("op"); op && op->isString())
        return true;
    return std::ranges::any_of(v.asObject(), [](const Object::Member &m) { return holdsExpression(m.second); });
}

} // namespace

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
    // The tree the state text was written from, held so that its payload stays the same: a
    // pass resolves every node against one tree, written once.
    thread_local Value stateOf;
    props.clear();
    if (!writeJSON(*rawProps, props))
        props = "{}";
    // Only an expression reads the state: for props without one the core need not read a
    // large state at all.
    bool evaluated = false;
    for (const auto &[name, v] : *rawProps)
        evaluated = evaluated || holdsExpression(v);
    const char *stateText = "{}";
    if (evaluated && ctx.state && ctx.state->isObject()) {
        if (!stateOf.isObject() || &stateOf.asObject() != &ctx.state->asObject()) {
            stateOf = Value();
            state.clear();
            if (writeJSON(*ctx.state, state))
                stateOf = *ctx.state;
        }
        if (stateOf.isObject())
            stateText = state.c_str();
    } else if (evaluated && ctx.state) {
        thread_local std::string scalar;
        scalar.clear();
        if (writeJSON(*ctx.state, scalar))
            stateText = scalar.c_str();
    }
    std::optional<std::string> now;
    if (ctx.now)
        now = ctx.now();
    std::string type(nodeType);
    char *answer = callResolveProps(handle, type.c_str(), props.c_str(), stateText, now ? now->c_str() : nullptr);
    if (!answer)
        return *rawProps;
    std::optional<Value> parsed = parseJSON(answer);
    freeCoreString(answer);
    Value result = parsed && parsed->isObject() ? std::move(*parsed) : Value(*rawProps);
    applyClientFormatInPlace(result);
    return std::move(result).takeObject();
}

} // namespace tovra::native
