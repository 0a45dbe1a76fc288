#include "TovraNativeRuntime/components/charts/chart_rules.h"

#include "TovraNativeRuntime/core/value.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <ctime>

using namespace tovra::native;
using namespace tovra::native::charts;

namespace {

std::vector<Value> rows(const char *json) {
    auto v = parseJSON(json);
    EXPECT_TRUE(v && v->isList()) << json;
    return v ? v->asList() : List{};
}

std::string compact(const Value &v) {
    std::string out;
    writeJSON(v, out);
    return out;
}

double localMidnight(int y, int m, int d) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_isdst = -1;
    return double(std::mktime(&tm));
}

} // namespace

TEST(ChartNumbers, WholeTextInTheCLocale) {
    struct Case {
        const char *text;
        std::optional<double> value;
    } cases[] = {
        {"12.5", 12.5}, {" 12.5", std::nullopt}, {"12.5 ", std::nullopt}, {"12.5 kg", std::nullopt},
        {"-3e2", -300}, {"+1", 1},               {"", std::nullopt},      {"12,5", std::nullopt},
        {".5", 0.5},    {"abc", std::nullopt},
    };
    // A locale whose decimal mark is a comma changes nothing, where the machine has one.
    const char *was = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = was ? was : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    for (const Case &c : cases)
        EXPECT_EQ(wholeNumber(c.text), c.value) << c.text;
    std::setlocale(LC_NUMERIC, saved.c_str());

    const Value obj{Object{}};
    const Value num{2.5}, text{"7"}, list{List{Value(1)}};
    EXPECT_EQ(numberValue(nullptr), std::nullopt);
    EXPECT_EQ(numberValue(&num), 2.5);
    EXPECT_EQ(numberValue(&text), 7.0);
    EXPECT_EQ(numberValue(&obj), std::nullopt);
    EXPECT_EQ(numberValue(&list), std::nullopt);
}

TEST(ChartNumbers, DaysReadWholeAtLocalMidnight) {
    EXPECT_EQ(dayInstant("2024-03-01"), localMidnight(2024, 3, 1));
    EXPECT_EQ(dayInstant("2024-02-29"), localMidnight(2024, 2, 29));
    for (const char *bad : {"2023-02-29", "2024-13-01", "2024-3-01", "2024-03-01T00:00", " 2024-03-01", "2024/03/01",
                            "Mon", "", "2024-00-10", "2024-04-31"})
        EXPECT_EQ(dayInstant(bad), std::nullopt) << bad;
}

TEST(ChartPoints, SingleSeriesCases) {
    // y: a number or a wholly numeric text; the rest skip the row.
    auto ys = extractPoints(rows(R"([{"x":1,"y":"12.5"},{"x":2,"y":" 12.5"},{"x":3,"y":"12.5 kg"},
                                     {"x":4,"y":{}},{"x":5,"y":[1]},{"x":6},7,{"x":8,"y":3}])"),
                            "x", "y");
    ASSERT_EQ(ys.size(), 2u);
    EXPECT_EQ(ys[0], (ChartPoint{0, 1, 12.5, "1"}));
    EXPECT_EQ(ys[1], (ChartPoint{7, 8, 3, "8"}));

    // Dates in date order, whatever the row order.
    auto dates = extractPoints(rows(R"([{"d":"2024-03-01","v":1},{"d":"2024-02-01","v":2}])"), "d", "v");
    ASSERT_EQ(dates.size(), 2u);
    EXPECT_EQ(dates[0].xLabel, "2024-02-01");
    EXPECT_EQ(dates[0].x, localMidnight(2024, 2, 1));
    EXPECT_EQ(dates[1].xLabel, "2024-03-01");

    // Texts that are no dates plot at their row positions, skipped rows counting.
    auto days = extractPoints(rows(R"([{"d":"Sun"},{"d":"Mon","v":1},{"d":"Tue","v":2},{"v":4}])"), "d", "v");
    ASSERT_EQ(days.size(), 3u);
    EXPECT_EQ(days[0], (ChartPoint{1, 1, 1, "Mon"}));
    EXPECT_EQ(days[1], (ChartPoint{2, 2, 2, "Tue"}));
    EXPECT_EQ(days[2], (ChartPoint{3, 3, 4, "3"}));

    // Equal x keep their row order.
    auto same = extractPoints(rows(R"([{"x":5,"y":1},{"x":1,"y":0},{"x":5,"y":2},{"x":5,"y":3}])"), "x", "y");
    ASSERT_EQ(same.size(), 4u);
    EXPECT_EQ(same[1].y, 1);
    EXPECT_EQ(same[2].y, 2);
    EXPECT_EQ(same[3].y, 3);

    // The sparkline spaces the sorted points evenly.
    renumber(dates);
    EXPECT_EQ(dates[0].x, 0);
    EXPECT_EQ(dates[1].x, 1);
    EXPECT_EQ(dates[1].id, 1);
    EXPECT_EQ(dates[1].y, 1);
}

TEST(ChartPoints, MultiSeriesMissingIsZeroAndXIsNumericOrPosition) {
    auto pts = extractMulti(rows(R"([{"x":10,"a":1,"b":"2"},"no",{"x":"2024-01-01","a":"n/a"}])"), "x", {"a", "b"},
                            {"A", "B"});
    ASSERT_EQ(pts.size(), 4u);
    EXPECT_EQ(pts[0], (MultiPoint{0, 10, 1, "A"}));
    EXPECT_EQ(pts[1], (MultiPoint{1, 10, 2, "B"}));
    EXPECT_EQ(pts[2], (MultiPoint{2, 2, 0, "A"}));
    EXPECT_EQ(pts[3], (MultiPoint{3, 2, 0, "B"}));
}

TEST(ChartSeries, ColoursAndList) {
    EXPECT_EQ(seriesColor("Danger", 0), "red");
    EXPECT_EQ(seriesColor("info", 0), "cyan");
    EXPECT_EQ(seriesColor(std::nullopt, 7), "orange");
    EXPECT_EQ(seriesColor("ACCENT", 3), "blue");
    EXPECT_EQ(seriesColor("purple", 5), "cyan");
    EXPECT_EQ(seriesColor("warning", 0), "orange");

    auto list = parseJSON(R"([{"label":"no field"},{"field":"a"},{"field":"b","label":"B","color":"success"},{"field":""},{"field":"c"}])");
    auto specs = seriesList(&*list);
    ASSERT_EQ(specs.size(), 3u);
    EXPECT_EQ(specs[0].label, "a");
    EXPECT_EQ(specs[0].color, "orange"); // position 1
    EXPECT_EQ(specs[1].label, "B");
    EXPECT_EQ(specs[1].color, "green");
    EXPECT_EQ(specs[2].color, "yellow"); // c sits at position 4
    const Value notList{Object{}};
    EXPECT_TRUE(seriesList(&notList).empty());
}

TEST(ChartSeries, Kinds) {
    EXPECT_EQ(chartKind("Bar", false, false, false), "bar");
    EXPECT_EQ(chartKind("area", false, false, false), "line");
    EXPECT_EQ(chartKind("", false, false, false), "line");
    EXPECT_EQ(chartKind("bar", true, false, false), "sparkline");
    EXPECT_EQ(chartKind("bar", false, true, true), "stackedBar");
    EXPECT_EQ(chartKind("bar", false, true, false), "groupedBar");
    EXPECT_EQ(chartKind("line", false, true, false), "lines");
    EXPECT_EQ(chartKind("line", false, true, true), "stackedArea");
}

TEST(Sparkline, EffectiveQuery) {
    struct Case {
        const char *query;
        std::optional<double> limit;
        const char *expect;
    } cases[] = {
        {nullptr, std::nullopt, R"({"orderBy":[{"field":"ts","direction":"asc"}],"limit":60})"},
        {nullptr, 12.7, R"({"orderBy":[{"field":"ts","direction":"asc"}],"limit":12})"},
        {nullptr, 1e300, R"({"orderBy":[{"field":"ts","direction":"asc"}],"limit":60})"},
        {nullptr, NAN, R"({"orderBy":[{"field":"ts","direction":"asc"}],"limit":60})"},
        {R"({"limit":5})", 12.0, R"({"limit":5,"orderBy":[{"field":"ts","direction":"asc"}]})"},
        {R"({"orderBy":null,"limit":3})", 12.0, R"({"orderBy":null,"limit":3})"},
    };
    for (const Case &c : cases) {
        std::optional<Object> q;
        if (c.query)
            q = parseJSON(c.query)->asObject();
        EXPECT_EQ(Value(sparklineQuery(q, c.limit)), *parseJSON(c.expect)) << (c.query ? c.query : "none");
        EXPECT_EQ(compact(Value(sparklineQuery(q, c.limit))).find(' '), std::string::npos);
    }
    EXPECT_EQ(sparklineLimit(-2.9), -2);
    EXPECT_EQ(sparklineLimit(9.3e18), 60);
}

TEST(Sparkline, ValuesPathAndColour) {
    auto values = sparklineValues(rows(R"([{"data":{"v":0}},{"data":{"v":"3"}},{"v":9},5,{"data":{"v":10}},
                                           {"data":[1]},{"data":{"v":5}}])"),
                                  "v");
    EXPECT_EQ(values, (std::vector<double>{0, 10, 5}));
    EXPECT_EQ(sparklinePath(values, 100, 28), (std::vector<PathPoint>{{0, 28}, {50, 0}, {100, 14}}));
    EXPECT_EQ(sparklinePath({5, 5}, 10, 28), (std::vector<PathPoint>{{0, 28}, {10, 28}}));
    EXPECT_TRUE(sparklinePath({5}, 10, 28).empty());
    EXPECT_TRUE(sparklinePath({}, 10, 28).empty());

    EXPECT_EQ(sparklineColor("ERROR"), "red");
    EXPECT_EQ(sparklineColor("primary"), "accent");
    EXPECT_EQ(sparklineColor(std::nullopt), "accent");
    EXPECT_EQ(sparklineColor("Muted"), "secondary");
    EXPECT_EQ(sparklineColor("info"), "blue");
}

TEST(MapRules, PointsFromRows) {
    auto pts = extractMapPoints(rows(R"([{"lat":"48.85","lng":2.35},{"lat":" 1","lng":2},{"lat":null,"lng":2},
                                         {"id":"p","lat":10,"lng":20,"name":"Here"},{"lat":200,"lng":0},
                                         {"lat":0,"lng":-181},{"lat":"nan","lng":1},{"lat":"1e999","lng":1},
                                         [1],{"id":7,"lat":-90,"lng":180,"name":3}])"),
                                "lat", "lng", "name");
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[0], (MapPoint{"row#0", 48.85, 2.35, ""}));
    EXPECT_EQ(markerTitle(pts[0]), "\u00b7");
    EXPECT_EQ(pts[1], (MapPoint{"p", 10, 20, "Here"}));
    EXPECT_EQ(markerTitle(pts[1]), "Here");
    EXPECT_EQ(pts[2], (MapPoint{"row#9", -90, 180, ""}));
    // No label field: no labels.
    EXPECT_EQ(extractMapPoints(rows(R"([{"lat":1,"lng":1,"":"x"}])"), "lat", "lng", "")[0].label, "");
}

TEST(MapRules, Fit) {
    EXPECT_EQ(fit({}), std::nullopt);
    auto two = fit({{"a", 10, 30, ""}, {"b", 20, 40, ""}});
    ASSERT_TRUE(two);
    EXPECT_DOUBLE_EQ(two->lat, 15);
    EXPECT_DOUBLE_EQ(two->lng, 35);
    EXPECT_DOUBLE_EQ(two->latSpan, 14);
    EXPECT_DOUBLE_EQ(two->lngSpan, 14);
    EXPECT_EQ(fit({{"a", 5, 6, ""}}), (Region{5, 6, 0.01, 0.01}));
    // Points across the whole world fit at most the world.
    auto world = fit({{"a", -90, -180, ""}, {"b", 90, 180, ""}});
    EXPECT_EQ(world, (Region{0, 0, 180, 360}));
}
