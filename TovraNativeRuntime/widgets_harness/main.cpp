// tovra-native-harness: draws a UI offscreen and runs a JSON script of steps against it,
// printing {"steps":[...]}: after each step a census of the reconciler and of the widgets.
// The core opened on TOVRA_DATA_DIR (a fresh directory without it) resolves the props; with
// "app" the window of an installed tovra in that core is drawn and its state reported.
#include "TovraNativeRuntime/components/common/registry.h"
#include "TovraNativeRuntime/core/hit_frames.h"
#include "TovraNativeRuntime/core/prop_resolver.h"
#include "TovraNativeRuntime/core/toast_store.h"
#include "TovraNativeRuntime/widgets/native_host_view.h"
#include "TovraNativeRuntime/widgets/node_census.h"
#include "TovraNativeRuntime/widgets/overlays.h"
#include "TovraNativeRuntime/widgets/test_views.h"
#include "TovraNativeRuntime/widgets_harness/app_host.h"
#include "TovraNativeRuntime/widgets_harness/chart_steps.h"
#include "TovraNativeRuntime/widgets_harness/component_steps.h"
#include "TovraNativeRuntime/widgets_harness/control_steps.h"
#include "TovraNativeRuntime/widgets_harness/display_steps.h"
#include "TovraNativeRuntime/widgets_harness/navigation_steps.h"
#include "core/tovra.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QThreadPool>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>

using namespace tovra::native;

namespace {

struct Fail : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Records every handler; in app mode it also runs each in the core. A toast is shown here,
// as the host's dispatcher does, since the core has no toast channel.
class HarnessDispatcher final : public ActionDispatcher {
public:
    void dispatch(const Value &handler, const EvalCtx &ctx) override {
        seen.push_back(handler);
        if (!app)
            return;
        for (const Value &step : handler.isList() ? handler.asList() : List{handler}) {
            const Value *action = step.find("action");
            if (action && action->isString() && action->asString() == "app.toast")
                ToastStore::shared().push(app->appId(), step.find("params") ? std::optional(*step.find("params"))
                                                                           : std::nullopt);
        }
        app->runHandler(handler, ctx);
    }
    List seen;
    AppHost *app = nullptr;
};

void settle(int turns = 5) {
    for (int i = 0; i < turns; ++i)
        QCoreApplication::processEvents();
}

void waitMs(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

using harness::waitFor;

std::string keyOf(const QWidget *w) { return nodeKey(w); }

std::string textOf(const QWidget *w) {
    if (auto *l = qobject_cast<const QLabel *>(w))
        return l->text().toStdString();
    if (auto *e = qobject_cast<const QLineEdit *>(w))
        return e->text().toStdString();
    if (auto *b = qobject_cast<const QAbstractButton *>(w))
        return b->text().toStdString();
    return w->property("tovraText").toString().toStdString();
}

// A key is a node's name or path; "text=<t>" names the first drawn entry showing t (for the
// nodes of a plugin's reply, which have no path); "<key>:<part>" a view's named part, whose
// name may hold colons itself ("tabs:tab:a"). Anywhere in the view's window: the overlays and
// the toolbar lie outside the view.
QWidget *find(NativeHostView &v, const std::string &key) {
    const bool byText = key.starts_with("text=");
    QWidget *window = v.window();
    for (QWidget *w : window->findChildren<QWidget *>())
        if (w->property("tovraType").isValid() &&
            (byText ? w->isVisibleTo(window) && textOf(w) == key.substr(5) : keyOf(w) == key))
            return w;
    for (size_t colon = key.find(':'); !byText && colon != std::string::npos; colon = key.find(':', colon + 1)) {
        if (colon == 0)
            continue;
        QWidget *owner = nullptr;
        try {
            owner = find(v, key.substr(0, colon));
        } catch (const Fail &) {
            continue;
        }
        if (QWidget *part = harness::findPart(owner, QString::fromStdString(key.substr(colon + 1))))
            return part;
    }
    throw Fail("no widget \"" + key + "\"");
}

std::string text(const Value &v, const char *what) {
    if (!v.isString())
        throw Fail(std::string(what) + " must be a string");
    return v.asString();
}

const List &list(const Value &v, const char *what, size_t n) {
    if (!v.isList() || (n && v.asList().size() != n))
        throw Fail(std::string(what) + " must be a list of " + std::to_string(n));
    return v.asList();
}

// What a script runs against: the view, its dispatcher and mirror log, and in app mode the
// hosted window. `out` collects the members a step adds to its own census.
struct Harness {
    std::string appId;
    std::unique_ptr<AppHost> app;
    // The window the view is drawn in, with its toolbar and title.
    harness::WindowFrame frame;
    std::shared_ptr<HarnessDispatcher> dispatcher = std::make_shared<HarnessDispatcher>();
    std::unique_ptr<NativeHostView> view;
    // Every data request, answered from the script's replies (or in app mode by the core).
    std::shared_ptr<harness::ScriptedData> requests;
    std::shared_ptr<DataController> data;
    List mirror;
    // The URLs links handed to the opener.
    List opened;
    Object out;

    // The view goes first, then the window's callbacks still running on the pool, then the
    // window they call.
    ~Harness() {
        view.reset();
        QThreadPool::globalInstance()->waitForDone();
        app.reset();
    }
};

// ---- steps: each takes the step's argument; the census follows after the loop settles ----

void stepSet(Harness &h, const Value &arg) {
    const List &pv = list(arg, "set", 2);
    h.view->scope()->set(text(pv[0], "path"), pv[1]);
}

void stepSetMany(Harness &h, const Value &arg) {
    for (const Value &pv : list(arg, "setMany", 0)) {
        const List &one = list(pv, "setMany entry", 2);
        h.view->scope()->set(text(one[0], "path"), one[1]);
    }
}

void stepSnapshot(Harness &h, const Value &arg) { h.view->scope()->applySnapshot(toJSON(arg)); }

void stepReload(Harness &h, const Value &arg) { h.view->setUiText(toJSON(arg)); }

// The member at a "/a/b" path, or null.
const Value *valueAt(const Value &root, std::string_view path) {
    const Value *at = &root;
    while (at && !path.empty()) {
        path.remove_prefix(1);
        size_t end = std::min(path.find('/'), path.size());
        at = at->find(path.substr(0, end));
        path.remove_prefix(end);
    }
    return at;
}

// A write made in the core by someone else than the window: it comes back through the
// window's sink, as a state notice and a fresh snapshot.
void stepCore(Harness &h, const Value &arg) {
    if (!h.app)
        throw Fail("\"core\" needs app mode");
    const List &pv = list(arg, "core", 2);
    std::string path = text(pv[0], "path");
    std::string value = toJSON(pv[1]);
    if (!h.app->writeCore(path, value))
        throw Fail("the core refused the write at " + path);
    // The notice and the snapshot it asks for arrive asynchronously.
    Value want = pv[1];
    auto landed = [&] {
        Value tree(h.view->scope()->stateTree());
        const Value *at = valueAt(tree, path);
        return at && *at == want;
    };
    if (!waitFor(landed, 10000))
        throw Fail("the core's write at " + path + " never reached the window");
}

void stepType(Harness &h, const Value &arg) {
    const List &kt = list(arg, "type", 2);
    QWidget *target = harness::editorOf(find(*h.view, text(kt[0], "key")));
    target->setFocus();
    for (QChar c : QString::fromStdString(text(kt[1], "text"))) {
        QTest::keyClicks(target, QString(c));
        settle();
    }
}

// A menu item is not drawn in place: its menu opens and the item is chosen in it.
void stepClick(Harness &h, const Value &arg) {
    QWidget *target = find(*h.view, text(arg, "click"));
    if (target->property("tovraType").toString() == "MenuItem")
        return harness::chooseMenuItem(target);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
}

void stepToast(Harness &, const Value &arg) {
    const List &ap = list(arg, "toast", 2);
    ToastStore::shared().push(text(ap[0], "appId"), ap[1]);
}

void stepFrame(Harness &h, const Value &arg) {
    settle();
    auto f = HitFrameStore::shared().frame(h.appId, text(arg, "frame"));
    h.out.append("frame", f ? Value(List{Value(f->x), Value(f->y), Value(f->w), Value(f->h)}) : Value());
}

void stepWait(Harness &, const Value &arg) { waitMs(arg.isNumber() ? int(arg.asDouble()) : 0); }

void stepPng(Harness &h, const Value &arg) {
    settle();
    if (!h.view->window()->grab().save(QString::fromStdString(text(arg, "png"))))
        throw Fail("cannot write " + text(arg, "png"));
}

// The component views' steps (component_steps.h).
void componentStep(Harness &h, const char *name, const Value &arg) {
    harness::StepContext ctx{*h.view, *h.data, [&h](const std::string &k) { return find(*h.view, k); }, {}};
    if (AppHost *app = h.app.get())
        ctx.bridge = [app](const std::string &action, const Value &params) {
            app->dataDispatcher()->dispatchRaw(action, params.isObject() ? std::optional(params.asObject())
                                                                         : std::nullopt);
        };
    harness::runComponentStep(ctx, name, arg);
}
void stepScroll(Harness &h, const Value &arg) {
    // Over a map the wheel zooms; elsewhere the scroll area moves.
    if (harness::runChartStep([&h](const std::string &k) { return find(*h.view, k); }, "scroll", arg))
        return harness::settleIdle();
    componentStep(h, "scroll", arg);
}
void stepResize(Harness &h, const Value &arg) { componentStep(h, "resize", arg); }
void stepInvalidate(Harness &h, const Value &arg) { componentStep(h, "invalidate", arg); }
void stepBridge(Harness &h, const Value &arg) { componentStep(h, "bridge", arg); }
// The controls' steps (control_steps.h).
void controlStep(Harness &h, const char *name, const Value &arg) {
    harness::runControlStep([&h](const std::string &k) { return find(*h.view, k); }, name, arg);
}
void stepKey(Harness &h, const Value &arg) { controlStep(h, "key", arg); }
void stepPick(Harness &h, const Value &arg) { controlStep(h, "pick", arg); }
void stepSetValue(Harness &h, const Value &arg) { controlStep(h, "setValue", arg); }
void stepLink(Harness &h, const Value &arg) {
    harness::runDisplayStep([&h](const std::string &k) { return find(*h.view, k); }, "link", arg);
}
void stepBack(Harness &h, const Value &arg) {
    harness::runNavigationStep([&h](const std::string &k) { return find(*h.view, k); }, "back", arg);
}

using StepFn = void (*)(Harness &, const Value &);
const std::map<std::string, StepFn, std::less<>> kSteps = {
    {"set", stepSet},       {"setMany", stepSetMany}, {"snapshot", stepSnapshot}, {"reload", stepReload},
    {"core", stepCore},     {"type", stepType},       {"click", stepClick},       {"toast", stepToast},
    {"frame", stepFrame},   {"wait", stepWait},       {"png", stepPng},
    {"scroll", stepScroll}, {"resize", stepResize},   {"invalidate", stepInvalidate}, {"bridge", stepBridge},
    {"link", stepLink},     {"key", stepKey},         {"pick", stepPick},         {"setValue", stepSetValue},
    {"back", stepBack},
};

// ---- the census: each part adds its members ----

void censusCounts(Harness &h, Object &out) {
    const ReconcileCensus &c = h.view->reconciler().census();
    out.append("passes", Value(int64_t(c.passes)));
    out.append("created", Value(int64_t(c.created)));
    out.append("destroyed", Value(int64_t(c.destroyed)));
    out.append("propWrites", Value(int64_t(c.propWrites)));
}

// The harness's own members of a drawn node's record; what the program's census reports of
// it (key, type, text, visibility, frame, icons) stays as the program reports it.
void harnessFields(const QWidget *node, Object &record) {
    auto *w = const_cast<QWidget *>(node);
    Object own;
    own.append("rendererId", Value(w->property("tovraRendererId").toString().toStdString()));
    own.append("class", Value(std::string(w->metaObject()->className())));
    harness::addEntryFields(w, own);
    harness::addDisplayFields(w, own);
    harness::addControlFields(w, own);
    harness::addChartFields(w, own);
    for (auto &[name, value] : own)
        if (!record.find(name))
            record.append(name, value);
}

void censusWidgets(Harness &h, Object &out) {
    NativeHostView &v = *h.view;
    QWidget *window = v.window();
    // The drawn nodes as the program's census reads them ("window.census"), with the harness's
    // members added, also alone as "nodes"; then the host's own parts (the confirm card's
    // buttons, the toasts) and the views' named parts, which the program's census does not list.
    List widgets = tovra::native::censusNodes(window, v, harnessFields);
    out.append("nodes", Value(widgets));
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->property("tovraType").isValid() || w->property("tovraRendererId").isValid() ||
            (w->objectName().startsWith("confirm:") && !w->isVisibleTo(window)))
            continue;
        Object o;
        o.append("key", Value(keyOf(w)));
        o.append("type", Value(w->property("tovraType").toString().toStdString()));
        o.append("class", Value(std::string(w->metaObject()->className())));
        o.append("frame", Value(harness::frameIn(v, w)));
        o.append("visible", Value(w->isVisibleTo(window)));
        o.append("text", Value(textOf(w)));
        harness::addEntryFields(w, o);
        widgets.push_back(Value(std::move(o)));
    }
    harness::appendPartEntries(v, keyOf, textOf, widgets);
    harness::appendControlParts(v, keyOf, widgets);
    out.append("widgets", Value(std::move(widgets)));
    // The view whose editor holds the focus.
    QWidget *f = QApplication::focusWidget();
    while (f && !f->property("tovraType").isValid() && f != &v)
        f = f->parentWidget();
    out.append("focus", f && f->property("tovraType").isValid() ? Value(keyOf(f)) : Value());
}

void censusExits(Harness &h, Object &out) {
    out.append("dispatched", Value(h.dispatcher->seen));
    out.append("mirror", Value(h.mirror));
    out.append("requests", Value(h.requests->requests()));
    out.append("opened", Value(h.opened));
}

void censusToasts(Harness &, Object &out) {
    List toasts;
    for (const auto &e : ToastStore::shared().toasts()) {
        Object o;
        o.append("id", Value(e.id));
        o.append("appId", Value(e.appId));
        o.append("title", Value(e.title));
        o.append("position", Value(e.position));
        toasts.push_back(Value(std::move(o)));
    }
    out.append("toasts", Value(std::move(toasts)));
}

// The window's state as the core holds it, once every queued write has landed.
void censusCore(Harness &h, Object &out) {
    if (!h.app)
        return;
    h.app->drain();
    auto snap = h.app->stateSnapshot();
    auto v = snap ? parseJSON(*snap) : std::nullopt;
    out.append("core", v ? *v : Value());
}

void censusChrome(Harness &h, Object &out) { h.frame.census(keyOf, out); }

using CensusFn = void (*)(Harness &, Object &);
const CensusFn kCensus[] = {censusCounts, censusWidgets, censusChrome, censusExits, censusToasts, censusCore};

Value census(Harness &h) {
    Object out;
    for (CensusFn part : kCensus)
        part(h, out);
    for (auto &[name, v] : h.out)
        out.append(name, v);
    h.out = {};
    return Value(std::move(out));
}

// app mode: a package directory is installed first; `true` hosts the installed `appId`.
void openApp(Harness &h, void *core, const Value &app) {
    if (!core)
        throw Fail("app mode needs a core, and none opened on the data directory (is another one using it?)");
    if (app.isString()) {
        InstalledApp installed = installPackageDirectory(core, app.asString());
        if (!installed.error.empty())
            throw Fail(installed.error);
        h.appId = installed.appId;
    } else if (!app.isBool() || !app.asBool()) {
        throw Fail("app must be a package directory or true");
    }
    h.app = std::make_unique<AppHost>(core, h.appId);
    if (h.app->windowId() == 0)
        throw Fail("no window of \"" + h.appId + "\"");
    h.dispatcher->app = h.app.get();
}

int run(const Object &script, void *core) {
    auto member = [&](const char *name) { return script.find(name); };
    Harness h;
    h.appId = member("appId") ? text(*member("appId"), "appId") : "test";
    std::optional<std::string> ui;
    if (const Value *u = member("ui"))
        ui = toJSON(*u);
    if (const Value *app = member("app"))
        openApp(h, core, *app);
    // Overlay transitions only when asked for: each step's census then shows final states.
    const Value *animate = member("animate");
    setOverlayAnimations(animate && animate->isBool() && animate->asBool());

    NativeHostView::UiSource uiSource;
    NativeHostView::ScopeBootstrap bootstrap;
    NativeHostView::StateSnapshot snapshot;
    h.requests = std::make_shared<harness::ScriptedData>(member("replies"), h.app ? h.app->dataDispatcher() : nullptr);
    h.data = std::make_shared<DataController>(h.requests);
    if (AppHost *app = h.app.get()) {
        if (!ui)
            uiSource = [app] { return app->fetchUi(); };
        bootstrap = [app](std::shared_ptr<ScopeRegistry> scope) { app->bootstrap(scope); };
        snapshot = [app] { return app->stateSnapshot(); };
    }
    h.view = std::make_unique<NativeHostView>(h.appId, h.appId, ui, uiSource, h.dispatcher, h.data, bootstrap, snapshot,
                                              h.frame.window());
    h.frame.setContent(h.view.get());
    h.view->setChrome(h.frame.chrome());
    h.view->setURLOpener([&h](const std::string &url) { h.opened.push_back(Value(url)); });
    // The log of mirrored writes; in app mode the host's mirror replaces the view's once the
    // bootstrap is done, and is wrapped then.
    auto record = [&h](const std::string &path, const std::string &json) {
        auto v = parseJSON(json);
        h.mirror.push_back(Value(List{Value(path), v ? *v : Value()}));
    };
    if (!h.app)
        h.view->scope()->stateMirror = record;

    int w = 480, ht = 640;
    if (const Value *s = member("size")) {
        const List &wh = list(*s, "size", 2);
        w = int(wh[0].isNumber() ? wh[0].asDouble() : 480);
        ht = int(wh[1].isNumber() ? wh[1].asDouble() : 640);
    }
    h.frame.window()->resize(w, ht);
    if (const Value *st = member("state"))
        h.view->scope()->applySnapshot(toJSON(*st));
    h.frame.window()->show();
    settle();
    if (h.app) {
        // Steps start once the window is bootstrapped and drawn, as a user would see it.
        auto &scope = *h.view->scope();
        if (!waitFor([&] { return bool(scope.stateMirror) && h.view->root(); }, 20000))
            throw Fail("the window of \"" + h.appId + "\" was never bootstrapped and drawn");
        scope.stateMirror = [&h, record, host = scope.stateMirror](const std::string &path, const std::string &json) {
            record(path, json);
            host(path, json);
        };
        if (const Value *st = member("state"))
            h.view->scope()->applySnapshot(toJSON(*st));
        settle();
    }

    List out;
    const Value *steps = member("steps");
    for (const Value &step : steps && steps->isList() ? steps->asList() : List{}) {
        if (!step.isObject() || step.asObject().size() != 1)
            throw Fail("a step must be an object of one member");
        const auto &[name, arg] = *step.asObject().begin();
        auto fn = kSteps.find(name);
        if (fn == kSteps.end())
            throw Fail("unknown step \"" + name + "\"");
        fn->second(h, arg);
        settle();
        out.push_back(census(h));
    }
    Object result;
    result.append("steps", Value(std::move(out)));
    std::cout << toJSON(Value(std::move(result))) << "\n";
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::cerr << "usage: tovra-native-harness SCRIPT.json\n";
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    auto script = parseJSON(buf.str());
    if (!in || !script || !script->isObject()) {
        std::cerr << "tovra-native-harness: the script is no JSON object\n";
        return 2;
    }
    std::string dir;
    if (const char *d = getenv("TOVRA_DATA_DIR"); d && *d) {
        dir = d;
    } else {
        char tmpl[] = "/tmp/tovra-native-harness-XXXXXX";
        if (!mkdtemp(tmpl))
            return 1;
        dir = tmpl;
    }
    void *core = tovra_open(dir.c_str());
    EvaluatorHandleAccess::install(core);
    registerTestViews();
    registerComponentViews();
    int rc = 1;
    try {
        rc = run(script->asObject(), core);
    } catch (const std::exception &e) {
        // A failed step (Fail) or a malformed argument the steps' own modules refused.
        std::cerr << "tovra-native-harness: " << e.what() << "\n";
    }
    EvaluatorHandleAccess::install(nullptr);
    if (core)
        tovra_close(core);
    if (!getenv("TOVRA_DATA_DIR"))
        std::filesystem::remove_all(dir);
    return rc;
}
