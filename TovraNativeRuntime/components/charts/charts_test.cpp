// The chart, sparkline and map views offscreen over scripted rows: what each plots, asks for
// and says instead, the map's fitted and user-moved camera. With TOVRA_WIDGETS_PNG_DIR set,
// every chart kind, a sparkline and a map with a route are saved as pictures.
#include "TovraNativeRuntime/components/charts/chart_canvas.h"
#include "TovraNativeRuntime/components/common/test_host.h"

#include <QApplication>
#include <QLabel>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tovra::native;
using tovra::native::fixture::Host;
using tovra::native::fixture::okReply;

namespace {

std::string items(const std::string &rowsJSON) {
    return okReply(R"("items":)" + rowsJSON);
}

std::string node(const char *type, const std::string &props) {
    return std::string(R"({"type":")") + type + R"(","props":)" + props + "}";
}

template <class C> C *canvasOf(const Host &h) {
    // The canvases declare no meta-object of their own: found by their C++ type.
    for (QWidget *w : h.view->findChildren<QWidget *>())
        if (auto *c = dynamic_cast<C *>(w))
            return c;
    return nullptr;
}

std::string json(const Value &v) {
    return toJSON(v);
}

std::string ownText(const Host &h) {
    QWidget *w = h.at("ui");
    return w ? w->property("tovraText").toString().toStdString() : "";
}

void png(const Host &h, const char *name) {
    if (const char *dir = getenv("TOVRA_WIDGETS_PNG_DIR"))
        h.view->grab().save(QString(dir) + "/" + name + ".png");
}

const char *kSales = R"([{"m":1,"a":3,"b":1},{"m":2,"a":5,"b":2},{"m":3,"a":4,"b":4},{"m":4,"a":"x","b":3}])";

} // namespace

TEST(ChartView, EachKindPlotsTheRows) {
    struct Case {
        const char *name, *props, *census;
    } cases[] = {
        {"chart_bar", R"({"collection":"s","kind":"Bar","xField":"m","yField":"a","yUnit":"kg"})",
         R"({"kind":"bar","series":[{"label":"a","color":"blue","points":[[1,3],[2,5],[3,4]]}]})"},
        {"chart_line", R"({"collection":"s","kind":"area","xField":"m","yField":"a"})",
         R"({"kind":"line","series":[{"label":"a","color":"blue","points":[[1,3],[2,5],[3,4]]}]})"},
        {"chart_sparkline", R"({"collection":"s","sparkline":true,"kind":"bar","xField":"m","yField":"b","height":60})",
         R"({"kind":"sparkline","series":[{"label":"b","color":"accent","points":[[0,1],[1,2],[2,4],[3,3]]}]})"},
        {"chart_grouped", R"({"collection":"s","kind":"bar","xField":"m","series":[{"field":"a","color":"Danger"},{"field":"b","label":"B","color":"info"}]})",
         R"({"kind":"groupedBar","series":[{"label":"a","color":"red","points":[[1,3],[2,5],[3,4],[4,0]]},{"label":"B","color":"cyan","points":[[1,1],[2,2],[3,4],[4,3]]}]})"},
        {"chart_stacked_bar", R"({"collection":"s","kind":"bar","stacked":true,"xField":"m","series":[{"field":"a"},{"field":"b"}]})",
         R"({"kind":"stackedBar","series":[{"label":"a","color":"blue","points":[[1,3],[2,5],[3,4],[4,0]]},{"label":"b","color":"orange","points":[[1,1],[2,2],[3,4],[4,3]]}]})"},
        {"chart_lines", R"({"collection":"s","xField":"m","series":[{"field":"a"},{"field":"b"}]})",
         R"({"kind":"lines","series":[{"label":"a","color":"blue","points":[[1,3],[2,5],[3,4],[4,0]]},{"label":"b","color":"orange","points":[[1,1],[2,2],[3,4],[4,3]]}]})"},
        {"chart_stacked_area", R"({"collection":"s","stacked":true,"xField":"m","series":[{"field":"a"},{"field":"b"}]})",
         R"({"kind":"stackedArea","series":[{"label":"a","color":"blue","points":[[1,3],[2,5],[3,4],[4,0]]},{"label":"b","color":"orange","points":[[1,1],[2,2],[3,4],[4,3]]}]})"},
        // An empty series list, or one that is no list, is the single series.
        {nullptr, R"({"collection":"s","series":[],"xField":"m","yField":"a"})",
         R"({"kind":"line","series":[{"label":"a","color":"blue","points":[[1,3],[2,5],[3,4]]}]})"},
        {nullptr, R"({"collection":"s","series":{"field":"b"},"xField":"m","yField":"a","color":"red","yMin":100,"xFormat":"date"})",
         R"({"kind":"line","series":[{"label":"a","color":"blue","points":[[1,3],[2,5],[3,4]]}]})"},
    };
    for (const Case &c : cases) {
        Host h(node("Chart", c.props), {{"data.list s", {items(kSales)}}}, QSize(420, 240));
        auto *canvas = canvasOf<ChartCanvas>(h);
        ASSERT_TRUE(canvas && canvas->isVisible()) << c.props;
        EXPECT_EQ(canvas->census(), *parseJSON(c.census)) << c.props << " " << json(canvas->census());
        EXPECT_EQ(canvas->height(), std::string(c.props).find("\"height\":60") != std::string::npos ? 60 : 180);
        EXPECT_EQ(h.data->listQueries(), std::vector<std::string>{"none"});
        if (c.name)
            png(h, c.name);
    }
}

TEST(ChartView, ExtremeValuesPaintAndReturn) {
    // Values whose ticks would not advance, or whose span overflows, still paint once.
    const char *cases[] = {
        R"([{"x":1,"y":1e20},{"x":2,"y":1e20}])",
        R"([{"x":1,"y":1e308},{"x":2,"y":-1e308}])",
        R"([{"x":-1e308,"y":1},{"x":1e308,"y":2}])",
        R"([{"x":5,"y":"1e999"},{"x":6,"y":3}])",
        R"([{"x":1e17,"y":0.5}])",
    };
    for (const char *kind : {"line", "bar"})
        for (const char *rowsJSON : cases) {
            Host h(node("Chart", std::string(R"({"collection":"s","xField":"x","yField":"y","kind":")") + kind + "\"}"),
                   {{"data.list s", {items(rowsJSON)}}}, QSize(300, 200));
            auto *canvas = canvasOf<ChartCanvas>(h);
            ASSERT_TRUE(canvas && canvas->isVisible()) << rowsJSON;
            EXPECT_FALSE(canvas->grab().isNull()) << rowsJSON;
        }
}

TEST(ChartView, MessagesInsteadOfAChart) {
    struct Case {
        const char *props, *text;
        bool diagnostic;
    } cases[] = {
        {R"({"xField":"m","yField":"a"})", "[Chart: collection missing]", true},
        {R"({"collection":"s","series":[{"label":"no field"}]})", "[Chart: series/collection missing]", true},
        {R"({"xField":"m","series":[{"field":"a"}]})", "[Chart: series/collection missing]", true},
        {R"({"collection":"s","xField":"m","yField":"nothing"})", "No data", false},
        {R"({"collection":"empty","xField":"m","series":[{"field":"a"}]})", "No data", false},
    };
    for (const Case &c : cases) {
        Host h(node("Chart", c.props), {{"data.list s", {items(kSales)}}, {"data.list empty", {items("[]")}}});
        EXPECT_EQ(ownText(h), c.text) << c.props;
        auto *canvas = canvasOf<ChartCanvas>(h);
        EXPECT_FALSE(canvas->isVisible());
        auto *label = h.at("ui")->findChild<QLabel *>();
        ASSERT_TRUE(label);
        if (!c.diagnostic)
            EXPECT_GE(label->height(), 180) << c.props;
    }
    // Nothing is asked for without a collection.
    Host none(node("Chart", R"({"xField":"m"})"));
    EXPECT_TRUE(none.data->listQueries().empty());
}

TEST(ChartView, FollowsItsRows) {
    Host h(node("Chart", R"({"collection":"s","xField":"m","yField":"a"})"),
           {{"data.list s", {items("[]"), items(kSales)}}});
    EXPECT_EQ(ownText(h), "No data");
    h.dc->refresh(DataController::listKey("s", std::nullopt), "s");
    Host::settle();
    auto *canvas = canvasOf<ChartCanvas>(h);
    ASSERT_TRUE(canvas->isVisible());
    EXPECT_EQ(canvas->census().find("series")->asList()[0].find("points")->asList().size(), 3u);
}

TEST(SparklineView, QueryValuesAndLine) {
    struct Case {
        const char *props, *query;
    } cases[] = {
        {R"({"collection":"t","field":"v"})", R"({"limit":60,"orderBy":[{"direction":"asc","field":"ts"}]})"},
        {R"({"collection":"t","field":"v","limit":12.7})", R"({"limit":12,"orderBy":[{"direction":"asc","field":"ts"}]})"},
        {R"({"collection":"t","field":"v","limit":1e300})", R"({"limit":60,"orderBy":[{"direction":"asc","field":"ts"}]})"},
        {R"({"collection":"t","field":"v","limit":3,"query":{"limit":9}})", R"({"limit":9,"orderBy":[{"direction":"asc","field":"ts"}]})"},
    };
    for (const Case &c : cases) {
        Host h(node("Sparkline", c.props), {{"data.list t", {items(R"([{"data":{"v":0}},{"data":{"v":10}},{"data":{"v":"7"}},{"data":{"v":5}}])")}}},
               QSize(100, 60));
        ASSERT_EQ(h.data->listQueries().size(), 1u) << c.props;
        EXPECT_EQ(*parseJSON(h.data->listQueries()[0]), *parseJSON(c.query)) << c.props;
        auto *line = canvasOf<SparklineLine>(h);
        ASSERT_TRUE(line && line->isVisible());
        EXPECT_EQ(line->height(), 28);
        const double w = line->width();
        EXPECT_EQ(line->path(), (std::vector<charts::PathPoint>{{0, 28}, {w / 2, 0}, {w, 14}})) << c.props;
    }
    Host picture(node("Sparkline", R"({"collection":"t","field":"v","color":"success"})"),
                 {{"data.list t", {items(R"([{"data":{"v":3}},{"data":{"v":8}},{"data":{"v":2}},{"data":{"v":9}},{"data":{"v":6}},{"data":{"v":7}}])")}}},
                 QSize(160, 40));
    png(picture, "sparkline");
    // No collection: an empty line of its height, nothing asked.
    Host none(node("Sparkline", R"({"field":"v"})"));
    EXPECT_TRUE(none.data->listQueries().empty());
    EXPECT_TRUE(canvasOf<SparklineLine>(none)->path().empty());
    EXPECT_EQ(canvasOf<SparklineLine>(none)->height(), 28);
}

namespace {

const char *kRoute = R"([{"id":"a","lat":10,"lng":30,"name":"Start"},{"id":"b","lat":15,"lng":38,"name":""},
                          {"id":"c","lat":20,"lng":40,"name":"End"}])";

std::string mapUI(const char *extra = "") {
    return node("Map", std::string(R"({"collection":"m","latField":"lat","lngField":"lng","labelField":"name")") +
                           extra + "}");
}

} // namespace

TEST(MapView, MarkersRouteAndFit) {
    Host h(mapUI(R"(,"polyline":true)"), {{"data.list m", {items(kRoute)}}}, QSize(480, 400));
    auto *map = canvasOf<MapCanvas>(h);
    ASSERT_TRUE(map && map->isVisible());
    EXPECT_EQ(map->height(), 360);
    const Value census = map->census();
    EXPECT_EQ(*census.find("markers"), *parseJSON(R"([["a",10,30,"Start"],["b",15,38,"·"],["c",20,40,"End"]])"));
    EXPECT_EQ(json(*census.find("segments")), "2");
    EXPECT_EQ(map->region(), (charts::Region{15, 35, 14.0, 14.0}));
    png(h, "map_route");

    Host one(mapUI(R"(,"polyline":true,"height":200)"), {{"data.list m", {items(R"([{"lat":"48.85","lng":2.35},{"lat":" 1","lng":2}])")}}});
    auto *single = canvasOf<MapCanvas>(one);
    EXPECT_EQ(single->height(), 200);
    EXPECT_EQ(*single->census().find("markers"), *parseJSON(R"([["row#0",48.85,2.35,"·"]])"));
    EXPECT_EQ(json(*single->census().find("segments")), "0");
    EXPECT_EQ(single->region(), (charts::Region{48.85, 2.35, 0.01, 0.01}));
}

TEST(MapView, RefitsOnNewIdsAndKeepsTheUsersView) {
    const std::string moved = R"([{"id":"a","lat":11,"lng":31},{"id":"b","lat":15,"lng":38},{"id":"c","lat":20,"lng":40}])";
    const std::string added = R"([{"id":"a","lat":11,"lng":31},{"id":"b","lat":15,"lng":38},{"id":"c","lat":20,"lng":40},
                                  {"id":"d","lat":-20,"lng":0}])";
    Host h(mapUI(), {{"data.list m", {items(kRoute), items(moved), items(added)}}}, QSize(480, 400));
    auto *map = canvasOf<MapCanvas>(h);
    ASSERT_TRUE(map);
    const charts::Region fitted = map->region();
    // The user zooms in with the wheel and drags.
    QWheelEvent wheel(QPointF(100, 100), map->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(map, &wheel);
    EXPECT_NEAR(map->region().latSpan, fitted.latSpan / 1.5625, 1e-9);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(200, 200), map->mapToGlobal(QPointF(200, 200)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, QPointF(250, 200), map->mapToGlobal(QPointF(250, 200)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(250, 200), map->mapToGlobal(QPointF(250, 200)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(map, &press);
    QApplication::sendEvent(map, &move);
    QApplication::sendEvent(map, &release);
    const charts::Region users = map->region();
    EXPECT_LT(users.lng, fitted.lng);
    EXPECT_NE(users, fitted);

    // A row moved under its id: redrawn, the user's view kept.
    h.dc->refresh(DataController::listKey("m", std::nullopt), "m");
    Host::settle();
    EXPECT_EQ(map->census().find("markers")->asList()[0], *parseJSON(R"(["a",11,31,"·"])"));
    EXPECT_EQ(map->region(), users);
    // A row added: fitted again.
    h.dc->refresh(DataController::listKey("m", std::nullopt), "m");
    Host::settle();
    EXPECT_EQ(map->census().find("markers")->asList().size(), 4u);
    EXPECT_DOUBLE_EQ(map->region().lat, 0);
    EXPECT_DOUBLE_EQ(map->region().latSpan, 56);
}

TEST(MapView, MessagesInsteadOfAMap) {
    Host missing(node("Map", R"({"latField":"lat","lngField":"lng"})"));
    EXPECT_EQ(ownText(missing), "[Map: collection missing]");
    EXPECT_TRUE(missing.data->listQueries().empty());

    const char *saved = getenv("LC_ALL");
    std::string keep = saved ? saved : "";
    setenv("LC_ALL", "ja_JP", 1);
    Host empty(mapUI(), {{"data.list m", {items(R"([{"lat":200,"lng":0},{"lat":"x","lng":1},{"lng":3}])")}}});
    if (saved)
        setenv("LC_ALL", keep.c_str(), 1);
    else
        unsetenv("LC_ALL");
    EXPECT_EQ(ownText(empty), "場所がありません");
    auto *label = empty.at("ui")->findChild<QLabel *>();
    EXPECT_GE(label->height(), 360);
    EXPECT_FALSE(canvasOf<MapCanvas>(empty)->isVisible());
}
