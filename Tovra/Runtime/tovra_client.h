// How the host talks to a runtime, whether it lives in this process or behind a socket.
// Window code, the shell and the host services hold one of these and never know which.
#pragma once

#include "core/tovra.h"

#include <optional>
#include <string>

namespace tovra::host {

class TovraClient {
public:
    virtual ~TovraClient() = default;
    virtual std::optional<std::string> dispatch(const std::string &appId, const std::string &requestJson) = 0;
    // Never empty-handed: failures come back as error envelopes.
    virtual std::string dispatchInproc(const std::string &request) = 0;
    virtual bool openWindow(const std::string &appId, WindowSinkFn sink, void *sinkCtx) = 0;
    virtual void closeWindow() = 0;
    virtual bool stateMutate(const std::string &path, const std::string &valueJson, bool emit) = 0;
    virtual bool stateBootstrapNamespace(const std::string &ns, const std::string &valueJson) = 0;
    virtual std::optional<std::string> dispatchHandler(const std::string &appId, const std::string &handlerJson,
                                                       const std::optional<std::string> &scopeExtraJson) = 0;
    virtual std::optional<std::string> stateSnapshot() = 0;
};

// The renderer the runtime chooses for a tovra on this platform ("web", "native"), or none
// when the tovra is not installed or the reply carries no renderer.
std::optional<std::string> resolveRenderer(TovraClient &client, const std::string &appId);

} // namespace tovra::host
