// What the socket server needs of the core handle it serves. The core's C layer implements
// it over the handle; tests implement it with fakes. Every member may be called from any
// thread, several at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::serve {

// A window's event sink: called with the context given at attach and one event as JSON text,
// valid only during the call.
using EventSinkFn = void (*)(void *ctx, const char *eventJson);

class ServeCore {
public:
    virtual ~ServeCore() = default;
    // Runs the socket verb of a request envelope on this thread; nullopt when the core gave no reply.
    virtual std::optional<std::string> dispatchSocketRequest(std::string_view request) = 0;
    // Runs a bridge action on a window (0: the tovra's focused window); nullopt when no reply.
    virtual std::optional<std::string> bridgeDispatch(uint64_t windowId, std::string_view appId,
                                                      std::string_view request) = 0;
    // Attaches a window of the tovra with that role whose events go to sink(ctx, ...); 0 on failure.
    virtual uint64_t attachWindow(std::string_view appId, EventSinkFn sink, void *ctx, std::string_view role) = 0;
    // Ends the window's subscriptions and clears its sink, when its sink is still the one
    // attached with sinkCtx: a later attach of another connection keeps what it installed.
    virtual void detachWindow(uint64_t windowId, void *sinkCtx) = 0;
    // Whether the window still exists (a quit, an uninstall or its end removes it).
    virtual bool windowAlive(uint64_t windowId) = 0;
    // Sets or clears the runtime's development request-log flag (on while a watcher is connected).
    virtual void setDevRequestLog(bool on) = 0;
};

} // namespace tovra::serve
