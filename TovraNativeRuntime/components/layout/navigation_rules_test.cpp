// The router's stack, sheet heights and error text; the tabs' specs and active value; the
// accordion's open items; the branch of a Show.
#include "TovraNativeRuntime/components/layout/navigation_rules.h"

#include <gtest/gtest.h>

using namespace tovra::native;
using namespace tovra::native::nav;

namespace {

NodePtr node(std::string_view json) { return *Node::fromText(json).value(); }
Object obj(std::string_view json) { return parseJSON(json)->asObject(); }

const char *kRouter = R"({"type":"Router","children":[
  {"type":"Page","props":{"path":"/a"}},
  {"type":"Page","props":{"path":"/b","presentation":"sheet","detents":" large ,,medium"}},
  {"type":"Page","props":{"path":"/c"}},
  {"type":"Page","props":{"path":"/m","presentation":"modal","detents":"medium"}},
  {"type":"Page","props":{"path":"/p","presentation":"popover","detents":"large","dismissable":false}},
  {"type":"Page","props":{"path":""}},
  {"type":"Page"},
  {"type":"Text","props":{"path":"/t"}},
  {"type":"Page","props":{"path":"/c","title":"later"}}]})";

std::vector<std::string> ids(const std::vector<ResolvedEntry> &v) {
    std::vector<std::string> out;
    for (const auto &e : v)
        out.push_back(e.id);
    return out;
}

} // namespace

TEST(RouterRules, PagesByPathKeepsRoutablePagesLaterWins) {
    auto pages = pagesByPath(*node(kRouter));
    std::vector<std::string> keys;
    for (const auto &[k, _] : pages)
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"/a", "/b", "/c", "/m", "/p"}));
    EXPECT_TRUE(pages["/c"]->props->find("title"));
    EXPECT_EQ(noRootText("/x", pages), R"(Router: no root page (initial='/x', defined=["/a", "/b", "/c", "/m", "/p"]))");
    EXPECT_EQ(noRootText("", {}), "Router: no root page (initial='', defined=[])");
}

TEST(RouterRules, ResolvedAndSplitTable) {
    auto pages = pagesByPath(*node(kRouter));
    struct Case {
        const char *state;
        std::vector<std::string> push, overlays;
    } cases[] = {
        {"{}", {}, {}},
        {R"({"_router":5})", {}, {}},
        {R"({"_router":{"stacks":{"main":{"stack":[{"path":"/a"},{"path":"/c","id":"c1"},{"path":"/c","id":"c2"}]}}}})",
         {"/a", "c1", "c2"}, {}},
        // An empty active name is the core's "main".
        {R"({"_router":{"active":"","stacks":{"main":{"stack":[{"path":"/a"}]}}}})", {"/a"}, {}},
        {R"({"_router":{"active":"other","stacks":{"main":{"stack":[{"path":"/a"}]}}}})", {}, {}},
        // A push above an overlay is an overlay too.
        {R"({"_router":{"stacks":{"main":{"stack":[{"path":"/a"},{"path":"/b"},{"path":"/c"}]}}}})", {"/a"},
         {"/b", "/c"}},
        // Unknown paths and entries without a string path vanish.
        {R"({"_router":{"stacks":{"main":{"stack":[{"path":"/zz"},{},{"path":3},{"path":"/a"}]}}}})", {"/a"}, {}},
        // One element that is no object empties the stack.
        {R"({"_router":{"stacks":{"main":{"stack":[{"path":"/a"},7]}}}})", {}, {}},
        {R"({"_router":{"stacks":{"main":{"stack":{"path":"/a"}}}}})", {}, {}},
        {R"({"_router":{"stacks":{"main":[{"path":"/a"}]}}})", {}, {}},
    };
    for (const Case &c : cases) {
        Split s = split(resolved(obj(c.state), pages));
        EXPECT_EQ(ids(s.pushStack), c.push) << c.state;
        EXPECT_EQ(ids(s.overlays), c.overlays) << c.state;
    }
}

TEST(RouterRules, DetentsTable) {
    struct Case {
        const char *text;
        unsigned want;
    } cases[] = {
        {"", 0},
        {"medium", detentMedium},
        {" large ,, \tmedium\t", detentMedium | detentLarge},
        {"Large", 0},
        {"large,large", detentLarge},
        {"medium\n", 0},
        {",", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseDetents(c.text), c.want) << c.text;

    auto pages = pagesByPath(*node(kRouter));
    auto entries = resolved(
        obj(R"({"_router":{"stacks":{"main":{"stack":[{"path":"/m"},{"path":"/p"},{"path":"/b"},{"path":"/a"}]}}}})"),
        pages);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(sheetDetents(entries[0]), unsigned(detentLarge));
    EXPECT_EQ(sheetDetents(entries[1]), unsigned(detentMedium));
    EXPECT_FALSE(entries[1].dismissable);
    EXPECT_EQ(sheetDetents(entries[2]), detentMedium | detentLarge);
    EXPECT_EQ(sheetDetents(entries[3]), detentMedium | detentLarge);
    EXPECT_TRUE(entries[3].dismissable);
}

TEST(TabsRules, SpecsActiveValueAndBadges) {
    NodePtr tab = node(R"({"type":"Tab"})");
    EXPECT_FALSE(tabSpec(node(R"({"type":"Text"})"), obj(R"({"value":"a"})")));
    EXPECT_FALSE(tabSpec(tab, obj(R"({"value":5})")));
    EXPECT_FALSE(tabSpec(tab, obj(R"({"label":"x"})")));
    auto empty = tabSpec(tab, obj(R"({"value":""})"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->label, "");
    EXPECT_EQ(tabSpec(tab, obj(R"({"value":"v"})"))->label, "v");

    struct Badge {
        const char *badge;
        std::optional<std::string> shown;
    } badges[] = {{"3", "3"}, {"0", std::nullopt}, {"\"0\"", std::nullopt}, {"false", "false"},
                  {"\"\"", std::nullopt}, {"null", std::nullopt}, {"2.5", "2.5"}};
    for (const Badge &b : badges) {
        auto t = tabSpec(tab, obj(std::string(R"({"value":"v","icon":"home","badge":)") + b.badge + "}"));
        ASSERT_TRUE(t);
        EXPECT_EQ(barShowsBadge(*t) ? t->badge : std::nullopt, b.shown) << b.badge;
    }
    // A badge on a tab without an icon is not shown.
    EXPECT_FALSE(barShowsBadge(*tabSpec(tab, obj(R"({"value":"v","badge":3})"))));

    struct Active {
        const char *state, *id, *def, *want;
    } actives[] = {
        {"{}", "main", "", ""},
        {"{}", "main", "a", "a"},
        {R"({"_ui":{"tabs":{"main":"b"}}})", "main", "a", "b"},
        {R"({"_ui":{"tabs":{"main":""}}})", "main", "a", "a"},
        {R"({"_ui":{"tabs":{"main":5}}})", "main", "a", "a"},
        {R"({"_ui":{"tabs":{"":"c"}}})", "", "a", "c"},
        {R"({"_ui":{"tabs":7}})", "main", "a", "a"},
    };
    for (const Active &a : actives)
        EXPECT_EQ(activeTab(obj(a.state), a.id, a.def), a.want) << a.state;
    EXPECT_EQ(tabsPath("main"), "/state/_ui/tabs/main");
    EXPECT_EQ(tabsForm("segmented"), TabsForm::top);
    EXPECT_EQ(tabsForm("toolbar"), TabsForm::toolbar);
    EXPECT_EQ(tabsForm("bottom"), TabsForm::bottom);
}

TEST(AccordionRules, OpenItemsAndToggles) {
    using L = std::vector<std::string>;
    Value def = *parseJSON(R"(["a"])");
    Value mixed = *parseJSON(R"(["a",1])");
    EXPECT_EQ(defaultOpenOf(&def), L{"a"});
    EXPECT_EQ(defaultOpenOf(&mixed), L{});
    EXPECT_EQ(defaultOpenOf(nullptr), L{});

    EXPECT_EQ(expandedSet(obj("{}"), "x", {"a"}), L{"a"});
    EXPECT_EQ(expandedSet(obj(R"({"_ui":{"accordion":{"x":"a"}}})"), "x", {"d"}), L{"d"});
    EXPECT_EQ(expandedSet(obj(R"({"_ui":{"accordion":{"x":["a",1,"b"]}}})"), "x", {"d"}), (L{"a", "b"}));
    EXPECT_EQ(expandedSet(obj(R"({"_ui":{"accordion":{"x":[]}}})"), "x", {"d"}), L{});

    struct Case {
        L open;
        const char *v;
        bool multiple;
        L want;
    } cases[] = {
        {{"a"}, "b", false, {"b"}},
        {{"a"}, "b", true, {"a", "b"}},
        {{"a", "b"}, "a", false, {"b"}},
        {{"a", "a"}, "a", true, {"a"}},
        {{}, "", false, {""}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(toggled(c.open, c.v, c.multiple), c.want) << c.v;
}

TEST(ShowRules, WhenDecidesThenUnless) {
    struct Case {
        const char *props;
        bool children;
    } cases[] = {
        {"{}", true},
        {R"({"when":false})", false},
        {R"({"when":true})", true},
        {R"({"unless":true})", false},
        {R"({"unless":false})", true},
        {R"({"when":"yes"})", true},
        {R"({"when":"yes","unless":true})", false},
        {R"({"when":true,"unless":true})", true},
        {R"({"other":1})", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(showsChildren(obj(c.props)), c.children) << c.props;
}
