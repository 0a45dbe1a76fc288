#include "TovraNativeRuntime/components/texts/text_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

using namespace tovra::native;

namespace {

std::optional<Value> json(const char *text) {
    auto v = parseJSON(text);
    EXPECT_TRUE(v) << text;
    return v;
}

Object object(const char *text) {
    auto v = json(text);
    return v && v->isObject() ? v->asObject() : Object{};
}

std::string envelope(const char *data) {
    return std::string(R"({"ok":true,"data":)") + data + "}";
}

} // namespace

TEST(LiveText, DirectivesAndKinds) {
    struct Case {
        const char *value;
        bool directive;
        LiveKind kind;
    } cases[] = {
        {"null", false, LiveKind::plain},          {R"("abc")", false, LiveKind::plain},
        {"3", false, LiveKind::plain},             {"{}", false, LiveKind::plain},
        {R"({"interval":5})", false, LiveKind::plain}, {R"({"op":7})", false, LiveKind::plain},
        {R"({"op":"now"})", true, LiveKind::now},  {R"({"op":"countdown"})", true, LiveKind::countdown},
        {R"({"op":"later"})", true, LiveKind::plain}, {R"({"op":"Now"})", true, LiveKind::plain},
    };
    for (const auto &c : cases) {
        auto dir = liveDirective(json(c.value));
        EXPECT_EQ(dir.has_value(), c.directive) << c.value;
        EXPECT_EQ(liveKind(dir), c.kind) << c.value;
    }
    EXPECT_FALSE(liveDirective(std::nullopt));
}

TEST(LiveText, IntervalsFormatsAndCountdowns) {
    struct I {
        const char *dir;
        int ms;
    } intervals[] = {{R"({"op":"now"})", 1000},           {R"({"op":"now","interval":1})", 100},
                     {R"({"op":"now","interval":250})", 250}, {R"({"op":"now","interval":"250"})", 1000},
                     {R"({"op":"now","interval":-4})", 100},  {R"({"op":"now","interval":1e300})", 86400000}};
    for (const auto &c : intervals)
        EXPECT_EQ(liveIntervalMs(object(c.dir)), c.ms) << c.dir;

    const int64_t t = 1767225600123; // 2026-01-01T00:00:00.123Z
    struct T {
        const char *dir;
        const char *text;
    } texts[] = {
        {R"({"op":"now"})", "1767225600123"},
        {R"({"op":"now","format":"epoch_seconds"})", "1767225600"},
        {R"({"op":"now","format":"iso"})", "2026-01-01T00:00:00.123Z"},
        {R"({"op":"now","format":"weird"})", "1767225600123"},
        {R"({"op":"now","format":5})", "1767225600123"},
        {R"({"op":"countdown"})", "30"},                 // s % 30 == 0 gives the whole period
        {R"({"op":"countdown","period":7})", "7"},       // 1767225600 % 7 == 0
        {R"({"op":"countdown","period":0})", "1"},
        {R"({"op":"countdown","period":"7"})", "30"},
        {R"({"op":"countdown","period":1e300})", "1432774400"},
        {R"({"op":"countdown","period":-3e300})", "1"},
    };
    for (const auto &c : texts)
        EXPECT_EQ(liveText(object(c.dir), t), c.text) << c.dir;
    EXPECT_EQ(liveText(object(R"({"op":"countdown","period":60})"), t + 1000), "59");
    EXPECT_TRUE(std::regex_match(isoMillis(0), std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)")));
    EXPECT_EQ(isoMillis(-1), "1969-12-31T23:59:59.999Z");
}

TEST(LiveText, NodePropsShowTheirTextButWhatTheViewDrawsLive) {
    const int64_t t = 1767225600123;
    struct C {
        const char *type, *props, *shown;
        int every;
    } cases[] = {
        {"Tag", R"({"label":{"op":"countdown","period":7},"color":"blue"})", R"({"label":"7","color":"blue"})", 1000},
        // The shortest period of the live props; a directive that is not live stays.
        {"Alert", R"({"title":{"op":"now","interval":250,"format":"epoch_seconds"},"description":{"op":"countdown"},"x":{"op":"state"}})",
         R"({"title":"1767225600","description":"30","x":{"op":"state"}})", 250},
        // A Text, a Heading and a Badge redraw their content themselves.
        {"Badge", R"({"content":{"op":"countdown"},"color":{"op":"countdown"}})", R"({"content":{"op":"countdown"},"color":"30"})", 1000},
        {"Text", R"({"content":{"op":"countdown"}})", R"({"content":{"op":"countdown"}})", 0},
        {"Button", R"({"label":"plain","onClick":[{"action":"a"}]})", R"({"label":"plain","onClick":[{"action":"a"}]})", 0},
    };
    for (const auto &c : cases) {
        Object props = object(c.props);
        EXPECT_EQ(withLiveTexts(c.type, props, t), c.every) << c.type;
        EXPECT_EQ(Value(props), Value(object(c.shown))) << c.type;
    }
}

TEST(TextRules, ColourWordsHighlightsAndFonts) {
    const Rgba labelC = systemColorByName("labelColor")->light;
    EXPECT_EQ(textColorFor("danger").light, systemColorByName("systemRed")->light);
    EXPECT_EQ(textColorFor("destructive").light, systemColorByName("systemRed")->light);
    EXPECT_EQ(textColorFor("primary").light, TvTheme::token("accent")->light);
    for (const char *w : {"default", "muted", "info", "", "Danger"})
        EXPECT_EQ(textColorFor(w).light, labelC) << w;
    EXPECT_EQ(hlColor("keyword.control").light, systemColorByName("systemPink")->light);
    EXPECT_EQ(hlColor("..keyword").light, systemColorByName("systemPink")->light);
    EXPECT_EQ(hlColor("constant.numeric").light, systemColorByName("systemOrange")->light);
    EXPECT_EQ(hlColor("variable.keyword").light, labelC);
    EXPECT_EQ(hlColor("...").light, labelC);
    EXPECT_EQ(hlColor("").light, labelC);

    EXPECT_EQ(textStyleFor(true, "lg"), "footnote");
    EXPECT_EQ(textStyleFor(false, "SM"), "subheadline");
    EXPECT_EQ(textStyleFor(false, "sm"), "caption");
    EXPECT_EQ(textStyleFor(false, "lg"), "body");
    struct H {
        double level;
        std::string_view style;
        bool bold, semibold;
    } headings[] = {{2.9, "title", true, false},     {7, "footnote", false, true}, {0, "footnote", false, true},
                    {1, "largeTitle", true, false},  {-1.5, "footnote", false, true}, {5, "subheadline", false, true},
                    {NAN, "footnote", false, true},  {1e300, "footnote", false, true}, {4, "headline", false, false}};
    for (const auto &h : headings) {
        HeadingFont f = headingFontFor(h.level);
        EXPECT_EQ(f.style, h.style) << h.level;
        EXPECT_EQ(f.bold, h.bold) << h.level;
        EXPECT_EQ(f.semibold, h.semibold) << h.level;
    }
}

TEST(TextRules, Runs) {
    auto runs = parseRuns({object(R"({"text":"a","marks":["strong","em","code","strike","strong"]})"),
                           object(R"({"text":"b","marks":["strong",3]})"),
                           object(R"({"text":"c","hl":"keyword.control","href":"https://x.org"})"),
                           object(R"({"text":"d","href":"file:///etc/passwd"})"),
                           object(R"({"text":"e","href":"not a url"})"), object(R"({"marks":["em"]})")});
    ASSERT_EQ(runs.size(), 6u);
    EXPECT_TRUE(runs[0].bold && runs[0].italic && runs[0].mono && runs[0].strike);
    EXPECT_FALSE(runs[1].bold); // a list with a non-string counts as no marks
    EXPECT_EQ(runs[2].hl, "keyword.control");
    EXPECT_EQ(runs[2].href, "https://x.org");
    EXPECT_FALSE(runs[3].href);
    EXPECT_FALSE(runs[4].href);
    EXPECT_EQ(runs[5].text, "");
    EXPECT_TRUE(runs[5].italic);
}

TEST(Markdown, RepliesToNodes) {
    EXPECT_EQ(toJSON(Value(markdownParams("# Hi"))), R"({"text":"# Hi"})");
    auto three = markdownNodes(envelope(R"({"nodes":[{"type":"Text","props":{"content":"a"}},{"props":{}},{"type":"Heading"}]})"));
    ASSERT_TRUE(three);
    ASSERT_EQ(three->size(), 2u);
    EXPECT_EQ((*three)[0]->type, "Text");
    EXPECT_EQ((*three)[1]->type, "Heading");
    EXPECT_FALSE(markdownNodes(envelope(R"({"html":"<p>"})")));
    EXPECT_FALSE(markdownNodes(envelope(R"({"nodes":{}})")));
    EXPECT_FALSE(markdownNodes(std::string(R"({"ok":false,"error":{"code":"X"}})")));
    EXPECT_FALSE(markdownNodes(std::string("not json")));
    EXPECT_FALSE(markdownNodes(std::nullopt));
    auto empty = markdownNodes(envelope(R"({"nodes":[]})"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    // Handlers and interactive types are cut out, at every depth.
    auto cut = markdownNodes(envelope(R"({"nodes":[
        {"type":"Button","props":{"label":"x","onClick":{"action":"data.delete"}}},
        {"type":"VStack","children":[
            {"type":"Link","props":{"label":"l","href":"https://x.org","onClick":{"action":"a"}}},
            {"type":"Input","props":{"bind":"/state/x"}},
            {"type":"Text","props":{"content":"t","onAppear":1,"once":true}}],
         "item":{"type":"Button"}}]})"));
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->size(), 1u);
    const Node &stack = *(*cut)[0];
    EXPECT_EQ(stack.type, "VStack");
    EXPECT_FALSE(stack.item);
    ASSERT_EQ(stack.children->size(), 2u);
    EXPECT_EQ(toJSON(Value(*(*stack.children)[0]->props)), R"({"label":"l","href":"https://x.org"})");
    EXPECT_EQ(toJSON(Value(*(*stack.children)[1]->props)), R"({"content":"t","once":true})");
}
