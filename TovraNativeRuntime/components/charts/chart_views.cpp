// Chart, Sparkline and Map: views over a collection's rows, loaded and followed through the
// window's data controller, drawn on the painted surfaces of chart_canvas.
#include "TovraNativeRuntime/components/charts/chart_canvas.h"
#include "TovraNativeRuntime/components/charts/chart_rules.h"
#include "TovraNativeRuntime/components/collections/collection_rules.h"
#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/core/coercion.h"
#include "TovraNativeRuntime/core/props.h"

#include <QBoxLayout>
#include <QLabel>

namespace tovra::native {

namespace {

// A message label and a painted surface, one of them shown; subscribes its collection and
// query once per pair.
template <class Canvas> class RowsView : public ComponentView {
public:
    explicit RowsView(QWidget *parent) : ComponentView(new QWidget(parent)) {
        auto *box = new QVBoxLayout(widget());
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        message_ = makePlainLabel(widget());
        message_->setAlignment(Qt::AlignCenter);
        box->addWidget(message_);
        canvas_ = new Canvas(widget());
        box->addWidget(canvas_);
        widget()->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
        canvas_->hide();
    }

    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        applyClassStyle(widget(), props, changed);
    }

    Canvas *canvas() const { return canvas_; }

protected:
    // The rows of collection and query, subscribed once per pair; none without a collection.
    std::vector<Value> rows(const std::string &collection, const std::optional<Object> &query) {
        DataController *dc = context().dataController;
        if (!dc || collection.empty())
            return {};
        const std::string ask = collection + '\x01' + collections::queryText(query).value_or("");
        if (ask != subscribed_) {
            subscribed_ = ask;
            dc->subscribe(collection, query, std::nullopt, false);
        }
        return dc->items(collection, query);
    }
    void showDiagnostic(std::string_view text) {
        styleAsDiagnostic(message_);
        message_->setMinimumHeight(0);
        showMessage(text);
    }
    void showEmpty(std::string_view key, int minHeight) {
        message_->setStyleSheet(QString());
        message_->setFont(textFont(TextStyle::caption, widget()->font()));
        markForeground(message_, themeColor("fg-muted"));
        message_->setMinimumHeight(minHeight);
        showMessage(BuiltinL10n::text(std::string(key), context().locale));
    }
    void showCanvas(int height) {
        message_->hide();
        canvas_->setFixedHeight(height);
        canvas_->show();
        widget()->setProperty("tovraText", QVariant());
    }

private:
    void showMessage(std::string_view text) {
        canvas_->hide();
        setPlainText(message_, text);
        message_->show();
        markOwnText(widget(), text, message_);
    }

    QLabel *message_;
    Canvas *canvas_;
    std::string subscribed_;
};

int heightOf(const std::optional<double> &h, int absent) {
    return h ? int(propInteger(*h, 0, 100000)) : absent;
}

// A single series, or several when "series" lists any (the multi-series chart).
class ChartView final : public RowsView<ChartCanvas> {
public:
    using RowsView::RowsView;

    void renderChildren(Reconciler &, const Node &, const Object &props) override {
        const Value *series = props.find("series");
        if (series && series->isList() && !series->asList().empty()) {
            renderMultiSeries(props, series);
            return;
        }
        auto p = props::ChartProps::decode(props);
        const int height = heightOf(p.height, 180);
        const std::string yField = p.yField.value_or("");
        std::vector<charts::ChartPoint> points = charts::extractPoints(rows(p.collection, p.query), p.xField, yField);
        if (p.collection.empty())
            return showDiagnostic("[Chart: collection missing]");
        if (points.empty())
            return showEmpty("noData", height);
        if (p.sparkline)
            charts::renumber(points);
        ChartSeries s{yField, p.sparkline ? "accent" : "blue", {}};
        s.points.reserve(points.size());
        // A date axis when every x is a day read from its text.
        bool dates = !p.sparkline;
        for (const auto &pt : points) {
            s.points.emplace_back(pt.x, pt.y);
            dates = dates && charts::dayInstant(pt.xLabel).has_value();
        }
        canvas()->setChart(charts::chartKind(p.kind, p.sparkline, false, false), {std::move(s)},
                           p.sparkline ? "" : p.yUnit.value_or(""), dates);
        showCanvas(height);
    }

private:
    void renderMultiSeries(const Object &props, const Value *series) {
        auto p = props::ChartProps::decode(props);
        const int height = heightOf(p.height, 180);
        const std::vector<charts::SeriesSpec> specs = charts::seriesList(series);
        std::vector<std::string> fields, labels;
        for (const auto &s : specs) {
            fields.push_back(s.field);
            labels.push_back(s.label);
        }
        if (p.collection.empty() || specs.empty())
            return showDiagnostic("[Chart: series/collection missing]");
        const auto points = charts::extractMulti(rows(p.collection, p.query), p.xField, fields, labels);
        if (points.empty())
            return showEmpty("noData", height);
        // The points come field by field within each row: series j holds every j-th.
        std::vector<ChartSeries> out;
        for (const auto &s : specs)
            out.push_back(ChartSeries{s.label, s.color, {}});
        for (size_t i = 0; i < points.size(); ++i)
            out[i % specs.size()].points.emplace_back(points[i].x, points[i].y);
        canvas()->setChart(charts::chartKind(p.kind, false, true, p.stacked), std::move(out), "");
        showCanvas(height);
    }
};

class SparklineView final : public RowsView<SparklineLine> {
public:
    explicit SparklineView(QWidget *parent) : RowsView(parent) { showCanvas(28); }

    void renderChildren(Reconciler &, const Node &, const Object &props) override {
        auto p = props::SparklineProps::decode(props);
        const Object query = charts::sparklineQuery(p.query, p.limit);
        canvas()->setValues(charts::sparklineValues(rows(p.collection, query), p.field),
                            chartColor(charts::sparklineColor(p.color)));
    }
};

class MapView final : public RowsView<MapCanvas> {
public:
    using RowsView::RowsView;

    void renderChildren(Reconciler &, const Node &, const Object &props) override {
        auto p = props::MapProps::decode(props);
        const int height = heightOf(p.height, 360);
        if (p.collection.empty())
            return showDiagnostic("[Map: collection missing]");
        auto points = charts::extractMapPoints(rows(p.collection, p.query), p.latField, p.lngField,
                                               p.labelField.value_or(""));
        if (points.empty()) {
            // Shown again later, the map fits anew.
            canvas()->setPoints({}, p.polyline);
            return showEmpty("noLocations", height);
        }
        canvas()->setPoints(std::move(points), p.polyline);
        showCanvas(height);
    }
};

} // namespace

void registerChartViews(DispatchTable &table) {
    table.registerFactory("Chart", factoryOf<ChartView>());
    table.registerFactory("Sparkline", factoryOf<SparklineView>());
    table.registerFactory("Map", factoryOf<MapView>());
}

} // namespace tovra::native
