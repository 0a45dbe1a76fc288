#include "core/api/automation_verbs.h"

#include "core/api/handler_path.h"
#include "core/api/runtime_adapter.h"
#include "core/api/script_verbs.h"
#include "core/servers/automation.h"
#include "core/servers/server.h"

namespace tovra::api {

namespace {

class CoreAutomation final : public automation::AutomationCore {
public:
    explicit CoreAutomation(Core &core) : core_(core), rt_(runtimeOf(core)) {}

    Result<std::string> tovraUi(std::string_view appId) override {
        if (rt_ == nullptr)
            return std::unexpected(Error::NotFoundTovra);
        return rt_->getTovraUi(appId);
    }
    Result<std::shared_ptr<const json::Value>> tovraUiTree(std::string_view appId) override {
        if (rt_ == nullptr)
            return std::unexpected(Error::NotFoundTovra);
        auto served = TRY(rt_->servedUi(appId));
        return std::shared_ptr<const json::Value>(served, &served->tree);
    }
    Result<std::string> packageJson(std::string_view appId) override {
        if (rt_ == nullptr)
            return std::unexpected(Error::NotFoundTovra);
        return rt_->dupePackageJson(appId);
    }
    Result<std::shared_ptr<const json::Value>> packageTree(std::string_view appId) override {
        runtime::AppRef rec = rt_ ? rt_->beginAppActivity(appId) : nullptr;
        if (!rec)
            return std::unexpected(Error::NotFoundTovra);
        // Parsed once at install and never changed after.
        return std::shared_ptr<const json::Value>(rec, &rec->package);
    }
    std::optional<std::string> windowStateJson(std::string_view appId, uint64_t windowId) override {
        if (rt_ == nullptr || rt_->windowApp(windowId) != appId)
            return std::nullopt;
        return rt_->snapshotWindow(windowId, true);
    }
    uint64_t focusedWindow(std::string_view appId) override {
        return core_.runtime ? core_.runtime->focusedWindow(appId) : 0;
    }
    Result<std::string> bridgeDirect(Arena &arena, uint64_t windowId, std::string_view appId,
                                     std::string_view request) override {
        if (!core_.runtime)
            return std::unexpected(Error::Internal);
        return core_.runtime->handleBridgeRequest(arena, windowId, appId, request);
    }
    Result<std::string> bridgeViaLoop(Arena &arena, uint64_t windowId, std::string_view appId,
                                      std::string_view request) override {
        return dispatchBridgeViaLoop(core_, arena, appId, windowId, request);
    }
    std::string runScript(uint64_t windowId, std::string_view appId, std::string_view fn, std::string_view argsJson,
                          std::string_view scopeJson) override {
        return runScriptFunction(core_, windowId, appId, fn, argsJson, scopeJson);
    }
    Result<std::string> dispatchHandler(Arena &arena, uint64_t windowId, std::string_view appId,
                                        std::string_view handlerJson, std::string_view scopeExtraJson) override {
        return dispatchHandlerInner(core_, arena, windowId, appId, handlerJson, scopeExtraJson);
    }
    bool hostCanAct() override {
        HostHook::Pair hook = core_.hostHook.get();
        if (hook.fn == nullptr)
            return false;
        if (hook.fn != serve::ServeInstance::hostInvokeHook)
            return true;
        // The served socket's hook answers only while a host connection is there.
        return static_cast<serve::ServeInstance *>(hook.ctx)->hasHostConnection();
    }
    std::optional<std::string> hostInvokeOk(std::string_view verb, const json::Value &params) override {
        auto v = hostVerbFromName(verb);
        if (!v)
            return std::nullopt;
        auto reply = callHostInvokeReturning(core_.hostHook, *v, params);
        if (!reply)
            return std::nullopt;
        return std::move(*reply);
    }

private:
    Core &core_;
    runtime::Runtime *rt_;
};

template <Result<std::string> (*Body)(automation::AutomationCall &)> Result<std::string> run(VerbCall &c) {
    CoreAutomation core(c.core);
    automation::AutomationCall call{core, c.arena, c.id, c.params, c.handOver};
    return Body(call);
}

} // namespace

Result<std::string> verbViewLogicSnapshot(VerbCall &c) { return run<automation::viewLogicSnapshot>(c); }
Result<std::string> verbAppleSnapshot(VerbCall &c) { return run<automation::appleSnapshot>(c); }
Result<std::string> verbViewText(VerbCall &c) { return run<automation::viewText>(c); }
Result<std::string> verbIntentFire(VerbCall &c) { return run<automation::intentFire>(c); }
Result<std::string> verbIntentFill(VerbCall &c) { return run<automation::intentFill>(c); }
Result<std::string> verbIntentHover(VerbCall &c) { return run<automation::intentHover>(c); }
Result<std::string> verbWindowScroll(VerbCall &c) { return run<automation::windowScroll>(c); }
Result<std::string> verbAppleDispatchHandler(VerbCall &c) { return run<automation::appleDispatchHandler>(c); }

} // namespace tovra::api
