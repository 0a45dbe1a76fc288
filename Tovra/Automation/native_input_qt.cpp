#include "Tovra/Automation/native_input_qt.h"

#include "Tovra/Automation/automation_input.h"
#include "Tovra/Automation/object_reach_qt.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QWidget>

namespace tovra::host {

namespace {

QWidget *find(QWidget *w, const QString &id, int depth) {
    if (depth > 80)
        return nullptr;
    for (QObject *o : w->children()) {
        auto *c = qobject_cast<QWidget *>(o);
        if (c == nullptr)
            continue;
        if (c->objectName() == id)
            return c;
        if (QWidget *hit = find(c, id, depth + 1))
            return hit;
    }
    return nullptr;
}

void collectScrollAreas(QWidget *w, std::vector<QAbstractScrollArea *> &out) {
    if (auto *a = qobject_cast<QAbstractScrollArea *>(w))
        out.push_back(a);
    for (QObject *o : w->children())
        if (auto *c = qobject_cast<QWidget *>(o))
            collectScrollAreas(c, out);
}

} // namespace

QWidget *findAutomationWidget(QWidget *window, const std::string &id) {
    if (window == nullptr || id.empty())
        return nullptr;
    return find(window, QString::fromStdString(id), 0);
}

bool nativeTapIn(QWidget *window, const std::string &path) { return reachTap(window, path, testReachEnabled()); }

bool nativeFillIn(QWidget *window, const std::string &path, const std::string &value) {
    return reachFill(window, path, value, testReachEnabled());
}

bool nativeScrollIn(QWidget *window, const std::string &mode, double dy, std::optional<double> frameMidY) {
    if (window == nullptr)
        return false;
    std::vector<QAbstractScrollArea *> areas;
    collectScrollAreas(window, areas);
    if (areas.empty())
        return false;
    QAbstractScrollArea *chosen = nullptr;
    int best = -1;
    for (QAbstractScrollArea *a : areas) {
        int vh = a->viewport()->height();
        if (a->verticalScrollBar()->maximum() > 1 && vh > best) {
            chosen = a;
            best = vh;
        }
    }
    if (chosen == nullptr)
        chosen = areas.front();
    QScrollBar *bar = chosen->verticalScrollBar();
    double vh = chosen->viewport()->height();
    // Qt's content grows downwards: the flipped case.
    ScrollGeometry g{vh, vh + bar->maximum() - bar->minimum(), true, double(bar->value() - bar->minimum())};
    auto y = nativeScrollOffset(g, mode, dy, frameMidY);
    if (!y)
        return false;
    bar->setValue(bar->minimum() + int(*y));
    return true;
}

} // namespace tovra::host
