// What views pass with handlers and what prop resolution evaluates against.
#pragma once

#include "TovraNativeRuntime/core/value.h"

#include <functional>
#include <optional>
#include <string>

namespace tovra::native {

struct EvalCtx {
    // The merged state tree of the view's scope; absent resolves against an empty object.
    std::optional<Value> state;
    // A fixed current time for the evaluation, as text, handed to the core.
    std::function<std::string()> now;
    // The core to evaluate with; null means the installed evaluation handle.
    void *ffiHandle = nullptr;
};

} // namespace tovra::native
