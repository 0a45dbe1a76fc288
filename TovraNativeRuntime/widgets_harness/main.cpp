// tovra-native-harness: draws a UI offscreen and runs a JSON script of steps against it,
// printing {"steps":[...]}: after each step a census of the reconciler and of the widgets.
// The core opened on TOVRA_DATA_DIR (a fresh directory without it) resolves the props.
#include "TovraNativeRuntime/components/common/registry.h"
#include "TovraNativeRuntime/core/hit_frames.h"
#include "TovraNativeRuntime/core/prop_resolver.h"
#include "TovraNativeRuntime/core/toast_store.h"
#include "TovraNativeRuntime/widgets/native_host_view.h"
#include "TovraNativeRuntime/widgets/test_views.h"
#include "TovraNativeRuntime/widgets_harness/component_steps.h"
#include "TovraNativeRuntime/widgets_harness/control_steps.h"
#include "core/tovra.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

using namespace tovra::native;

namespace {

struct Fail : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class RecordingDispatcher final : public ActionDispatcher {
public:
    void dispatch(const Value &handler, const EvalCtx &) override { seen.push_back(handler); }
    List seen;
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

std::string keyOf(const QWidget *w) {
    if (!w->objectName().isEmpty())
        return w->objectName().toStdString();
    return w->property("tovraAxPath").toString().toStdString();
}

QWidget *find(NativeHostView &v, const std::string &key) {
    for (QWidget *w : v.findChildren<QWidget *>())
        if (w->property("tovraType").isValid() && keyOf(w) == key)
            return w;
    throw Fail("no widget \"" + key + "\"");
}

std::string textOf(const QWidget *w) {
    if (auto *l = qobject_cast<const QLabel *>(w))
        return l->text().toStdString();
    if (auto *e = qobject_cast<const QLineEdit *>(w))
        return e->text().toStdString();
    if (auto *b = qobject_cast<const QAbstractButton *>(w))
        return b->text().toStdString();
    return "";
}

Value toastsJSON() {
    List out;
    for (const auto &e : ToastStore::shared().toasts()) {
        Object o;
        o.append("id", Value(e.id));
        o.append("appId", Value(e.appId));
        o.append("title", Value(e.title));
        o.append("position", Value(e.position));
        out.push_back(Value(std::move(o)));
    }
    return Value(std::move(out));
}

Value census(NativeHostView &v, const RecordingDispatcher &d, const List &mirror, const std::optional<Value> &frame,
             const harness::ScriptedData &data) {
    const ReconcileCensus &c = v.reconciler().census();
    Object out;
    out.append("passes", Value(int64_t(c.passes)));
    out.append("created", Value(int64_t(c.created)));
    out.append("destroyed", Value(int64_t(c.destroyed)));
    out.append("propWrites", Value(int64_t(c.propWrites)));
    List widgets;
    for (QWidget *w : v.findChildren<QWidget *>()) {
        if (!w->property("tovraType").isValid() || w->objectName().startsWith("confirm:") && !w->isVisibleTo(&v))
            continue;
        Object o;
        o.append("key", Value(keyOf(w)));
        o.append("type", Value(w->property("tovraType").toString().toStdString()));
        o.append("rendererId", Value(w->property("tovraRendererId").toString().toStdString()));
        o.append("class", Value(std::string(w->metaObject()->className())));
        QPoint p = w->mapTo(&v, QPoint(0, 0));
        o.append("frame", Value(List{Value(p.x()), Value(p.y()), Value(w->width()), Value(w->height())}));
        o.append("visible", Value(w->isVisibleTo(&v)));
        o.append("text", Value(textOf(w)));
        harness::addEntryFields(w, o);
        harness::addControlFields(w, o);
        widgets.push_back(Value(std::move(o)));
    }
    harness::appendPartEntries(v, keyOf, widgets);
    harness::appendControlParts(v, keyOf, widgets);
    out.append("widgets", Value(std::move(widgets)));
    // The view whose editor holds the focus.
    QWidget *f = QApplication::focusWidget();
    while (f && !f->property("tovraType").isValid() && f != &v)
        f = f->parentWidget();
    out.append("focus", f && f->property("tovraType").isValid() ? Value(keyOf(f)) : Value());
    out.append("dispatched", Value(d.seen));
    out.append("mirror", Value(mirror));
    out.append("toasts", toastsJSON());
    out.append("requests", Value(data.requests()));
    if (frame)
        out.append("frame", *frame);
    return Value(std::move(out));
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

int run(const Object &script) {
    auto member = [&](const char *name) { return script.find(name); };
    std::string appId = member("appId") ? text(*member("appId"), "appId") : "test";
    std::string ui;
    if (const Value *u = member("ui"))
        ui = toJSON(*u);
    if (member("app"))
        throw Fail("app mode is not supported by this harness yet");
    auto dispatcher = std::make_shared<RecordingDispatcher>();
    auto scripted = std::make_shared<harness::ScriptedData>(member("replies"));
    auto data = std::make_shared<DataController>(scripted);
    NativeHostView view(appId, appId, ui, nullptr, dispatcher, data, nullptr, nullptr);
    List mirror;
    view.scope()->stateMirror = [&](const std::string &path, const std::string &json) {
        auto v = parseJSON(json);
        mirror.push_back(Value(List{Value(path), v ? *v : Value()}));
    };
    int w = 480, h = 640;
    if (const Value *s = member("size")) {
        const List &wh = list(*s, "size", 2);
        w = int(wh[0].isNumber() ? wh[0].asDouble() : 480);
        h = int(wh[1].isNumber() ? wh[1].asDouble() : 640);
    }
    view.resize(w, h);
    if (const Value *st = member("state"))
        view.scope()->applySnapshot(toJSON(*st));
    view.show();
    settle();

    List out;
    const Value *steps = member("steps");
    for (const Value &step : steps && steps->isList() ? steps->asList() : List{}) {
        if (!step.isObject() || step.asObject().size() != 1)
            throw Fail("a step must be an object of one member");
        const auto &[name, arg] = *step.asObject().begin();
        std::optional<Value> frame;
        if (name == "set") {
            const List &pv = list(arg, "set", 2);
            view.scope()->set(text(pv[0], "path"), pv[1]);
        } else if (name == "setMany") {
            for (const Value &pv : list(arg, "setMany", 0)) {
                const List &one = list(pv, "setMany entry", 2);
                view.scope()->set(text(one[0], "path"), one[1]);
            }
        } else if (name == "snapshot") {
            view.scope()->applySnapshot(toJSON(arg));
        } else if (name == "reload") {
            view.setUiText(toJSON(arg));
        } else if (name == "type") {
            const List &kt = list(arg, "type", 2);
            QWidget *target = harness::editorOf(find(view, text(kt[0], "key")));
            target->setFocus();
            for (QChar c : QString::fromStdString(text(kt[1], "text"))) {
                QTest::keyClicks(target, QString(c));
                settle();
            }
        } else if (name == "click") {
            QWidget *target = find(view, text(arg, "click"));
            QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        } else if (name == "toast") {
            const List &ap = list(arg, "toast", 2);
            ToastStore::shared().push(text(ap[0], "appId"), ap[1]);
        } else if (name == "frame") {
            settle();
            auto f = HitFrameStore::shared().frame(appId, text(arg, "frame"));
            frame = f ? Value(List{Value(f->x), Value(f->y), Value(f->w), Value(f->h)}) : Value();
        } else if (name == "wait") {
            waitMs(arg.isNumber() ? int(arg.asDouble()) : 0);
        } else if (name == "png") {
            settle();
            if (!view.grab().save(QString::fromStdString(text(arg, "png"))))
                throw Fail("cannot write " + text(arg, "png"));
        } else if (!harness::runComponentStep({view, *data, [&](const std::string &k) { return find(view, k); }, {}},
                                              name, arg) &&
                   !harness::runControlStep([&](const std::string &k) { return find(view, k); }, name, arg)) {
            throw Fail("unknown step \"" + name + "\"");
        }
        settle();
        out.push_back(census(view, *dispatcher, mirror, frame, *scripted));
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
        rc = run(script->asObject());
    } catch (const std::runtime_error &e) {
        std::cerr << "tovra-native-harness: " << e.what() << "\n";
    }
    EvaluatorHandleAccess::install(nullptr);
    if (core)
        tovra_close(core);
    if (!getenv("TOVRA_DATA_DIR"))
        std::filesystem::remove_all(dir);
    return rc;
}
