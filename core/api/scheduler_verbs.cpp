#include "core/api/scheduler_verbs.h"

#include "core/api/runtime_adapter.h"
#include "core/api/script_verbs.h"
#include "core/scripts/invoke.h"
#include "core/scripts/run_capture.h"

namespace tovra::api {

namespace {

using WithParams = Result<std::string> (scheduler::Scheduler::*)(std::string_view, const json::Value &);
using WithoutParams = Result<std::string> (scheduler::Scheduler::*)(std::string_view);

Result<std::string> unavailable(VerbCall &call) {
    return errorEnvelope(call.id, "FEATURE_NOT_AVAILABLE", "FeatureNotAvailable");
}

template <WithParams Verb> Result<std::string> run(VerbCall &call) {
    if (!call.core.scheduler)
        return unavailable(call);
    return (call.core.scheduler.get()->*Verb)(call.id, call.params);
}

template <WithoutParams Verb> Result<std::string> runPlain(VerbCall &call) {
    if (!call.core.scheduler)
        return unavailable(call);
    return (call.core.scheduler.get()->*Verb)(call.id);
}

} // namespace

scheduler::ScriptRunner jobScriptRunner(Core &core) {
    return [&core](const scheduler::ScriptCall &call) {
        runtime::Runtime *rt = runtimeOf(core);
        if (rt == nullptr)
            return scheduler::ScriptOutcome{fail(Error::NotFoundTovra), {}};
        // Event jobs may run on the loop's own worker: their bridge calls go straight in.
        scripts::ScriptHost host = scriptHostFor(core, !call.direct);
        if (call.io != nullptr)
            host.io = call.io; // the scheduler's, so close can end the job's children
        scripts::ScriptEnv env{&host, call.windowId, std::nullopt};
        scripts::RunCapture capture;
        scheduler::ScriptOutcome outcome;
        {
            scripts::ScopedRunCapture scoped(capture);
            outcome.envelope = scripts::invoke(env, *rt, call.appId, call.handler, call.argsJson, call.scopeJson);
        }
        outcome.output = std::move(capture.bytes);
        return outcome;
    };
}

std::unique_ptr<scheduler::Scheduler> makeScheduler(Core &core, scheduler::ScriptRunner runner) {
    runtime::Runtime *rt = runtimeOf(core);
    if (rt == nullptr || !core.provider)
        return nullptr;
    scheduler::SchedulerWiring w;
    w.provider = core.provider.get();
    w.runtime = rt;
    Core *c = &core;
    // A job's own run goes straight to the dispatcher on its thread, so the script runs there;
    // only its bridge calls and the claim and finish go through the loop.
    w.dispatchHere = [c](Arena &arena, std::string_view request) {
        return dispatchSocketRequest(*c, arena, request, RequestOrigin::InProcess);
    };
    w.dispatchViaLoop = [c](Arena &arena, std::string_view request) { return dispatchSocketViaLoop(*c, arena, request); };
    w.runScript = runner ? std::move(runner) : jobScriptRunner(core);
    return std::make_unique<scheduler::Scheduler>(std::move(w));
}

Result<std::string> verbSchedulerArmWindow(VerbCall &c) { return run<&scheduler::Scheduler::armWindow>(c); }
Result<std::string> verbSchedulerClaimDue(VerbCall &c) { return runPlain<&scheduler::Scheduler::claimDue>(c); }
Result<std::string> verbSchedulerFinish(VerbCall &c) { return run<&scheduler::Scheduler::finish>(c); }
Result<std::string> verbSchedulerList(VerbCall &c) { return runPlain<&scheduler::Scheduler::list>(c); }
Result<std::string> verbSchedulerListDue(VerbCall &c) { return runPlain<&scheduler::Scheduler::listDue>(c); }
Result<std::string> verbSchedulerMarkRan(VerbCall &c) { return run<&scheduler::Scheduler::markRan>(c); }
Result<std::string> verbSchedulerNextFire(VerbCall &c) { return runPlain<&scheduler::Scheduler::nextFire>(c); }
Result<std::string> verbSchedulerRunApp(VerbCall &c) { return run<&scheduler::Scheduler::runApp>(c); }
Result<std::string> verbSchedulerRunJob(VerbCall &c) { return run<&scheduler::Scheduler::runJob>(c); }
Result<std::string> verbSchedulerRuns(VerbCall &c) { return run<&scheduler::Scheduler::runs>(c); }
Result<std::string> verbSchedulerSetBackground(VerbCall &c) { return run<&scheduler::Scheduler::setBackground>(c); }
Result<std::string> verbSchedulerSetPaused(VerbCall &c) { return run<&scheduler::Scheduler::setPaused>(c); }

} // namespace tovra::api
