#include "Tovra/TovraWindow/tray_label.h"

#include "Tovra/Runtime/test_support.h"
#include "Tovra/TovraWindow/window_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sys/stat.h>

namespace tovra::host {
namespace {

using native::Value;
using testing::FakeMeasurer;

std::vector<Value> nodes(const char *json) { return native::parseJSON(json)->asList(); }
LabelBox box(const char *json) {
    FakeMeasurer m;
    return TrayLabel::measure(*native::parseJSON(json), m);
}

TEST(TrayLabel, MeasuredSizesTable) {
    struct Case {
        const char *node;
        double w, h;
    } cases[] = {
        {R"({"t":"bar"})", 34, 6},
        {R"({"t":"bar","w":true,"h":"9"})", 1, 6}, // a boolean counts as 1, a text as absent
        {R"({"t":"gauge"})", 14, 14},
        {R"({"t":"gauge","size":10,"w":12})", 12, 12},
        {R"({"t":"icon","symbol":"does-not-exist"})", 13, 13},
        {R"({"t":"sparkline","values":[1,2,3,4,5]})", 16, 14},
        {R"({"t":"sparkline","values":[)" "1,2,3,4,5,6,7,8,9,10,1,2,3,4,5,6,7,8,9,10,1,2,3,4,5,6,7,8,9,10,"
         "1,2,3,4,5,6,7,8,9,10,1,2,3,4,5,6,7,8,9,10,1,2,3,4,5,6,7,8,9,10]}",
         64, 14},
        {R"({"t":"text","s":"ab","size":10})", 12, 7},
        {R"({"t":"text","s":"ab\n \ncd","size":10})", 12, 16}, // the empty middle line: two tiles, one gap
        {R"({"t":"hstack","children":[{"t":"bar"},{"t":"gauge"}]})", 34 + 3 + 14, 14},
        {R"({"t":"vstack","children":[{"t":"bar"},{"t":"gauge"}]})", 34, 6 + 1 + 14},
        {R"({"t":"hstack","gap":-5,"children":[{"t":"bar"},{"t":"bar"}]})", 68, 6},
        {R"({"t":"vstack"})", 0, 0},
        {R"({"t":"Text","s":"x"})", 0, 0},
        {R"({"s":"x"})", 0, 0},
        {R"({"t":"image","src":"data:image/png;base64,SU1H","h":20})", 40, 20}, // "IMG": 20 × 10 pixels
        {R"({"t":"image","src":"data:nocomma"})", 0, 0},
        {R"({"t":"image","src":"/nonexistent/file.png"})", 0, 0},
    };
    for (const Case &c : cases) {
        LabelBox b = box(c.node);
        EXPECT_DOUBLE_EQ(b.w, c.w) << c.node;
        EXPECT_DOUBLE_EQ(b.h, c.h) << c.node;
    }
}

TEST(TrayLabel, ScaledTo84PercentOfTheBarWhenTaller) {
    FakeMeasurer m;
    // 40 pt text is 28 high: scaled to 18.48, rounded up to 19.
    Size big = TrayLabel::contentSize(nodes(R"([{"t":"text","s":"a","size":40}])"), 22, m);
    EXPECT_EQ(big.height, 19);
    EXPECT_EQ(big.width, std::ceil(24 * 18.48 / 28));
    Size small = TrayLabel::contentSize(nodes(R"([{"t":"bar"}])"), 22, m);
    EXPECT_EQ(small, (Size{34, 6}));
    EXPECT_EQ(TrayLabel::contentSize(nodes(R"([])"), 22, m), (Size{}));
    EXPECT_EQ(TrayLabel::contentSize(nodes(R"([{"t":"nope"},{"t":"nope"}])"), 22, m), (Size{}));
}

TEST(TrayLabel, ColoursWeightsAndFractions) {
    auto color = [](const char *json) {
        Value v = *native::parseJSON(json);
        return TrayLabel::colorToken(&v);
    };
    EXPECT_EQ(color(R"("#ff8000")"), (LabelColor{LabelColor::Kind::rgb, 255, 128, 0}));
    EXPECT_EQ(color(R"("ff8000")"), std::nullopt);
    EXPECT_EQ(color(R"("#fff")"), std::nullopt);
    EXPECT_EQ(color(R"("WARNING")")->kind, LabelColor::Kind::orange);
    EXPECT_EQ(color(R"("muted")")->kind, LabelColor::Kind::secondary);
    EXPECT_EQ(color(R"("")"), std::nullopt);
    EXPECT_EQ(box(R"({"t":"bar","color":"nope"})").color->kind, LabelColor::Kind::accent);
    EXPECT_EQ(box(R"({"t":"text","s":"a","color":"nope"})").color, std::nullopt);
    EXPECT_EQ(TrayLabel::fontWeight(nullptr), FontWeight::semibold);
    Value bold("Bold");
    EXPECT_EQ(TrayLabel::fontWeight(&bold), FontWeight::semibold);
    EXPECT_FALSE(box(R"({"t":"text","s":"1","mono":false})").mono);
    EXPECT_TRUE(box(R"({"t":"text","s":"1","mono":"no"})").mono);

    auto f = [](const char *json) { return TrayLabel::fraction(*native::parseJSON(json)); };
    EXPECT_DOUBLE_EQ(f(R"({"value":30})"), 0.3);
    EXPECT_DOUBLE_EQ(f(R"({"value":0.0001,"max":0})"), 1);
    EXPECT_DOUBLE_EQ(f(R"({"value":-3})"), 0);
    EXPECT_DOUBLE_EQ(f(R"({"value":50,"max":200})"), 0.25);
}

TEST(TrayLabel, SparklinePoints) {
    auto flat = TrayLabel::sparklinePoints(box(R"({"t":"sparkline","values":[5,5,5],"w":20,"h":10})"));
    ASSERT_EQ(flat.size(), 3u);
    for (auto &[x, y] : flat)
        EXPECT_DOUBLE_EQ(y, 1); // the bottom inset
    EXPECT_DOUBLE_EQ(flat[2].first, 19);
    EXPECT_TRUE(TrayLabel::sparklinePoints(box(R"({"t":"sparkline","values":[5,"x"]})")).empty());
}

TEST(TrayLabel, ImageSourcesAreBoundedAndRegular) {
    testing::TempDir dir;
    std::string fifo = dir.path + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(TrayLabel::decodeSrc(fifo), std::nullopt); // returns at once, never waits for a writer
    EXPECT_EQ(TrayLabel::decodeSrc(dir.path), std::nullopt);
    EXPECT_EQ(TrayLabel::decodeSrc("/dev/zero"), std::nullopt);
    std::string file = dir.path + "/img";
    std::ofstream(file) << "IMGDATA";
    EXPECT_EQ(TrayLabel::decodeSrc(file), "IMGDATA");
    std::string big = dir.path + "/big";
    std::ofstream(big) << std::string(TrayLabel::kMaxImageBytes + 1, 'x');
    EXPECT_EQ(TrayLabel::decodeSrc(big), std::nullopt);
    std::string url = "data:image/png;base64," + std::string(TrayLabel::kMaxImageBytes * 4 / 3 + 100, 'A');
    EXPECT_EQ(TrayLabel::decodeSrc(url), std::nullopt);
    EXPECT_EQ(TrayLabel::decodeSrc("data:x,SU1H\n!R0\n"), "IMGG"); // characters outside the alphabet skipped
}

TEST(TrayLabel, LiveTextsShowTheirTextAtTheTimeGiven) {
    const int64_t t = 1700000000123; // 2023-11-14T22:13:20.123Z
    auto label = nodes(R"([{"t":"hstack","gap":4,"children":[{"t":"icon","symbol":"clock"},
        {"t":"text","s":"","live":{"op":"now","format":"HH:mm:ss","interval":1000}},
        {"t":"vstack","children":[{"t":"text","s":"","live":{"op":"now","format":"iso","interval":250},"color":"red"},
                                  {"t":"text","s":"","live":{"op":"countdown","period":30,"interval":5000}}]}]},
        {"t":"text","s":"plain","live":{"op":"upper"}},{"t":"icon","live":{"op":"now"}}])");
    auto shown = TrayLabel::evaluated(label, t);
    EXPECT_EQ(native::toJSON(Value(native::List(shown))),
              R"([{"t":"hstack","gap":4,"children":[{"t":"icon","symbol":"clock"},)"
              R"({"t":"text","s":"1700000000123","live":{"op":"now","format":"HH:mm:ss","interval":1000}},)"
              R"({"t":"vstack","children":[{"t":"text","s":"2023-11-14T22:13:20.123Z","live":{"op":"now","format":"iso",)"
              R"("interval":250},"color":"red"},{"t":"text","s":"10","live":{"op":"countdown","period":30,"interval":5000}}]}]},)"
              R"({"t":"text","s":"plain","live":{"op":"upper"}},{"t":"icon","live":{"op":"now"}}])");
    EXPECT_EQ(TrayLabel::liveIntervalMs(label), 250);
    EXPECT_EQ(TrayLabel::liveIntervalMs(nodes(R"([{"t":"text","s":"","live":{"op":"now","interval":1}}])")), 100);
    EXPECT_EQ(TrayLabel::liveIntervalMs(nodes(R"([{"t":"text","s":"a"},{"t":"text","live":{"op":"upper"}}])")),
              std::nullopt);
    // The measured width follows the text shown, not the directive.
    FakeMeasurer m;
    Size live = TrayLabel::contentSize(TrayLabel::evaluated(nodes(R"([{"t":"text","s":"","live":{"op":"countdown","period":30}}])"), t), 22, m);
    EXPECT_EQ(live.width, TrayLabel::contentSize(nodes(R"([{"t":"text","s":"10"}])"), 22, m).width);
}

TEST(TrayLabel, IconNamesOfTheUiLanguageReachTheIconSet) {
    EXPECT_EQ(TrayLabel::iconSymbol("search"), "magnifyingglass");
    EXPECT_EQ(TrayLabel::iconSymbol("chevron.left"), "chevron.left"); // already the set's own name
    EXPECT_EQ(TrayLabel::iconSymbol("no-such-icon"), "no-such-icon"); // left empty when drawn, as before
}

TEST(TrayLabel, DeepStacksStopAtTheirBound) {
    std::string deep;
    for (int i = 0; i < 60; ++i)
        deep += R"({"t":"hstack","children":[)";
    deep += R"({"t":"bar"})";
    for (int i = 0; i < 60; ++i)
        deep += "]}";
    auto v = native::parseJSON(deep);
    ASSERT_TRUE(v);
    FakeMeasurer m;
    LabelBox b = TrayLabel::measure(*v, m);
    EXPECT_EQ(b.w, 0); // the bar sits beyond the bound and draws as nothing
}

} // namespace
} // namespace tovra::host
