// tovra_serve_start, tovra_serve_run and tovra_serve_shutdown: the handle served on a unix
// socket. The server reaches the core through the same C entries as any caller, so every
// call it makes is counted by the gate and refused once the handle closes.
#include "core/tovra.h"

#include "core/api/dispatcher.h"
#include "core/api/entry_guard.h"
#include "core/api/runtime_adapter.h"
#include "core/servers/server.h"

#include <sys/socket.h>

using namespace tovra;
using namespace tovra::api;

namespace {

class CoreServeAdapter final : public serve::ServeCore {
public:
    explicit CoreServeAdapter(Core &core) : core_(core) {}

    // A client of the socket is never the host's own dispatch, so it cannot skip the user's
    // confirmations, whatever its request says.
    std::optional<std::string> dispatchSocketRequest(std::string_view request) override {
        return takeText(dispatchEntry(&core_, request.data(), request.size(), RequestOrigin::Socket));
    }
    std::optional<std::string> bridgeDispatch(uint64_t windowId, std::string_view appId,
                                              std::string_view request) override {
        std::string app(appId);
        std::string text(request);
        return takeText(tovra_bridge_dispatch_session(&core_, windowId, app.c_str(), text.c_str()));
    }
    uint64_t attachWindow(std::string_view appId, serve::EventSinkFn sink, void *ctx, std::string_view role) override {
        std::string app(appId);
        std::string r(role);
        return tovra_window_attach(&core_, app.c_str(), sink, ctx, r.c_str());
    }
    void detachWindow(uint64_t windowId, void *sinkCtx) override {
        runGuarded(&core_, 0, [&](Core &core) {
            if (runtime::Runtime *rt = runtimeOf(core))
                rt->detachWindowOf(windowId, sinkCtx);
            return 0;
        });
    }
    bool windowAlive(uint64_t windowId) override {
        return runGuarded(&core_, false, [&](Core &core) {
            runtime::Runtime *rt = runtimeOf(core);
            return rt != nullptr && !rt->windowApp(windowId).empty();
        });
    }
    void setDevRequestLog(bool on) override {
        if (runtime::Runtime *rt = runtimeOf(core_))
            rt->devRequestLog.store(on);
    }

private:
    Core &core_;
};

// Close's first step: the server stops accepting, its connections end and its threads are
// waited for, so that no caller of the core is left on a connection when close waits.
void stopServer(Core &core) {
    std::shared_ptr<serve::ServeInstance> s;
    {
        std::lock_guard lock(core.serverMu);
        s = core.server;
    }
    if (!s)
        return;
    if (int fd = s->listenFd(); fd >= 0) {
        serve::requestStopByFd(fd);
        ::shutdown(fd, SHUT_RDWR);
    }
    s->destroy();
}

} // namespace

extern "C" {

int32_t tovra_serve_start(void *handle, const char *socket_path) {
    if (handle == nullptr)
        return -1;
    if (socket_path == nullptr)
        return -2;
    return runGuarded(handle, int32_t(-4), [&](Core &core) -> int32_t {
        std::lock_guard lock(core.serverMu);
        // One server per handle: a second would be left running when close stops the first.
        if (core.server)
            return -3;
        auto s = serve::ServeInstance::start(std::make_unique<CoreServeAdapter>(core), socket_path);
        if (!s)
            return s.error() == Error::OutOfMemory ? -4 : -3;
        // Pushed once: a handle is served at most once. A start racing tovra_close on the same
        // handle is the caller's error, as any entry would be after close returned.
        core.beforeClose.push_back(stopServer);
        core.server = *s;
        core.hostHook.set(serve::ServeInstance::hostInvokeHook, s->get());
        return (*s)->listenFd();
    });
}

void tovra_serve_run(void *handle, int32_t server_fd, void (*on_watcher_gone)(void)) {
    std::shared_ptr<serve::ServeInstance> s = runGuarded(handle, std::shared_ptr<serve::ServeInstance>(), [&](Core &core) {
        std::lock_guard lock(core.serverMu);
        return core.server;
    });
    if (!s || s->listenFd() != server_fd)
        return;
    // Not inside the gate: the loop lives as long as the server, and close stops it first.
    s->run(on_watcher_gone);
}

void tovra_serve_shutdown(int32_t server_fd) { serve::shutdownByFd(server_fd); }

} // extern "C"
