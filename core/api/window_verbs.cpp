#include "core/api/window_verbs.h"

#include "core/api/runtime_adapter.h"
#include "core/storage/provider.h"

namespace tovra::api {

namespace {

std::optional<uint64_t> windowParam(const json::Value &params) {
    const json::Value *w = params.find("window_id");
    if (w == nullptr || !w->isInt() || w->asInt() < 1)
        return std::nullopt;
    return uint64_t(w->asInt());
}

std::string invalid(const VerbCall &c, std::string_view message) {
    return errorEnvelope(c.id, "VALIDATION_MANIFEST", message);
}

// The checks the three window verbs share, in their order: the window id, the named text
// parameter, then the window itself.
struct WindowArgs {
    runtime::Runtime *rt = nullptr;
    uint64_t window = 0;
    std::string_view text;
};

std::expected<WindowArgs, std::string> windowArgs(VerbCall &c, std::string_view textParam) {
    WindowArgs a;
    auto window = windowParam(c.params);
    if (!window)
        return std::unexpected(invalid(c, "missing params.window_id"));
    a.window = *window;
    if (!textParam.empty()) {
        const json::Value *t = c.params.findString(textParam);
        if (t == nullptr)
            return std::unexpected(invalid(c, "missing params." + std::string(textParam)));
        a.text = t->asString();
    }
    a.rt = runtimeOf(c.core);
    if (a.rt == nullptr || a.rt->windowApp(a.window).empty())
        return std::unexpected(errorEnvelope(c.id, "NO_WINDOW", "window not found"));
    return a;
}

} // namespace

Result<std::string> verbStateMutate(VerbCall &c) {
    auto a = windowArgs(c, "path");
    if (!a)
        return a.error();
    const json::Value *value = c.params.find("value");
    if (auto r = a->rt->mutateState(a->window, a->text, value ? *value : json::Value::null(), c.params.trueAt("emit"));
        !r)
        return invalid(c, r.error());
    return okEnvelope(c.id, "{}");
}

Result<std::string> verbStateBootstrapNamespace(VerbCall &c) {
    auto a = windowArgs(c, "namespace");
    if (!a)
        return a.error();
    if (a->text.empty() || a->text.find('/') != std::string_view::npos)
        return invalid(c, "bad path");
    const json::Value *value = c.params.find("value");
    if (!a->rt->bootstrapNamespace(a->window, a->text, value ? *value : json::Value::null()))
        return invalid(c, "bad params.value");
    return okEnvelope(c.id, "{}");
}

Result<std::string> verbWindowStateSnapshot(VerbCall &c) {
    auto a = windowArgs(c, "");
    if (!a)
        return a.error();
    auto snap = a->rt->snapshotWindow(a->window, false);
    if (!snap)
        return errorEnvelope(c.id, "NO_WINDOW", "window not found");
    return okEnvelope(c.id, *snap);
}

// Sets the loaded tovra's visible flag, read by jobs that run while it is visible, and a
// shown tovra may run its jobs in the background. A tovra that is not loaded has no flag;
// its background row is still written.
Result<std::string> verbWindowSetVisibility(VerbCall &c) {
    const json::Value *app = c.params.findString("app_id");
    if (app == nullptr)
        return invalid(c, "missing params.app_id");
    bool visible = c.params.trueAt("visible");
    if (runtime::Runtime *rt = runtimeOf(c.core))
        rt->setVisible(app->asString(), visible);
    if (visible && c.core.provider)
        (void)c.core.provider->setBackgroundActive(app->asString(), true, storage::Provider::defaultClock());
    return okEnvelope(c.id, visible ? R"({"visible":true})" : R"({"visible":false})");
}

} // namespace tovra::api
