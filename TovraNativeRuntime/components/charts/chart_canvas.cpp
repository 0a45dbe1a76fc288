#include "TovraNativeRuntime/components/charts/chart_canvas.h"

#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/display/display_support.h"
#include "TovraNativeRuntime/core/theme.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <map>

namespace tovra::native {

namespace {

Value pair(double a, double b) {
    return Value(List{Value(a), Value(b)});
}

// The ticks of [lo, hi] at multiples of step; none when they would be too many to draw.
std::vector<double> ticks(double lo, double hi, double step) {
    std::vector<double> out;
    const double first = std::ceil(lo / step - 1e-9), last = std::floor(hi / step + 1e-9);
    if (!std::isfinite(first) || !std::isfinite(last) || last - first > 100)
        return out;
    for (double k = first; k <= last; ++k)
        out.push_back(k * step);
    return out;
}

// About five round steps over [lo, hi].
double tickStep(double lo, double hi) {
    const double span = hi - lo;
    if (!(span > 0) || !std::isfinite(span))
        return 1;
    const double raw = span / 5, mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / mag;
    return (f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10) * mag;
}

bool finitePoint(const std::pair<double, double> &p) {
    return std::isfinite(p.first) && std::isfinite(p.second);
}

} // namespace

QColor chartColor(std::string_view word) {
    static const std::map<std::string_view, const char *> system = {
        {"blue", "systemBlue"}, {"orange", "systemOrange"}, {"green", "systemGreen"},
        {"red", "systemRed"},   {"yellow", "systemYellow"},
    };
    if (word == "cyan")
        return QColor(50, 173, 230);
    if (auto it = system.find(word); it != system.end())
        if (auto c = systemColorByName(it->second))
            return toQColor(*c);
    return tokenColor(word == "secondary" ? "fg-muted" : "accent");
}

// ---- ChartCanvas ----

ChartCanvas::ChartCanvas(QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ChartCanvas::setChart(std::string kind, std::vector<ChartSeries> series, std::string yUnit, bool dateAxis) {
    // Every pass hands the chart again; only a change repaints.
    if (kind == kind_ && yUnit == yUnit_ && series == series_ && dateAxis == dateAxis_)
        return;
    kind_ = std::move(kind);
    series_ = std::move(series);
    yUnit_ = std::move(yUnit);
    dateAxis_ = dateAxis;
    update();
}

Value ChartCanvas::census() const {
    List series;
    for (const ChartSeries &s : series_) {
        List pts;
        pts.reserve(s.points.size());
        for (const auto &p : s.points)
            pts.push_back(pair(p.first, p.second));
        Object o;
        o.append("label", Value(s.label));
        o.append("color", Value(s.color));
        o.append("points", Value(std::move(pts)));
        series.push_back(Value(std::move(o)));
    }
    Object out;
    out.append("kind", Value(kind_));
    out.append("series", Value(std::move(series)));
    return Value(std::move(out));
}

Value ChartCanvas::labelCensus() const {
    Object out;
    const Layout l = layOut();
    auto box = [](const QString &text, const QRectF &r) {
        return Value(List{Value(text.toStdString()), Value(r.x()), Value(r.y()), Value(r.width()), Value(r.height())});
    };
    List labels, legend;
    for (const Layout::Label &x : l.xLabels)
        labels.push_back(box(x.text, x.rect));
    for (const Layout::Key &k : l.legend)
        legend.push_back(box(k.label, k.swatch.united(k.text)));
    out.append("xLabels", Value(std::move(labels)));
    out.append("legend", Value(std::move(legend)));
    return Value(std::move(out));
}

namespace {

// Ticks at the instants of days `step` days apart from the day of lo, within [lo, hi].
std::vector<double> dayTicks(double lo, double hi, qint64 step) {
    std::vector<double> out;
    if (!(lo >= -1e13 && hi <= 1e13))
        return out;
    const QDate first = QDateTime::fromSecsSinceEpoch(qint64(std::ceil(lo))).date();
    for (qint64 k = 0; out.size() <= 100; ++k) {
        const double at = double(QDateTime(first.addDays(k * step), QTime(0, 0)).toSecsSinceEpoch());
        if (at > hi + 1e-6)
            break;
        if (at >= lo - 1e-6)
            out.push_back(at);
    }
    return out;
}

QString xText(double v, bool date) {
    return date ? QDateTime::fromSecsSinceEpoch(qint64(std::llround(v))).date().toString(Qt::ISODate)
                : QString::number(v, 'g', 10);
}

} // namespace

ChartCanvas::Layout ChartCanvas::layOut() const {
    Layout l;
    const bool spark = kind_ == "sparkline";
    const bool stacked = kind_ == "stackedBar" || kind_ == "stackedArea";
    const bool bars = kind_ == "bar" || kind_ == "stackedBar" || kind_ == "groupedBar";
    const QFontMetricsF fm(font());

    // The values on each axis; stacks add up per x.
    double xLo = INFINITY, xHi = -INFINITY, yLo = INFINITY, yHi = -INFINITY;
    std::map<double, std::pair<double, double>> stacks; // x → (negative sum, positive sum)
    std::vector<double> &xs = l.xs;
    for (const ChartSeries &s : series_)
        for (const auto &pt : s.points) {
            if (!finitePoint(pt))
                continue;
            xLo = std::min(xLo, pt.first);
            xHi = std::max(xHi, pt.first);
            xs.push_back(pt.first);
            if (stacked) {
                auto &st = stacks[pt.first];
                (pt.second < 0 ? st.first : st.second) += pt.second;
            } else {
                yLo = std::min(yLo, pt.second);
                yHi = std::max(yHi, pt.second);
            }
        }
    for (const auto &[x, st] : stacks) {
        yLo = std::min(yLo, st.first);
        yHi = std::max(yHi, st.second);
    }
    if (xs.empty())
        return l;
    // The value axis starts at zero, as readers of bars and lines expect.
    yLo = std::min(yLo, 0.0);
    yHi = std::max(yHi, 0.0);
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    // Bars need room for half a bar past the outer ones.
    double gap = xs.size() > 1 ? INFINITY : 1;
    for (size_t i = 1; i < xs.size(); ++i)
        gap = std::min(gap, xs[i] - xs[i - 1]);
    if (bars) {
        xLo -= gap / 2;
        xHi += gap / 2;
    }
    // A single value gets room around it, scaled so that huge values still move.
    auto widen = [](double &lo, double &hi) {
        if (hi > lo)
            return;
        const double d = std::max(1.0, std::fabs(lo) * 0.01);
        lo -= d;
        hi += d;
    };
    widen(xLo, xHi);
    widen(yLo, yHi);
    // Values near the ends of the double range have no drawable span.
    if (!std::isfinite(xHi - xLo) || !std::isfinite(yHi - yLo))
        return l;
    const double yStep = tickStep(yLo, yHi);
    if (!spark) {
        yLo = std::floor(yLo / yStep) * yStep;
        yHi = std::ceil(yHi / yStep) * yStep;
    }
    const bool date = dateAxis_ && !spark;

    QRectF plot = rect();
    if (!spark) {
        double widest = 0;
        for (double v : ticks(yLo, yHi, yStep))
            widest = std::max(widest, fm.horizontalAdvance(QString::number(v, 'g', 6)));
        // Several series name their colours in a legend under the x labels, wrapped to the width.
        const double line = fm.height() + 4;
        double lx = 0, rows = 0;
        if (series_.size() > 1) {
            rows = 1;
            for (const ChartSeries &s : series_) {
                const QString label = qs(s.label);
                const double w = 10 + 4 + fm.horizontalAdvance(label);
                if (lx > 0 && lx + w > width()) {
                    lx = 0;
                    ++rows;
                }
                l.legend.push_back({label, chartColor(s.color), QRectF(lx, rows - 1, 10, 10), QRectF()});
                lx += w + 12;
            }
        }
        const double left = widest + 10 + (yUnit_.empty() ? 0 : fm.height());
        const double right = fm.horizontalAdvance(xText(xHi, date)) / 2 + 4, top = fm.height() / 2 + 2;
        plot = QRectF(left, top, width() - left - right, height() - top - fm.height() - 8 - rows * line);
        const double legendTop = plot.bottom() + 4 + fm.height() + 6;
        for (Layout::Key &k : l.legend) {
            const double row = k.swatch.y(), x = plot.left() + k.swatch.x();
            const double y = legendTop + row * line;
            k.swatch = QRectF(x, y + (fm.height() - 10) / 2, 10, 10);
            k.text = QRectF(x + 14, y, fm.horizontalAdvance(k.label) + 1, fm.height());
        }
    }
    if (plot.width() <= 1 || plot.height() <= 1)
        return l;
    l.ok = true;
    l.plot = plot;
    l.xLo = xLo, l.xHi = xHi, l.yLo = yLo, l.yHi = yHi, l.yStep = yStep, l.gap = gap;
    if (spark)
        return l;
    l.yTicks = ticks(yLo, yHi, yStep);

    // The x labels: the roundest step whose labels leave room between them, in whole days on a
    // date axis.
    auto px = [&](double x) { return plot.left() + (x - xLo) / (xHi - xLo) * plot.width(); };
    auto labelled = [&](const std::vector<double> &at) {
        std::vector<Layout::Label> out;
        for (double v : at) {
            const QString t = xText(v, date);
            const double w = fm.horizontalAdvance(t) + 1;
            // Centred on its tick, held within the canvas.
            const double x = std::clamp(px(v) - w / 2, 0.0, std::max(0.0, width() - w));
            out.push_back({v, t, QRectF(x, plot.bottom() + 4, w, fm.height())});
        }
        return out;
    };
    auto apart = [](const std::vector<Layout::Label> &ls) {
        for (size_t i = 1; i < ls.size(); ++i)
            if (ls[i].rect.left() < ls[i - 1].rect.right() + 8)
                return false;
        return true;
    };
    if (date) {
        for (qint64 days : {1, 2, 7, 14, 30, 61, 91, 182, 365, 730, 1826, 3652, 36525}) {
            l.xLabels = labelled(dayTicks(xLo, xHi, days));
            if (apart(l.xLabels) && l.xLabels.size() <= 100)
                break;
            l.xLabels.clear();
        }
    } else {
        double step = tickStep(xLo, xHi);
        for (int i = 0; i < 60 && std::isfinite(step); ++i) {
            l.xLabels = labelled(ticks(xLo, xHi, step));
            if (!l.xLabels.empty() && apart(l.xLabels))
                break;
            l.xLabels.clear();
            // The next round step: 1, 2, 5 times a power of ten.
            const double mag = std::pow(10.0, std::floor(std::log10(step) + 1e-9)), f = step / mag;
            step = (f < 1.5 ? 2 : f < 3 ? 5 : 10) * mag;
        }
    }
    return l;
}

void ChartCanvas::paintEvent(QPaintEvent *) {
    const Layout l = layOut();
    if (!l.ok)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool spark = kind_ == "sparkline";
    const QFontMetricsF fm(font());
    const QRectF plot = l.plot;
    const double xLo = l.xLo, xHi = l.xHi, yLo = l.yLo, yHi = l.yHi, yStep = l.yStep, gap = l.gap;
    const std::vector<double> &xs = l.xs;
    auto px = [&](double x) { return plot.left() + (x - xLo) / (xHi - xLo) * plot.width(); };
    auto py = [&](double y) { return plot.bottom() - (y - yLo) / (yHi - yLo) * plot.height(); };

    const QColor fg = palette().color(QPalette::WindowText);
    if (!spark) {
        QColor grid = fg;
        grid.setAlphaF(0.12);
        QColor ink = fg;
        ink.setAlphaF(0.6);
        p.setFont(font());
        for (double v : l.yTicks) {
            p.setPen(QPen(grid, 1));
            p.drawLine(QPointF(plot.left(), py(v)), QPointF(plot.right(), py(v)));
            p.setPen(ink);
            const QString t = QString::number(std::fabs(v) < yStep / 1e6 ? 0 : v, 'g', 6);
            p.drawText(QRectF(0, py(v) - fm.height() / 2, plot.left() - 4, fm.height()), Qt::AlignRight, t);
        }
        for (const Layout::Label &x : l.xLabels) {
            p.setPen(QPen(grid, 1));
            p.drawLine(QPointF(px(x.at), plot.bottom()), QPointF(px(x.at), plot.bottom() + 4));
            p.setPen(ink);
            p.drawText(x.rect, Qt::AlignHCenter, x.text);
        }
        p.setPen(QPen(ink, 1));
        p.drawLine(plot.bottomLeft(), plot.bottomRight());
        p.drawLine(plot.bottomLeft(), plot.topLeft());
        if (!yUnit_.empty()) {
            p.save();
            p.translate(fm.height() * 0.8, plot.center().y());
            p.rotate(-90);
            p.drawText(QRectF(-plot.height() / 2, -fm.height(), plot.height(), fm.height()), Qt::AlignCenter,
                       qs(yUnit_));
            p.restore();
        }
        for (const Layout::Key &k : l.legend) {
            p.setPen(Qt::NoPen);
            p.setBrush(k.colour);
            p.drawRoundedRect(k.swatch, 2, 2);
            p.setPen(ink);
            p.drawText(k.text, Qt::AlignLeft | Qt::AlignVCenter, k.label);
        }
    }

    const double barSlot = std::min(gap, xHi - xLo) / (xHi - xLo) * plot.width() * 0.8;
    if (kind_ == "bar" || kind_ == "groupedBar" || kind_ == "stackedBar") {
        const size_t n = series_.size();
        std::map<double, std::pair<double, double>> base; // running stack per x
        for (size_t si = 0; si < n; ++si) {
            p.setPen(Qt::NoPen);
            p.setBrush(chartColor(series_[si].color));
            for (const auto &pt : series_[si].points) {
                if (!finitePoint(pt))
                    continue;
                double lo = 0, hi = pt.second, left = px(pt.first) - barSlot / 2, w = barSlot;
                if (kind_ == "groupedBar") {
                    w = barSlot / double(n);
                    left += w * double(si);
                } else if (kind_ == "stackedBar") {
                    double &b = pt.second < 0 ? base[pt.first].first : base[pt.first].second;
                    lo = b;
                    hi = b + pt.second;
                    b = hi;
                }
                p.drawRect(QRectF(QPointF(left, py(std::max(lo, hi))), QPointF(left + w, py(std::min(lo, hi)))));
            }
        }
        return;
    }
    if (kind_ == "stackedArea") {
        // Each series over the running total of those before it, at every x of the chart.
        std::map<double, double> below;
        for (double x : xs)
            below[x] = 0;
        for (const ChartSeries &s : series_) {
            std::map<double, double> mine;
            for (const auto &pt : s.points)
                if (finitePoint(pt))
                    mine[pt.first] += pt.second;
            QPolygonF top, bottom;
            for (auto &[x, b] : below) {
                const double v = mine.count(x) ? mine[x] : 0;
                bottom.push_back(QPointF(px(x), py(b)));
                b += v;
                top.push_back(QPointF(px(x), py(b)));
            }
            QPolygonF shape = top;
            for (auto it = bottom.rbegin(); it != bottom.rend(); ++it)
                shape.push_back(*it);
            QColor c = chartColor(s.color);
            c.setAlphaF(0.6);
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawPolygon(shape);
            p.setPen(QPen(chartColor(s.color), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(top);
        }
        return;
    }
    // Lines: the points in their order; the single series with point marks; the sparkline
    // over its area.
    for (const ChartSeries &s : series_) {
        QPolygonF line;
        line.reserve(qsizetype(s.points.size()));
        for (const auto &pt : s.points)
            if (finitePoint(pt))
                line.push_back(QPointF(px(pt.first), py(pt.second)));
        const QColor c = chartColor(s.color);
        if (spark && !line.isEmpty()) {
            QPolygonF area = line;
            area.push_back(QPointF(line.back().x(), py(yLo)));
            area.push_back(QPointF(line.front().x(), py(yLo)));
            QColor fill = c;
            fill.setAlphaF(0.15);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawPolygon(area);
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c, spark ? 1.25 : 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(line);
        if (kind_ == "line" && line.size() <= 2000) {
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            for (const QPointF &q : line)
                p.drawEllipse(q, 3, 3);
        }
    }
}

// ---- SparklineLine ----

SparklineLine::SparklineLine(QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(28);
}

void SparklineLine::setValues(std::vector<double> values, const QColor &colour) {
    if (values == values_ && colour == colour_)
        return;
    values_ = std::move(values);
    colour_ = colour;
    update();
}

std::vector<charts::PathPoint> SparklineLine::path() const {
    return charts::sparklinePath(values_, width(), height());
}

void SparklineLine::paintEvent(QPaintEvent *) {
    const auto pts = path();
    if (pts.size() < 2)
        return;
    QPolygonF line;
    line.reserve(qsizetype(pts.size()));
    for (const auto &q : pts)
        line.push_back(QPointF(q.x, q.y));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour_, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.drawPolyline(line);
}

// ---- MapCanvas ----

MapCanvas::MapCanvas(QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(false);
    setCursor(Qt::OpenHandCursor);
}

void MapCanvas::setPoints(std::vector<charts::MapPoint> points, bool polyline) {
    std::vector<std::string> ids;
    ids.reserve(points.size());
    for (const auto &pt : points)
        ids.push_back(pt.id);
    bool moved = points != points_ || polyline != polyline_;
    points_ = std::move(points);
    polyline_ = polyline;
    if (!fitted_ || ids != ids_)
        if (auto r = charts::fit(points_)) {
            region_ = *r;
            fitted_ = moved = true;
        }
    ids_ = std::move(ids);
    if (moved)
        update();
}

void MapCanvas::setRegion(const charts::Region &r) {
    region_.latSpan = std::clamp(r.latSpan, 1e-4, 180.0);
    region_.lngSpan = std::clamp(r.lngSpan, 1e-4, 360.0);
    region_.lat = std::clamp(r.lat, -90.0, 90.0);
    region_.lng = std::clamp(r.lng, -180.0, 180.0);
    update();
}

double MapCanvas::scale() const {
    return std::min(double(std::max(width(), 1)) / region_.lngSpan, double(std::max(height(), 1)) / region_.latSpan);
}

QPointF MapCanvas::toPixel(double lat, double lng) const {
    const double s = scale();
    return QPointF(width() / 2.0 + (lng - region_.lng) * s, height() / 2.0 - (lat - region_.lat) * s);
}

void MapCanvas::zoomAbout(QPointF at, double factor) {
    if (!(factor > 0) || !std::isfinite(factor))
        return;
    const double s = scale();
    // The place under the cursor stays under it.
    const double lng = region_.lng + (at.x() - width() / 2.0) / s;
    const double lat = region_.lat - (at.y() - height() / 2.0) / s;
    charts::Region r = region_;
    r.latSpan = std::clamp(r.latSpan / factor, 1e-4, 180.0);
    r.lngSpan = std::clamp(r.lngSpan / factor, 1e-4, 360.0);
    const double ratio = (r.latSpan / region_.latSpan);
    r.lng = lng - (lng - region_.lng) * ratio;
    r.lat = lat - (lat - region_.lat) * ratio;
    setRegion(r);
}

void MapCanvas::mousePressEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton)
        dragFrom_ = e->position();
}

void MapCanvas::mouseMoveEvent(QMouseEvent *e) {
    if (!dragFrom_)
        return;
    const QPointF d = e->position() - *dragFrom_;
    dragFrom_ = e->position();
    const double s = scale();
    charts::Region r = region_;
    r.lng -= d.x() / s;
    r.lat += d.y() / s;
    setRegion(r);
}

void MapCanvas::mouseReleaseEvent(QMouseEvent *) {
    dragFrom_.reset();
}

void MapCanvas::wheelEvent(QWheelEvent *e) {
    const double steps = e->angleDelta().y() / 120.0;
    if (steps != 0)
        zoomAbout(e->position(), std::pow(1.25, std::clamp(steps, -20.0, 20.0)));
    e->accept();
}

Value MapCanvas::census() const {
    List markers;
    markers.reserve(points_.size());
    for (const auto &pt : points_)
        markers.push_back(Value(List{Value(pt.id), Value(pt.lat), Value(pt.lng), Value(charts::markerTitle(pt))}));
    Object out;
    out.append("center", pair(region_.lat, region_.lng));
    out.append("span", pair(region_.latSpan, region_.lngSpan));
    out.append("markers", Value(std::move(markers)));
    out.append("segments", Value(int64_t(polyline_ && points_.size() >= 2 ? points_.size() - 1 : 0)));
    return Value(std::move(out));
}

void MapCanvas::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), tokenColor("surface-2"));
    const double s = scale();
    const double halfLng = width() / 2.0 / s, halfLat = height() / 2.0 / s;
    const double west = region_.lng - halfLng, east = region_.lng + halfLng;
    const double south = region_.lat - halfLat, north = region_.lat + halfLat;

    // Graticule: 10° lines, 1° and 0.1° as the view narrows.
    const double span = std::max(east - west, north - south);
    const double step = span > 20 ? 10 : span > 2 ? 1 : 0.1;
    QColor grid = palette().color(QPalette::WindowText);
    grid.setAlphaF(0.12);
    p.setPen(QPen(grid, 1));
    for (double lng : ticks(std::max(west, -180.0), std::min(east, 180.0), step))
        p.drawLine(toPixel(std::min(north, 90.0), lng), toPixel(std::max(south, -90.0), lng));
    for (double lat : ticks(std::max(south, -90.0), std::min(north, 90.0), step))
        p.drawLine(toPixel(lat, std::max(west, -180.0)), toPixel(lat, std::min(east, 180.0)));
    QColor edge = grid;
    edge.setAlphaF(0.35);
    p.setPen(QPen(edge, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(toPixel(90, -180), toPixel(-90, 180)));

    if (polyline_ && points_.size() >= 2) {
        QPolygonF line;
        line.reserve(qsizetype(points_.size()));
        for (const auto &pt : points_)
            line.push_back(toPixel(pt.lat, pt.lng));
        p.setPen(QPen(tokenColor("accent"), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(line);
    }

    const QRectF visible = QRectF(rect()).adjusted(-8, -8, 8, 8);
    const QColor marker = chartColor("red");
    const QColor ink = palette().color(QPalette::WindowText);
    const QFontMetricsF fm(font());
    // Titles crowd into a blot past a few hundred markers in view: the markers alone then.
    std::vector<std::pair<QPointF, const charts::MapPoint *>> shown;
    for (const auto &pt : points_)
        if (const QPointF at = toPixel(pt.lat, pt.lng); visible.contains(at))
            shown.emplace_back(at, &pt);
    const bool titles = shown.size() <= 500;
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(marker);
    for (const auto &[at, pt] : shown)
        p.drawEllipse(at, 5, 5);
    if (titles) {
        p.setPen(ink);
        for (const auto &[at, pt] : shown)
            p.drawText(QPointF(at.x() + 8, at.y() + fm.ascent() / 2 - 1), qs(charts::markerTitle(*pt)));
    }
}

} // namespace tovra::native
