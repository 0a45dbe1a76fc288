// The scheduler of a core handle: its wiring to the loop, the dispatcher and the script
// runner, and the bodies of the "scheduler.*" verbs.
#pragma once

#include "core/api/dispatcher.h"
#include "core/scripts/scheduler.h"

#include <memory>

namespace tovra::api {

// Runs a job's handler in the script layer, with the run capture around the call.
scheduler::ScriptRunner jobScriptRunner(Core &core);

// Null when the handle has no concrete runtime (tests with a fake port) or no provider.
std::unique_ptr<scheduler::Scheduler> makeScheduler(Core &core, scheduler::ScriptRunner runner);

Result<std::string> verbSchedulerArmWindow(VerbCall &);
Result<std::string> verbSchedulerClaimDue(VerbCall &);
Result<std::string> verbSchedulerFinish(VerbCall &);
Result<std::string> verbSchedulerList(VerbCall &);
Result<std::string> verbSchedulerListDue(VerbCall &);
Result<std::string> verbSchedulerMarkRan(VerbCall &);
Result<std::string> verbSchedulerNextFire(VerbCall &);
Result<std::string> verbSchedulerRunApp(VerbCall &);
Result<std::string> verbSchedulerRunJob(VerbCall &);
Result<std::string> verbSchedulerRuns(VerbCall &);
Result<std::string> verbSchedulerSetBackground(VerbCall &);
Result<std::string> verbSchedulerSetPaused(VerbCall &);

} // namespace tovra::api
