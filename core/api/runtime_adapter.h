// The runtime as the core handle sees it: the port the loop and the dispatcher call, and
// the wiring of the runtime's hooks to this handle's host adapters and event paths.
#pragma once

#include "core/api/core.h"
#include "core/runtime/runtime.h"
#include "core/storage/provider.h"

#include <memory>

namespace tovra::api {

class RuntimeAdapter final : public RuntimePort {
public:
    explicit RuntimeAdapter(std::unique_ptr<runtime::Runtime> rt) : rt_(std::move(rt)) {}

    runtime::Runtime &runtime() { return *rt_; }

    Result<std::string> handleBridgeRequest(Arena &arena, uint64_t windowId, std::string_view appId,
                                            std::string_view request) override {
        return rt_->handleBridgeRequest(arena, windowId, appId, request);
    }
    uint64_t focusedWindow(std::string_view appId) override { return rt_->focusedWindow(appId); }
    bool knowsAction(std::string_view action) override { return rt_->knowsAction(action); }
    bool isPluginAction(std::string_view action) override { return rt_->isPluginAction(action); }
    bool waitsForUserAction(std::string_view action) override { return rt_->waitsForUserAction(action); }
    bool devRequestLog() const override { return rt_->devRequestLog.load(); }
    bool isLaunched(std::string_view appId) const override { return rt_->isLoaded(appId); }
    void onPluginEvent(const PluginEvent &e) override {
        rt_->dispatchPluginEvent(e.name, e.payload, e.source, e.version);
    }

private:
    std::unique_ptr<runtime::Runtime> rt_;
};

// The concrete runtime of a handle; null when the handle runs a fake port (tests).
runtime::Runtime *runtimeOf(Core &core);

// What tovra_open hands over besides the handle: the provider's tables (borrowed, they must
// outlive the runtime) and the package loader over the provider.
struct RuntimeWiring {
    storage::StorageInterface *storage = nullptr;
    storage::SettingsInterface *settings = nullptr;
    std::function<Result<std::optional<std::string>>(std::string_view appId)> loadPackage;
    runtime::Hooks extra; // plugin registry, validator, plugin events: set by their modules
};

// The provider's record, settings and package operations as the runtime's storage and
// package loader. The provider must outlive the runtime.
RuntimeWiring providerWiring(storage::Provider &provider);

// A runtime whose host hooks go through this handle's host adapters, whose handler hook is
// this handle's handler path, whose asynchronous event hooks queue on its loop, whose tray
// builder resolves props with the UI evaluator, and whose plugin registry, unless `extra`
// brings one, is the handle's plugin host.
std::unique_ptr<RuntimePort> makeRuntimePort(Core &core, RuntimeWiring wiring);

// The runtime of a real handle, for OpenOptions::makeRuntime: over the handle's provider,
// whose change notifications and commit hook it receives, with the system tovra loaded
// when its package is stored (a warning when that fails).
std::unique_ptr<RuntimePort> makeDefaultRuntime(Core &core);

} // namespace tovra::api
