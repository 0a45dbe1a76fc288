#include "Tovra/TovraApp/window_census_qt.h"

#include "Tovra/Automation/automation_input.h"
#include "Tovra/Automation/qt/tovra_automation.h"
#include "Tovra/Runtime/host_handlers.h"
#include "Tovra/TovraWindow/host_window_qt.h"
#include "TovraNativeRuntime/widgets/native_host_view.h"
#include "TovraNativeRuntime/widgets/node_census.h"

#include <QScreen>
#include <QWidget>

namespace tovra::host {

namespace {

using native::List;
using native::Object;
using native::Value;

// The window, or the popover, that shows the tovra in the scope.
QWidget *contentOf(const std::string &appId, const std::string &scope) {
    TovraWindowProvider *p = TovraAutomation::provider();
    if (!p)
        return nullptr;
    if (QWidget *w = p->windowFor(appId))
        return w;
    return p->menubarContentView(appId, scope);
}

Value frameOf(const QWidget *w, const QWidget *origin) {
    QPoint at = w->mapToGlobal(QPoint(0, 0)) - origin->mapToGlobal(QPoint(0, 0));
    return Value(List{Value(at.x()), Value(at.y()), Value(w->width()), Value(w->height())});
}

// The host's own window: its visible widgets, keyed by object name, typed by class.
Value hostCensus(QWidget *window) {
    List nodes;
    if (window)
        for (QWidget *w : window->findChildren<QWidget *>()) {
            if (!w->isVisibleTo(window))
                continue;
            Object o;
            o.append("key", Value(w->objectName().toStdString()));
            o.append("type", Value(std::string(w->metaObject()->className())));
            o.append("text", Value(native::widgetText(w)));
            o.append("visible", Value(true));
            o.append("enabled", Value(w->isEnabled()));
            o.append("frame", frameOf(w, window));
            nodes.push_back(Value(std::move(o)));
        }
    Object out;
    out.append("renderer", Value("host"));
    out.append("nodes", Value(std::move(nodes)));
    // Where the window and its screen's free area stand, for whether its controls can be reached.
    if (window) {
        QRect at = window->frameGeometry();
        out.append("window", Value(List{Value(at.x()), Value(at.y()), Value(at.width()), Value(at.height())}));
        if (QScreen *screen = window->screen()) {
            QRect room = screen->availableGeometry();
            out.append("screen", Value(List{Value(room.x()), Value(room.y()), Value(room.width()), Value(room.height())}));
        }
    }
    return Value(std::move(out));
}

// A natively drawn tovra: the nodes of its window (overlays and toolbar items with it), their
// frames in the root view's coordinates.
Value nativeCensus(QWidget *content) {
    Object out;
    out.append("renderer", Value("native"));
    List nodes;
    if (content)
        if (auto *view = content->findChild<native::NativeHostView *>())
            nodes = native::censusNodes(view->window(), *view);
    out.append("nodes", Value(std::move(nodes)));
    return Value(std::move(out));
}

constexpr const char *kWebCensusJS =
    "JSON.stringify(typeof window.__tovra_census === 'function' ? window.__tovra_census() : null)";

HostResult toReply(Arena &arena, const Value &v) {
    if (auto parsed = json::parse(arena, native::toJSON(v)))
        return *parsed;
    return HostError{HostError::Kind::internal_, "census encode failed"};
}

HostResult census(Arena &arena, const json::Value &params, const std::string &) {
    const json::Value *app = params.findString("app_id");
    if (!app)
        return HostError{HostError::Kind::missingParam, {}};
    std::string appId(app->asString());
    std::string scope(params.stringOr("scope", "default"));
    TovraWindowProvider *p = TovraAutomation::provider();
    if (isHostWindowTarget(appId))
        return toReply(arena, mainSync([&] { return hostCensus(hostWindowForTarget(appId)); }).value_or(hostCensus(nullptr)));
    bool web = mainSync([&] { return TovraAutomation::resolveWebView(appId, scope) != nullptr; }).value_or(false);
    if (web) {
        auto text = TovraAutomation::doEvalForHost(appId, scope, kWebCensusJS);
        auto nodes = text ? native::parseJSON(*text) : std::nullopt;
        Object out;
        out.append("renderer", Value("web"));
        out.append("nodes", nodes && nodes->isList() ? *nodes : Value(List{}));
        return toReply(arena, Value(std::move(out)));
    }
    // A hidden popover is shown for the reading, as for a picture, and drawn first.
    auto shown = mainSync([&] { return TovraAutomation::prepareForCapture(appId, scope); });
    if (shown && *shown && p)
        p->awaitReadyBlocking(appId, 0.12, 8.0);
    auto out = mainSync([&] { return nativeCensus(contentOf(appId, scope)); });
    if (shown && *shown && p)
        mainSync([&] {
            p->hideMenubarPopover(appId, scope);
            return true;
        });
    return toReply(arena, out.value_or(nativeCensus(nullptr)));
}

} // namespace

void installWindowCensusVerb() { HostHandlers::registerVerb("host.window.census", census); }

} // namespace tovra::host
