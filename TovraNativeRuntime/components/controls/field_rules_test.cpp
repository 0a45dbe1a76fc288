// The controls' toolkit-free rules: state paths, bindings, metrics, choices and the write
// rules of the number field, slider and date picker.
#include "TovraNativeRuntime/components/controls/field_rules.h"

#include "TovraNativeRuntime/core/prop_resolver.h"
#include "core/tovra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

using namespace tovra::native;

namespace {

Object obj(std::string_view text) { return parseJSON(text)->asObject(); }

// Mirror calls of a root scope, to see what reaches the core.
struct Recorded {
    std::shared_ptr<ScopeRegistry> scope = ScopeRegistry::make();
    std::vector<std::pair<std::string, std::string>> mirrored;
    Recorded() {
        scope->stateMirror = [this](const std::string &p, const std::string &v) { mirrored.emplace_back(p, v); };
    }
};

std::vector<NodePtr> nodes(std::string_view listJSON) {
    std::vector<NodePtr> out;
    std::optional<Value> list = parseJSON(listJSON);
    for (const Value &v : list->asList())
        out.push_back(*Node::fromJSON(v));
    return out;
}

// One core for the suite, so that child props resolve as they do in a window.
class FieldRulesWithCore : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/tovra-controls-logic-XXXXXX";
        dir_ = mkdtemp(tmpl);
        core_ = tovra_open(dir_.c_str());
        ASSERT_NE(core_, nullptr);
    }
    static void TearDownTestSuite() {
        tovra_close(core_);
        std::filesystem::remove_all(dir_);
    }
    void SetUp() override { EvaluatorHandleAccess::install(core_); }
    void TearDown() override { EvaluatorHandleAccess::install(nullptr); }
    static inline std::string dir_;
    static inline void *core_ = nullptr;
};

} // namespace

namespace tovra::native {
void PrintTo(const OptionSpec &o, std::ostream *os) { *os << "(" << o.value << ", " << o.label << ")"; }
} // namespace tovra::native

TEST(FieldRules, BindPaths) {
    struct Case {
        std::string_view props;
        std::optional<std::string> path;
    } cases[] = {
        {R"({"bind":"/state/q","name":"x"})", "/state/q"},
        {R"({"bind":"","name":"q"})", "/form/q"},
        {R"({"bind":5,"name":"q"})", "/form/q"},
        {R"({"name":"a/b"})", "/form/a/b"},
        {R"({"name":""})", std::nullopt},
        {R"({"name":7})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"bind":"settings-without-slash"})", "settings-without-slash"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bindPath(obj(c.props)), c.path) << c.props;
}

TEST(FieldRules, StringBindingReadsTextAndWritesStrings) {
    Recorded r;
    r.scope->setForm(obj(R"({"n":3,"f":2.5,"b":true,"z":null,"o":{"k":1}})"));
    struct Case {
        std::string_view path, text;
    } cases[] = {{"/form/n", "3"}, {"/form/f", "2.5"}, {"/form/b", "true"},
                 {"/form/z", ""},  {"/form/gone", ""}, {"/form/o", R"({"k":1})"}};
    for (const Case &c : cases)
        EXPECT_EQ(stringBinding(r.scope, std::string(c.path), "x").get(), c.text) << c.path;

    auto b = stringBinding(r.scope, "/form/n", "x");
    b.set("42");
    EXPECT_EQ(*jsonPointerGet(Value(r.scope->stateTree()), "/form/n"), Value("42"));
    ASSERT_EQ(r.mirrored.size(), 1u);
    EXPECT_EQ(r.mirrored[0], (std::pair<std::string, std::string>{"/form/n", R"("42")"}));

    auto unbound = stringBinding(r.scope, std::nullopt, "fallback");
    EXPECT_FALSE(unbound.bound());
    EXPECT_EQ(unbound.get(), "fallback");
    unbound.set("ignored");
    EXPECT_EQ(r.mirrored.size(), 1u);
}

TEST(FieldRules, BoolBindingReadsTruthAndWritesBooleans) {
    Recorded r;
    r.scope->setForm(obj(R"({"s":"false","zero":0,"no":"no","e":"","l":[]})"));
    struct Case {
        std::string_view path;
        bool on;
    } cases[] = {{"/form/s", true}, {"/form/zero", false}, {"/form/no", true},
                 {"/form/e", false}, {"/form/l", false},   {"/form/gone", false}};
    for (const Case &c : cases)
        EXPECT_EQ(boolBinding(r.scope, std::string(c.path), true).get(), c.on) << c.path;

    auto agree = boolBinding(r.scope, "/form/agree", true);
    EXPECT_FALSE(agree.get());
    agree.set(!agree.get());
    agree.set(!agree.get());
    ASSERT_EQ(r.mirrored.size(), 2u);
    EXPECT_EQ(r.mirrored[0].second, "true");
    EXPECT_EQ(r.mirrored[1].second, "false");

    auto unbound = boolBinding(r.scope, std::nullopt, true);
    EXPECT_TRUE(unbound.get());
    unbound.set(false);
    EXPECT_EQ(r.mirrored.size(), 2u);
}

TEST(FieldRules, Metrics) {
    EXPECT_EQ(tvFieldMetrics(std::nullopt), (FieldMetrics{11, 7, "callout"}));
    EXPECT_EQ(tvFieldMetrics("xl"), (FieldMetrics{11, 7, "callout"}));
    EXPECT_EQ(tvFieldMetrics("SM"), (FieldMetrics{11, 7, "callout"}));
    EXPECT_EQ(tvFieldMetrics("sm"), (FieldMetrics{8, 5, "caption"}));
    EXPECT_EQ(tvFieldMetrics("lg"), (FieldMetrics{14, 10, "body"}));
}

TEST(FieldRules, RowsAsChoices) {
    struct Case {
        std::string_view row;
        std::optional<OptionSpec> choice;
    } cases[] = {
        {R"({"id":1,"name":"A"})", OptionSpec{"1", "A"}},
        {R"({"id":"b"})", OptionSpec{"b", "b"}},
        {R"({"id":"c","name":""})", OptionSpec{"c", "c"}},
        {R"({"id":"d","name":null})", OptionSpec{"d", "d"}},
        {R"({"id":2.5,"name":true})", OptionSpec{"2.5", "true"}},
        {R"({"id":""})", std::nullopt},
        {R"({"id":null,"name":"N"})", std::nullopt},
        {R"({"name":"N"})", std::nullopt},
        {R"({})", std::nullopt},
        {R"("id")", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rowOption(*parseJSON(c.row), "id", "name"), c.choice) << c.row;
}

TEST_F(FieldRulesWithCore, ChildrenAsChoices) {
    auto kids = nodes(R"([
        {"type":"Option","props":{"value":"r","label":"Red"}},
        {"type":"Option","props":{"value":"g"}},
        {"type":"Option","props":{"value":"","label":"None"}},
        {"type":"Option","props":{"value":null}},
        {"type":"Radio","props":{"value":"x"}},
        {"type":"VStack","children":[{"type":"Option","props":{"value":"deep"}}]},
        {"type":"Option","props":{"value":"b","label":""}},
        {"type":"Option","props":{"value":5}},
        {"type":"option","props":{"value":"lower"}},
        {"type":"Option","props":{"value":{"op":"state","path":"/state/v"},"label":"From state"}}])");
    EvalCtx ctx;
    ctx.state = parseJSON(R"({"state":{"v":"sv"}})");
    EXPECT_EQ(optionSpecs(kids, "Option", ctx),
              (std::vector<OptionSpec>{{"r", "Red"}, {"g", "g"}, {"b", ""}, {"5", "5"}, {"sv", "From state"}}));
    EXPECT_EQ(optionSpecs(kids, "Radio", ctx), (std::vector<OptionSpec>{{"x", "x"}}));
    EXPECT_TRUE(optionSpecs(std::nullopt, "Option", ctx).empty());
}

TEST_F(FieldRulesWithCore, ACollectionWinsOverChildrenEvenBeforeItsRows) {
    auto kids = nodes(R"([{"type":"Option","props":{"value":"child"}}])");
    DataController data{std::weak_ptr<DataDispatcher>()};
    OptionSource src{"tags", "", "name", std::nullopt};
    EXPECT_TRUE(selectOptions(src, kids, Value(Object()), &data).empty());
    EXPECT_TRUE(selectOptions(src, kids, Value(Object()), nullptr).empty());
    src.collection = "";
    EXPECT_EQ(selectOptions(src, kids, Value(Object()), &data), (std::vector<OptionSpec>{{"child", "child"}}));
}

TEST(FieldRules, NumberFieldWrites) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        std::optional<double> lo, hi, stored;
    } cases[] = {
        {25, 0, 10, 10},   {-3, 0, 10, 0},   {4.5, 0, 10, 4.5}, {inf, 0, 10, std::nullopt},
        {-inf, {}, {}, std::nullopt}, {NAN, {}, {}, std::nullopt}, {1e300, {}, {}, 1e300},
        {8 + 5, {}, 10, 10}, {-5, {}, {}, -5},
        // Bounds the wrong way round: the lower bound goes first, then the upper one wins.
        {5, 10, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(numberFieldWrite(c.x, c.lo, c.hi), c.stored) << c.x;
}

TEST(FieldRules, SliderSnapsFromMinAndClampsToTheTrack) {
    struct Case {
        double min, max, step, x;
        std::optional<double> stored;
    } cases[] = {
        {0, 100, 5, 42.4, 40}, {0, 100, 5, 42.5, 45}, {0, 100, 5, 250, 100}, {0, 100, 5, -7, 0},
        {1, 9, 2, 3, 3},       {1, 9, 2, 4, 5},       {1, 9, 2, 1, 1},       {1, 9, 2, 9, 9},
        {0, 1, 0, 0.123, 0.123}, {0, 1, -1, 0.5, 0.5}, {10, 5, 1, 7, 10},    {0, 100, 5, NAN, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SliderTrack::make(c.min, c.max, c.step).write(c.x), c.stored)
            << c.min << " " << c.max << " " << c.step << " " << c.x;
}

TEST(FieldRules, SliderTicks) {
    auto t = SliderTrack::make(1, 9, 2);
    EXPECT_EQ(t.ticks, 4);
    std::vector<double> stored;
    for (int i = 0; i <= t.ticks; ++i)
        stored.push_back(*t.write(t.valueOf(i)));
    EXPECT_EQ(stored, (std::vector<double>{1, 3, 5, 7, 9}));
    EXPECT_EQ(t.tickOf(250), 4);
    EXPECT_EQ(t.tickOf(-1), 0);

    // A fine step over a wide range stays within the tick cap, and each tick is still a
    // whole number of steps.
    for (auto [min, max, step] : {std::tuple{0.0, 1e12, 0.01}, {-1e300, 1e300, 0.0}, {0.0, 1e308, 1e-300}}) {
        auto wide = SliderTrack::make(min, max, step);
        EXPECT_GT(wide.ticks, 0);
        EXPECT_LE(wide.ticks, SliderTrack::kMaxTicks);
        EXPECT_EQ(wide.tickOf(max), wide.ticks);
        EXPECT_EQ(wide.valueOf(wide.ticks), wide.max);
    }
    auto zeroStep = SliderTrack::make(0, 1, 0);
    EXPECT_DOUBLE_EQ(zeroStep.tick, 0.01);
    EXPECT_EQ(zeroStep.ticks, 100);
    auto point = SliderTrack::make(10, 5, 1);
    EXPECT_EQ(point.ticks, 0);
    EXPECT_EQ(point.valueOf(0), 10);
}

TEST(FieldRules, DateModes) {
    struct Case {
        std::string_view mode, pattern;
        DateMode::Kind kind;
        bool seeds;
    } cases[] = {
        {"date", "yyyy-MM-dd", DateMode::Kind::Date, true},
        {"", "yyyy-MM-dd", DateMode::Kind::Date, true},
        {"datetime", "yyyy-MM-dd'T'HH:mm", DateMode::Kind::DateTime, false},
        {"time", "HH:mm", DateMode::Kind::Time, false},
        {"Date", "yyyy-MM-dd", DateMode::Kind::Date, false},
        {"month", "yyyy-MM-dd", DateMode::Kind::Date, false},
    };
    for (const Case &c : cases) {
        DateMode m = dateMode(c.mode);
        EXPECT_EQ(m.pattern, c.pattern) << c.mode;
        EXPECT_EQ(m.kind, c.kind) << c.mode;
        EXPECT_EQ(m.seeds, c.seeds) << c.mode;
    }
}
