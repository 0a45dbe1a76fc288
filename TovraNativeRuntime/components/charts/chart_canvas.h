// The painted surfaces of the chart views: ChartCanvas (axes, lines, bars, areas and the
// sparkline's area and line), SparklineLine (the sparkline's trend line) and MapCanvas (a
// tile-less map in an equirectangular projection that the user pans and zooms). Each reports
// what it plots as a JSON value for automation.
#pragma once

#include "TovraNativeRuntime/components/charts/chart_rules.h"
#include "TovraNativeRuntime/core/value.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

namespace tovra::native {

// A colour word of the chart rules ("red", "cyan", "accent", "secondary" ...) as a QColor.
QColor chartColor(std::string_view word);

struct ChartSeries {
    std::string label, color; // color: a colour word
    std::vector<std::pair<double, double>> points;
    bool operator==(const ChartSeries &) const = default;
};

class ChartCanvas : public QWidget {
public:
    explicit ChartCanvas(QWidget *parent);
    // kind: "bar", "line", "sparkline", "stackedBar", "groupedBar", "lines" or "stackedArea".
    // dateAxis: the x values are the instants of days, labelled as dates.
    void setChart(std::string kind, std::vector<ChartSeries> series, std::string yUnit, bool dateAxis = false);
    // {"kind", "series":[{"label","color","points":[[x,y],…]}]}.
    Value census() const;
    // {"xLabels":[[text,x,y,w,h],…], "legend":[[label,x,y,w,h],…]}: the x labels and legend
    // entries as drawn at the present size.
    Value labelCensus() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    // Where everything goes at the present size: the plot, the value range, the labels of both
    // axes (the x labels thinned so that none overlaps the next) and the legend of several series.
    struct Layout {
        bool ok = false;
        QRectF plot;
        double xLo = 0, xHi = 0, yLo = 0, yHi = 0, yStep = 1, gap = 1;
        std::vector<double> xs, yTicks;
        struct Label {
            double at;
            QString text;
            QRectF rect;
        };
        std::vector<Label> xLabels;
        struct Key {
            QString label;
            QColor colour;
            QRectF swatch, text;
        };
        std::vector<Key> legend;
    };
    Layout layOut() const;

    std::string kind_, yUnit_;
    std::vector<ChartSeries> series_;
    bool dateAxis_ = false;
};

class SparklineLine : public QWidget {
public:
    explicit SparklineLine(QWidget *parent);
    void setValues(std::vector<double> values, const QColor &colour);
    // The polyline in the widget's own pixels.
    std::vector<charts::PathPoint> path() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    std::vector<double> values_;
    QColor colour_;
};

class MapCanvas : public QWidget {
public:
    explicit MapCanvas(QWidget *parent);
    // Re-fits when the ids of the points change (and the first time there are any); a point
    // moved under the same id is redrawn where it is now, the user's view kept.
    void setPoints(std::vector<charts::MapPoint> points, bool polyline);
    const charts::Region &region() const { return region_; }
    void setRegion(const charts::Region &r);
    // Zooms by factor (above 1 zooms in) about a point of the widget.
    void zoomAbout(QPointF at, double factor);
    // {"center":[lat,lng], "span":[lat,lng], "markers":[[id,lat,lng,title],…], "segments":n}.
    Value census() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void wheelEvent(QWheelEvent *) override;

private:
    double scale() const; // pixels per degree
    QPointF toPixel(double lat, double lng) const;

    std::vector<charts::MapPoint> points_;
    std::vector<std::string> ids_;
    bool polyline_ = false, fitted_ = false;
    charts::Region region_{0, 0, 180, 360};
    std::optional<QPointF> dragFrom_;
};

} // namespace tovra::native
