#include "TovraNativeRuntime/widgets_harness/chart_steps.h"

#include "TovraNativeRuntime/components/charts/chart_canvas.h"

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>

#include <stdexcept>

namespace tovra::native::harness {

namespace {

// The canvas a chart view draws on: the view's widget or one of its children.
template <class C> C *canvasIn(QWidget *w) {
    if (!w)
        return nullptr;
    if (auto *c = dynamic_cast<C *>(w))
        return c;
    for (QWidget *child : w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (auto *c = dynamic_cast<C *>(child))
            return c;
    return nullptr;
}

} // namespace

bool runChartStep(const std::function<QWidget *(const std::string &)> &find, const std::string &name,
                  const Value &arg) {
    if (name != "scroll" || !arg.isList() || arg.asList().size() != 2 || !arg.asList()[0].isString())
        return false;
    MapCanvas *map = canvasIn<MapCanvas>(find(arg.asList()[0].asString()));
    if (!map)
        return false;
    const Value &dy = arg.asList()[1];
    if (!dy.isNumber() || dy.asDouble() < -1e6 || dy.asDouble() > 1e6)
        throw std::runtime_error("scroll dy must be a number");
    const QPointF at(map->width() / 2.0, map->height() / 2.0);
    QWheelEvent wheel(at, map->mapToGlobal(at), QPoint(), QPoint(0, int(dy.asDouble())), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(map, &wheel);
    return true;
}

void addChartFields(QWidget *w, Object &entry) {
    if (!w->property("tovraType").isValid())
        return;
    const QString type = w->property("tovraType").toString();
    if (type == "Chart") {
        if (ChartCanvas *c = canvasIn<ChartCanvas>(w); c && c->isVisible()) {
            Object chart = c->census().asObject();
            const Value labels = c->labelCensus();
            for (const auto &[name, v] : labels.asObject())
                chart.append(name, v);
            entry.set("chart", Value(std::move(chart)));
        }
    } else if (type == "Sparkline") {
        if (SparklineLine *s = canvasIn<SparklineLine>(w)) {
            List pts;
            for (const charts::PathPoint &p : s->path())
                pts.push_back(Value(List{Value(p.x), Value(p.y)}));
            entry.set("points", Value(std::move(pts)));
        }
    } else if (type == "Map") {
        if (MapCanvas *m = canvasIn<MapCanvas>(w); m && m->isVisible())
            entry.set("map", m->census());
    }
}

} // namespace tovra::native::harness
