// The two exits of a drawn UI: handlers leave through an ActionDispatcher, synchronous data
// requests through a DataDispatcher. The host implements both per window; the no-op pair
// lets a renderer without a host still draw. Handlers are dispatched on the main thread.
#pragma once

#include "TovraNativeRuntime/core/eval_ctx.h"
#include "TovraNativeRuntime/core/value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::native {

class ActionDispatcher {
public:
    virtual ~ActionDispatcher() = default;
    // handler: the handler prop as resolved (an action object or a list of them). Returns
    // promptly; the caller never learns whether or when the action ran.
    virtual void dispatch(const Value &handler, const EvalCtx &ctx) = 0;
};

// Held by shared_ptr; the data controller keeps only a weak reference.
class DataDispatcher {
public:
    virtual ~DataDispatcher() = default;
    // Blocks until the reply envelope text is there; absent when no reply exists. Also called
    // from worker threads (the markdown view asks its plugin off the main thread), so an
    // implementation must be safe to call from any thread.
    virtual std::optional<std::string> dispatchRaw(std::string_view action, const std::optional<Object> &params) = 0;
};

class NoopActionDispatcher final : public ActionDispatcher {
public:
    void dispatch(const Value &, const EvalCtx &) override {}
};

class NoopDataDispatcher final : public DataDispatcher {
public:
    std::optional<std::string> dispatchRaw(std::string_view, const std::optional<Object> &) override {
        return std::nullopt;
    }
    // The process-wide default; lives until the process ends.
    static std::shared_ptr<NoopDataDispatcher> shared();
};

// The row a node is drawn in: the path of the row template ("" when it has none) and the
// row's position from 0. Absent outside rows.
struct RowPath {
    std::string templatePath;
    int64_t index = 0;
    bool operator==(const RowPath &) const = default;
};

} // namespace tovra::native
