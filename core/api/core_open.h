// Opening and closing a core handle, in the order the modules need each other.
#pragma once

#include "core/api/core.h"
#include "core/scripts/scheduler.h"

#include <functional>
#include <memory>

namespace tovra::api {

struct OpenOptions {
    // Makes the runtime port once the provider is open; tests pass fakes.
    std::function<std::unique_ptr<RuntimePort>(Core &)> makeRuntime;
    // Tests run requests on their callers' threads by leaving the worker unstarted.
    bool startWorker = true;
    // Runs a job's script; empty: the script layer.
    scheduler::ScriptRunner scriptRunner;
};

// The data directory that a tovra_open argument names: the argument when not empty, else
// TOVRA_DATA_DIR when set and not empty, else ~/.tovra; made absolute.
Result<std::string> resolveDataDir(const char *dataDir);

// NULL after logging the failure; every part built so far is released again.
Core *openCore(const char *dataDir, const OpenOptions &options);
void closeCore(Core *core);

} // namespace tovra::api
