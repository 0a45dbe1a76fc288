// The harness's stand-in for the host's window content: one window of an installed tovra in a
// core opened in this process, reached through core/tovra.h alone. It attaches the window,
// fetches its UI, bootstraps and mirrors the root scope, answers the data controller's
// requests and runs handlers in the core. Core events come back as the renderer's
// notifications.
//
// Writes and handlers leave on one serial worker, so the core sees them in the order the
// window made them (a typed field before the click that reads it). The GUI thread constructs,
// uses and destroys the object.
#pragma once

#include "TovraNativeRuntime/core/dispatch.h"
#include "TovraNativeRuntime/core/scope.h"

#include <QThreadPool>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tovra::native {

// Installs the package kept as files in a directory (app.json and ui.json, with styles.css
// and scripts.js when present) as a trusted in-process install. Its id, or the error text.
struct InstalledApp {
    std::string appId;
    std::string error;
};
InstalledApp installPackageDirectory(void *core, const std::string &dir);

class AppHost {
public:
    // Attaches the tovra's main window; windowId() is 0 when that failed.
    AppHost(void *core, std::string appId);
    ~AppHost();
    AppHost(const AppHost &) = delete;
    AppHost &operator=(const AppHost &) = delete;

    uint64_t windowId() const { return window_; }
    const std::string &appId() const { return appId_; }

    // The window's callbacks for NativeHostView; each may run on any thread and outlives
    // nothing: the view is destroyed before the host.
    std::optional<std::string> fetchUi();
    void bootstrap(const std::shared_ptr<ScopeRegistry> &scope);
    std::optional<std::string> stateSnapshot();
    std::shared_ptr<DataDispatcher> dataDispatcher() const { return data_; }

    // Queues the core's write of a mirrored scope change (change events off).
    void mirror(const std::string &path, const std::string &valueJSON);
    // Queues the handler's run in the core with the row scope of its context.
    void runHandler(const Value &handler, const EvalCtx &ctx);
    // A core write with change events, as another writer than the window makes it.
    bool writeCore(const std::string &path, const std::string &valueJSON);
    // Waits until every queued write and handler has reached the core.
    void drain();
    // The core's replies to the handlers run so far, oldest first.
    std::vector<std::string> handlerReplies() const;

private:
    void *core_;
    std::string appId_;
    uint64_t window_ = 0;
    std::shared_ptr<DataDispatcher> data_;
    QThreadPool serial_;
    mutable std::mutex repliesMu_; // guards replies_
    std::vector<std::string> replies_;
};

} // namespace tovra::native
