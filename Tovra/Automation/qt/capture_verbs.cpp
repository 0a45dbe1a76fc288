#include "Tovra/Automation/qt/tovra_automation.h"

#include "Tovra/Runtime/host_handlers.h"

namespace tovra::host {

namespace {

HostError missing() { return {HostError::Kind::missingParam, {}}; }

std::string scopeOf(const json::Value &params, const std::string &caller) {
    const json::Value *s = params.findString("scope");
    return s ? std::string(s->asString()) : caller;
}

HostResult screenshot(Arena &arena, const json::Value &params, const std::string &caller) {
    const json::Value *appId = params.findString("app_id");
    const json::Value *outPath = params.findString("out_path");
    if (appId == nullptr || outPath == nullptr)
        return missing();
    std::string id(appId->asString()), path(outPath->asString()), scope = scopeOf(params, caller);
    const json::Value *q = params.find("quality");
    double quality = q && q->isInt() ? static_cast<double>(q->asInt()) : q && q->isFloat() ? q->asFloat() : 0.92;
    if (params.trueAt("tray")) {
        if (!TovraAutomation::doTrayImageForHost(id, scope, path))
            return HostError{HostError::Kind::internal_, "tray image failed (no menubar image?)"};
    } else if (!TovraAutomation::doScreenshotForHost(id, scope, path, params.trueAt("frameless"),
                                                     std::string(params.stringOr("format", "png")), quality)) {
        return HostError{HostError::Kind::internal_, "screenshot failed"};
    }
    json::Value data = json::Value::object();
    data.append(arena, "path", json::Value::string(arena, path));
    return data;
}

HostResult eval(Arena &arena, const json::Value &params, const std::string &caller) {
    const json::Value *appId = params.findString("app_id");
    const json::Value *js = params.findString("js");
    if (appId == nullptr || js == nullptr)
        return missing();
    auto result = TovraAutomation::doEvalForHost(std::string(appId->asString()), scopeOf(params, caller),
                                                 std::string(js->asString()));
    if (!result)
        return HostError{HostError::Kind::internal_, "eval failed —— 无 webview（非 web runtime / 窗口没开）或超时"};
    json::Value data = json::Value::object();
    data.append(arena, "result", json::Value::string(arena, *result));
    return data;
}

} // namespace

void installCaptureVerbs() {
    HostHandlers::registerVerb("host.window.screenshot", screenshot);
    HostHandlers::registerVerb("host.window.eval", eval);
}

} // namespace tovra::host
