#include "TovraNativeRuntime/widgets_harness/component_steps.h"

#include "TovraNativeRuntime/core/data_controller.h"
#include "TovraNativeRuntime/widgets/native_host_view.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextDocumentFragment>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace tovra::native::harness {

ScriptedData::ScriptedData(const Value *replies, std::shared_ptr<DataDispatcher> inner) : inner_(std::move(inner)) {
    if (replies && replies->isObject())
        replies_ = replies->asObject();
}

List ScriptedData::requests() const {
    std::lock_guard lock(mu_);
    return requests_;
}

std::optional<std::string> ScriptedData::dispatchRaw(std::string_view action, const std::optional<Object> &params) {
    std::unique_lock lock(mu_);
    Object rec;
    rec.append("action", Value(action));
    rec.append("params", params ? Value(*params) : Value());
    requests_.push_back(Value(std::move(rec)));
    if (inner_) {
        lock.unlock();
        return inner_->dispatchRaw(action, params);
    }
    std::string key(action);
    const Value *collection = params ? params->find("collection") : nullptr;
    std::string withCollection = collection && collection->isString() ? key + " " + collection->asString() : "";
    const Value *list = withCollection.empty() ? nullptr : replies_.find(withCollection);
    if (list)
        key = withCollection;
    else
        list = replies_.find(key);
    if (!list || !list->isList())
        return std::nullopt;
    size_t &i = next_[key];
    if (i >= list->asList().size())
        return std::nullopt;
    Value reply = list->asList()[i++];
    lock.unlock();
    // A slow plugin: the answer comes after its delay (at most a minute), on this thread.
    if (const Value *after = reply.find("afterMs"); after && after->isNumber() && reply.find("reply")) {
        const double ms = std::clamp(after->asDouble(), 0.0, 60000.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(int64_t(ms)));
        reply = Value(*reply.find("reply"));
    }
    if (reply.isNull())
        return std::nullopt;
    return toJSON(reply);
}

void settleIdle() {
    // Lazy lists build on zero timers after each layout; a few quiet turns in a row end it.
    QElapsedTimer t;
    t.start();
    int quiet = 0;
    while (quiet < 3 && t.elapsed() < 5000) {
        QCoreApplication::sendPostedEvents();
        bool busy = QCoreApplication::eventDispatcher() &&
                    QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents);
        quiet = busy ? 0 : quiet + 1;
    }
}

bool waitFor(const std::function<bool()> &cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

namespace {

const List &pair(const Value &v, const char *what) {
    if (!v.isList() || v.asList().size() != 2)
        throw std::runtime_error(std::string(what) + " must be a list of 2");
    return v.asList();
}

int number(const Value &v, const char *what) {
    if (!v.isNumber() || v.asDouble() < -1e6 || v.asDouble() > 1e6)
        throw std::runtime_error(std::string(what) + " must be a number");
    return int(v.asDouble());
}

QAbstractScrollArea *scrollAreaOf(QWidget *w) {
    for (QWidget *p = w; p; p = p->parentWidget())
        if (auto *a = qobject_cast<QAbstractScrollArea *>(p))
            return a;
    return nullptr;
}

} // namespace

bool runComponentStep(const StepContext &ctx, const std::string &name, const Value &arg) {
    if (name == "scroll") {
        const List &kd = pair(arg, "scroll");
        if (!kd[0].isString())
            throw std::runtime_error("scroll key must be a string");
        int dy = number(kd[1], "scroll dy");
        if (QAbstractScrollArea *area = scrollAreaOf(ctx.find(kd[0].asString()))) {
            QScrollBar *bar = area->verticalScrollBar();
            bar->setValue(bar->value() + dy);
        }
        settleIdle();
        return true;
    }
    if (name == "resize") {
        const List &wh = pair(arg, "resize");
        ctx.view.window()->resize(number(wh[0], "width"), number(wh[1], "height"));
        settleIdle();
        return true;
    }
    if (name == "invalidate") {
        ctx.data.noticeInvalidated(arg);
        settleIdle();
        return true;
    }
    if (name == "bridge") {
        const List &ap = pair(arg, "bridge");
        if (!ctx.bridge)
            throw std::runtime_error("bridge needs app mode");
        if (!ap[0].isString())
            throw std::runtime_error("bridge action must be a string");
        ctx.bridge(ap[0].asString(), ap[1]);
        settleIdle();
        return true;
    }
    return false;
}

namespace {

QWidget *textWidget(QWidget *w) {
    QVariant v = w->property("tovraTextWidget");
    if (v.isValid())
        if (auto *t = qobject_cast<QWidget *>(v.value<QObject *>()))
            return t;
    return w;
}

bool drawsText(const QWidget *w) {
    return qobject_cast<const QLabel *>(w) || qobject_cast<const QAbstractButton *>(w) ||
           qobject_cast<const QLineEdit *>(w);
}

} // namespace

void addEntryFields(QWidget *w, Object &entry) {
    entry.set("enabled", Value(w->isEnabled()));
    QWidget *tw = textWidget(w);
    bool hasOwn = w->property("tovraText").isValid();
    if (hasOwn)
        entry.set("text", Value(w->property("tovraText").toString().toStdString()));
    if (hasOwn || drawsText(tw)) {
        QFont f = tw->font();
        entry.set("font", Value(List{Value(f.pixelSize()), Value(int(f.weight())), Value(f.family().toStdString())}));
    }
    QVariant fg = tw->property("tovraFg");
    if (!fg.isValid())
        fg = w->property("tovraFg");
    if (fg.isValid())
        entry.set("fg", Value(fg.toString().toStdString()));
    else if (hasOwn || drawsText(tw))
        entry.set("fg", Value(tw->palette().color(tw->foregroundRole()).name().toStdString()));
    if (QVariant icon = w->property("tovraIcon"); icon.isValid())
        entry.set("icon", Value(icon.toString().toStdString()));
    // The tooltip's text as it shows (a rich one without its markup).
    if (QString tip = w->toolTip(); !tip.isEmpty())
        entry.set("tooltip", Value((Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip)
                                       .toStdString()));
    if (QVariant d = w->property("tovraDetents"); d.isValid()) {
        List detents;
        for (const QString &one : d.toString().split(',', Qt::SkipEmptyParts))
            detents.push_back(Value(one.toStdString()));
        entry.set("detents", Value(std::move(detents)));
    }
    if (QVariant a = w->property("tovraArrow"); a.isValid())
        entry.set("arrow", Value(a.toString().toStdString()));
}

QWidget *partOwner(QWidget *w) {
    for (QWidget *p = w; p; p = p->parentWidget()) {
        if (p != w && p->property("tovraType").isValid())
            return p;
        if (auto *o = qobject_cast<QWidget *>(p->property("tovraPartOf").value<QObject *>()))
            return o;
    }
    return nullptr;
}

QWidget *findPart(QWidget *owner, const QString &part) {
    if (part.isEmpty())
        return nullptr;
    for (QWidget *w : owner->window()->findChildren<QWidget *>())
        if (QVariant p = w->property("tovraPart"); p.isValid() && p.toString() == part && partOwner(w) == owner)
            return w;
    return nullptr;
}

List frameIn(const QWidget &view, const QWidget *w) {
    QPoint p = w->mapTo(w->window(), QPoint(0, 0)) - view.mapTo(view.window(), QPoint(0, 0));
    return List{Value(p.x()), Value(p.y()), Value(w->width()), Value(w->height())};
}

void appendPartEntries(NativeHostView &view, const std::function<std::string(const QWidget *)> &keyOf,
                       const std::function<std::string(const QWidget *)> &textOf, List &widgets) {
    QWidget *window = view.window();
    for (QWidget *w : window->findChildren<QWidget *>()) {
        QVariant part = w->property("tovraPart");
        if (!part.isValid())
            continue;
        QWidget *owner = partOwner(w);
        if (!owner)
            continue;
        Object o;
        o.append("key", Value(keyOf(owner) + ":" + part.toString().toStdString()));
        o.append("frame", Value(frameIn(view, w)));
        o.append("visible", Value(w->isVisibleTo(window)));
        o.append("text", Value(textOf(w)));
        addEntryFields(w, o);
        widgets.push_back(Value(std::move(o)));
    }
}

} // namespace tovra::native::harness
