#include "TovraNativeRuntime/components/common/fill_rules.h"

#include <gtest/gtest.h>

using namespace tovra::native;

TEST(FillRules, TheFillRulesLookIntoNestedStacksOnly) {
    struct Case {
        const char *node;
        bool wants;
    } cases[] = {
        {R"({"type":"Spacer"})", true},
        {R"({"type":"Text","props":{"className":"flex"}})", true},
        {R"({"type":"Text","props":{"className":"flexible"}})", false},
        {R"({"type":"Text","props":{"className":"grow-0"}})", true},
        {R"({"type":"HStack","props":{"className":"w-32"},"children":[{"type":"Input"}]})", false},
        {R"({"type":"HStack","props":{"justify":"center"}})", true},
        {R"({"type":"VStack","children":[{"type":"HStack","children":[{"type":"Table"}]}]})", true},
        {R"({"type":"Card","children":[{"type":"Text"}]})", true},
        {R"({"type":"Button","children":[{"type":"Input"}]})", false},
    };
    for (const Case &c : cases) {
        auto node = Node::fromJSON(*parseJSON(c.node));
        ASSERT_TRUE(node) << c.node;
        EXPECT_EQ(layout::nodeWantsHFill(**node), c.wants) << c.node;
    }
    EXPECT_EQ(layout::hStackAlign(std::string("right")), layout::VAlign::center);
    EXPECT_EQ(layout::vStackAlign(std::string("right")), layout::HAlign::trailing);
    EXPECT_EQ(layout::vStackAlign(std::nullopt), layout::HAlign::leading);
}

TEST(FillRules, JustifyWordsAndTheSplitOfAPage) {
    using layout::Justify;
    for (const char *w : {"between", "around", "evenly"})
        EXPECT_EQ(layout::justifyOf(w), Justify::spread) << w;
    EXPECT_EQ(layout::justifyOf("right"), Justify::end);
    EXPECT_EQ(layout::justifyOf("center"), Justify::center);
    EXPECT_EQ(layout::justifyOf("Start"), Justify::none);
    auto node = [](const char *json) { return *Node::fromJSON(*parseJSON(json)); };
    EXPECT_TRUE(layout::isOverlayChild(*node(R"({"type":"Button","props":{"className":"fixed"}})")));
    EXPECT_TRUE(layout::isOverlayChild(*node(R"({"type":"Button","props":{"className":"absolute top-0"}})")));
    EXPECT_FALSE(layout::isOverlayChild(*node(R"({"type":"Button","props":{"className":"relative"}})")));
    EXPECT_FALSE(layout::isOverlayChild(*node(R"({"type":"Button","props":{"className":7}})")));
}
