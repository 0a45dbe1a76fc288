// Prop resolution through the core: a node's raw props and the merged state go to
// tovra_resolve_props as JSON texts, the answer comes back and the client-side formats are
// computed. Whatever fails, the caller gets usable props: the raw ones.
//
// The evaluation handle is the host's: it installs its own core handle (the resolver uses
// nothing of it but its allocator), so no second core is opened on the user's data. With
// none installed, resolution gives the raw props.
#pragma once

#include "TovraNativeRuntime/core/eval_ctx.h"
#include "TovraNativeRuntime/core/value.h"

#include <optional>
#include <string>
#include <string_view>

namespace tovra::native {

struct EvaluatorHandleAccess {
    // The installed handle, or null. Any thread.
    static void *shared();
    // The host installs its handle before views resolve and keeps it open while any view may
    // resolve; nullptr removes it.
    static void install(void *handle);
};

struct PropResolver {
    static Object resolveProps(std::string_view nodeType, const std::optional<Object> &rawProps, const EvalCtx &ctx);
};

// Compact JSON of a value; scalars too. nullopt when it cannot be written.
std::optional<std::string> jsonString(const std::optional<Value> &v);

} // namespace tovra::native
