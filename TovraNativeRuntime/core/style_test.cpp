#include "TovraNativeRuntime/core/style.h"

#include "TovraNativeRuntime/core/core_entries.h"
#include "TovraNativeRuntime/core/render_log.h"
#include "core/tovra.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tovra::native;

namespace {

const std::string kBase = R"("truncate":false,"flex":false,"hidden":false)";

std::expected<TovraStyle, std::string> decodeWith(std::string_view members) {
    return decodeTovraStyleText("{" + kBase + (members.empty() ? "" : ",") + std::string(members) + "}");
}

TEST(Style, StrictDecoding) {
    struct Case {
        std::string members;
        std::optional<std::string> error; // a part of the description, or success
        std::string json = "";            // the decoded record's JSON, minus the three flags
    } cases[] = {
        {R"("w":"auto")", {}, R"("w":"auto")"},
        {R"("w":"wide")", "unknown dimension: wide"},
        {R"("w":{})", "unknown dimension shape"},
        {R"("w":{"spacing":4,"px":10})", {}, R"("w":{"spacing":4})"},
        {R"("max_w":{"px":10.5})", {}, R"("max_w":{"px":10.5})"},
        {R"("w":{"spacing":-1})", "spacing"},
        {R"("bg":[255,0,0])", "too few channels"},
        {R"("bg":[255,0,0,255,7])", {}, R"("bg":[255,0,0,255])"},
        {R"("bg":[256,0,0,255])", "bg"},
        {R"("opacity":150)", {}, R"("opacity":150)"},
        {R"("opacity":256)", "opacity"},
        {R"("opacity":-1)", "opacity"},
        {R"("p":1.5)", "\"p\""},
        {R"("p":4.0,"gap":4294967295)", {}, R"("p":4,"gap":4294967295)"},
        {R"("gap":4294967296)", "gap"},
        {R"("font_weight":70000)", "font_weight"},
        {R"("p":true)", "\"p\""},
        {R"("letter_spacing":"wide","flex_wrap":{"x":1})", {}, ""},
        {R"("bg":null,"w":null,"fg_semantic":"fg-muted")", {}, R"("fg_semantic":"fg-muted")"},
        {R"("fg_semantic":3)", "fg_semantic"},
        {R"("gradient":{"dir":"br","from":[1,2,3,4],"to":null})", {}, R"("gradient":{"dir":"br","from":[1,2,3,4]})"},
        {R"("gradient":{"from":[1,2,3,4]})", "dir"},
        {R"("font_size":{"size_px":14})", "line_px"},
        {R"("rounded":{"px":4,"is_pill":1})", "is_pill"},
        {R"("shadow":{"radius":1,"y":2,"opacity":0.5})", {}, R"("shadow":{"radius":1.0,"y":2.0,"opacity":0.5})"},
    };
    for (const auto &c : cases) {
        auto s = decodeWith(c.members);
        if (c.error) {
            ASSERT_FALSE(s) << c.members;
            EXPECT_NE(s.error().find(*c.error), std::string::npos) << c.members << " gave " << s.error();
            continue;
        }
        ASSERT_TRUE(s) << c.members << ": " << s.error();
        std::string json = toJSON(Value(styleToJSON(*s)));
        std::string want = "{" + c.json + (c.json.empty() ? "" : ",") + kBase + "}";
        // The flags stand at their places in the record order; compare as sets of members.
        EXPECT_EQ(*parseJSON(json), *parseJSON(want)) << c.members << " gave " << json;
    }
}

TEST(Style, TheFirstFaultInReadingOrderIsReported) {
    // "truncate" is read before "rounded" and "font_size", "w" before "gradient".
    auto s = decodeTovraStyleText(R"({"flex":true,"hidden":false,"font_size":1,"w":"x","gradient":5})");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "unknown dimension: x");
    s = decodeTovraStyleText(R"({"flex":true,"hidden":false,"rounded":5})");
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().find("truncate"), std::string::npos);
    EXPECT_FALSE(decodeTovraStyleText(R"({"flex":1,"hidden":false,"truncate":false})"));
    EXPECT_FALSE(decodeTovraStyleText("[1]"));
    EXPECT_FALSE(decodeTovraStyleText("{"));
}

// A parser that counts and can be told to answer badly.
struct FakeParser {
    static inline int calls = 0;
    static inline const char *answer = nullptr;
    static char *parse(const char *, uint8_t target) {
        ++calls;
        EXPECT_EQ(target, 1);
        return answer ? strdup(answer) : nullptr;
    }
};

class StyleCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        static const CoreEntries fake = {&tovra_resolve_props, &FakeParser::parse, &tovra_free_string};
        setCoreEntries(&fake);
        setRenderLogSink([this](std::string_view l) { log.emplace_back(l); });
        FakeParser::calls = 0;
    }
    void TearDown() override {
        setCoreEntries(nullptr);
        setRenderLogSink(nullptr);
    }
    std::vector<std::string> log;
};

TEST_F(StyleCacheTest, EmptyStringsNeverReachTheCore) {
    EXPECT_EQ(parseTovraStyle(std::nullopt), TovraStyle{});
    EXPECT_EQ(parseTovraStyle(""), TovraStyle{});
    EXPECT_EQ(FakeParser::calls, 0);
}

TEST_F(StyleCacheTest, AFailedDecodeIsLoggedOnceAndCached) {
    FakeParser::answer = R"({"flex":false,"hidden":false})";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(parseTovraStyle("cache-test-missing-truncate"), TovraStyle{});
    EXPECT_EQ(FakeParser::calls, 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with("[tovra] style decode failed: ")) << log[0];

    FakeParser::answer = nullptr;
    EXPECT_EQ(parseTovraStyle("cache-test-null"), TovraStyle{});
    EXPECT_EQ(parseTovraStyle("cache-test-null"), TovraStyle{});
    EXPECT_EQ(FakeParser::calls, 2);
    EXPECT_EQ(log.size(), 1u) << "a NULL answer is not logged";

    FakeParser::answer = R"({"flex":true,"hidden":false,"truncate":false})";
    EXPECT_TRUE(parseTovraStyle("  ").flex) << "spaces are not empty";
    EXPECT_FALSE(parseTovraStyle("   ").flex == false);
    EXPECT_EQ(FakeParser::calls, 4) << "strings differing in spaces are two entries";
}

TEST(StyleRealParser, ClassesDecode) {
    setCoreEntries(nullptr);
    TovraStyle s = parseTovraStyle("p-4 rounded-lg flex w-full opacity-50");
    EXPECT_EQ(s.p, 4u);
    EXPECT_EQ(s.rounded, (RoundedShape{8, false}));
    EXPECT_TRUE(s.flex);
    EXPECT_EQ(s.w, (TovraDimension{TovraDimension::Case::full}));
    EXPECT_EQ(s.opacity, 50);
}

} // namespace
