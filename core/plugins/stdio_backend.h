// The reconciler's backend for packages of kind "stdio": a package starts as a StdioPlugin
// child, subscribes the resources its manifest lists under backend.emits once registered, and
// is stopped when retired. Notifications become plugin events "<ns>.<uri>" handed to the
// enqueue callback (the runtime's queue on the loop), never waited on.
#pragma once

#include "core/plugins/reconcile.h"
#include "core/plugins/stdio_plugin.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <set>

namespace tovra::plugins {

class StdioBackend final : public PluginBackend {
public:
    // name, payload (the notification's params), source (the namespace), version.
    using Enqueue = std::function<void(std::string_view name, std::string_view payload, std::string_view source,
                                       std::string_view version)>;

    StdioBackend(Io &io, Enqueue enqueue, const std::atomic<bool> *devLog = nullptr, StdioLimits limits = {});

    std::optional<Started> start(const DiskPlugin &pkg, Purpose purpose) override;
    void registered(const Plugin &plugin) override;
    void retire(void *ctx) override;
    void endCalls() override;

private:
    Io &io_;
    Enqueue enqueue_;
    const std::atomic<bool> *devLog_;
    StdioLimits limits_;
    std::mutex liveMu_; // held alone, and never while a child is stopped
    std::set<StdioPlugin *> live_; // children started and not yet retired
    bool callsEnded_ = false;
};

} // namespace tovra::plugins
