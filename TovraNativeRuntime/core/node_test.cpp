#include "TovraNativeRuntime/core/node.h"

#include <gtest/gtest.h>

using namespace tovra::native;

namespace {

Value parsed(std::string_view text) {
    auto v = parseJSON(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : Value();
}

TEST(Node, DecodeFailsOnlyAtTheTop) {
    struct Case {
        std::string ui;
        std::optional<IRDecodeError> error;
    } cases[] = {
        {R"({"type":"Text"})", std::nullopt},
        {R"({})", IRDecodeError::missingType},
        {R"({"id":"x"})", IRDecodeError::missingType},
        {R"({"type":5})", IRDecodeError::missingType},
        {R"([{"type":"Text"}])", IRDecodeError::notDictionary},
        {R"("Text")", IRDecodeError::notDictionary},
    };
    for (const auto &c : cases) {
        auto node = Node::fromJSON(parsed(c.ui));
        if (c.error)
            EXPECT_EQ(node.error(), *c.error) << c.ui;
        else
            ASSERT_TRUE(node) << c.ui;
    }
    auto bare = *Node::fromJSON(parsed(R"({"type":"Text"})"));
    EXPECT_EQ(bare->type, "Text");
    EXPECT_FALSE(bare->id || bare->props || bare->children || bare->item || bare->trigger || bare->label ||
                 bare->popover || bare->fallback || bare->axPath());
}

TEST(Node, MalformedDescendantsAreDroppedOrLeftAbsent) {
    auto n = *Node::fromJSON(parsed(
        R"({"type":"VStack","id":7,"props":[1],"children":[{"type":"Text"},5,{"id":"x"}],"item":[{"type":"Text"}],"trigger":{"id":"t"},"label":{"type":"Text","id":"l"}})"));
    ASSERT_TRUE(n->children);
    EXPECT_EQ(n->children->size(), 1u);
    EXPECT_FALSE(n->id);
    EXPECT_FALSE(n->props);
    EXPECT_FALSE(n->item);
    EXPECT_FALSE(n->trigger);
    ASSERT_TRUE(n->label);
    EXPECT_EQ(n->label->id, "l");

    EXPECT_FALSE((*Node::fromJSON(parsed(R"({"type":"A","children":{"type":"B"}})")))->children);
    auto empty = *Node::fromJSON(parsed(R"({"type":"A","children":[]})"));
    ASSERT_TRUE(empty->children);
    EXPECT_TRUE(empty->children->empty());
}

TEST(Node, TextReaderWantsAnObjectOrAListAtTheTop) {
    EXPECT_FALSE(Node::fromText("\"Text\""));
    EXPECT_FALSE(Node::fromText("{"));
    EXPECT_EQ(Node::fromText("[]")->error(), IRDecodeError::notDictionary);
    EXPECT_TRUE(*Node::fromText(R"({"type":"Page"})"));
}

TEST(Node, PathsFollowChildrenThenSlots) {
    auto page = *Node::fromJSON(parsed(R"({"type":"Page","children":[{"type":"Text"},
        {"type":"DataList","label":{"type":"Text"},"item":{"type":"Card","children":[{"type":"A"},{"type":"B"}]}}],
        "fallback":{"type":"Text"}})"));
    page->assignAxPaths("ui");
    EXPECT_EQ(page->axPath(), "ui");
    const NodePtr &list = (*page->children)[1];
    EXPECT_EQ(list->label->axPath(), "ui.children[1].label");
    EXPECT_EQ((*list->item->children)[1]->axPath(), "ui.children[1].item.children[1]");
    EXPECT_EQ(page->fallback->axPath(), "ui.fallback");
}

TEST(Node, FindNodeSearchesChildrenBeforeSlotsAndSkipsFallback) {
    auto tree = *Node::fromJSON(parsed(R"({"type":"Page",
        "popover":{"type":"Modal","id":"__confirm","props":{"from":"slot"}},
        "children":[{"type":"Card","children":[{"type":"Modal","id":"__confirm","props":{"from":"child"}}]}],
        "fallback":{"type":"Text","id":"only-in-fallback"}})"));
    auto byId = [](std::string id) { return [id](const Node &n) { return n.id == id; }; };
    NodePtr found = findNode(tree, byId("__confirm"));
    ASSERT_TRUE(found);
    EXPECT_EQ(toJSON(*found->props->find("from")), "\"child\"");
    EXPECT_FALSE(findNode(tree, byId("only-in-fallback")));

    auto inTrigger = *Node::fromJSON(parsed(R"({"type":"Menu","trigger":{"type":"Button","id":"__confirm"}})"));
    EXPECT_TRUE(findNode(inTrigger, byId("__confirm")));
}

TEST(JsonPointer, Get) {
    Value root = parsed(R"({"a/b":1,"a~1":2,"a":{"b":3},"list":[10,20],"n":null,"":4})");
    struct Case {
        std::string pointer;
        std::optional<std::string> want;
    } cases[] = {
        {"/a~1b", "1"},    {"/a~01", "2"},   {"/a/b", "3"},       {"/list/1", "20"}, {"/list/+1", "20"},
        {"/list/01", "20"}, {"/list/-1", {}}, {"/list/2", {}},     {"/list/x", {}},   {"/list/", {}},
        {"/n", {}},         {"a/b", {}},      {"/a/b/c", {}},      {"/", "4"},        {"/missing", {}},
        {"/list/99999999999999999999", {}},
    };
    for (const auto &c : cases) {
        auto got = jsonPointerGet(root, c.pointer);
        EXPECT_EQ(got ? std::optional<std::string>(toJSON(*got)) : std::nullopt, c.want) << c.pointer;
    }
    EXPECT_EQ(toJSON(*jsonPointerGet(root, "")), toJSON(root));
    EXPECT_FALSE(jsonPointerGet(std::nullopt, ""));
}

TEST(JsonPointer, SetReturnsAChangedCopy) {
    struct Case {
        std::string root, pointer;
        std::optional<std::string> value; // JSON, or absent
        std::string want;
    } cases[] = {
        {R"({"a":5})", "/a/b", "1", R"({"a":{"b":1}})"},
        {R"({})", "/x", std::nullopt, R"({"x":null})"},
        {R"({"list":[1]})", "/list/3", "true", R"({"list":[1,null,null,true]})"},
        {R"({"list":[1]})", "/list/k", "1", R"({"list":[1]})"},
        {R"({"list":[1]})", "/list/-1", "1", R"({"list":[1]})"},
        {R"({"list":[1]})", "/list/0/x", "2", R"({"list":[{"x":2}]})"},
        {R"({"a":1})", "", "2", R"({"a":1})"},
        {R"({"a":1})", "x", "2", R"({"a":1})"},
        {R"({"a":1})", "/", "2", R"({"a":1,"":2})"},
        {R"({})", "/rows/0", "7", R"({"rows":{"0":7}})"},
        {R"({"a~b":{}})", "/a~0b/c~1d", "1", R"({"a~b":{"c/d":1}})"},
    };
    for (const auto &c : cases) {
        Object root = parsed(c.root).asObject();
        std::optional<Value> value = c.value ? std::optional<Value>(parsed(*c.value)) : std::nullopt;
        EXPECT_EQ(toJSON(Value(jsonPointerSet(root, c.pointer, value))), c.want) << c.root << " " << c.pointer;
        EXPECT_EQ(toJSON(Value(root)), toJSON(parsed(c.root))) << "the caller's root is unchanged";
    }
}

TEST(JsonPointer, PaddingIsBounded) {
    Object root = parsed(R"({"rows":[0]})").asObject();
    // Index 10001 on a list of one pads 10,000 nulls: allowed; 10002 would pad 10,001: dropped.
    Object padded = jsonPointerSet(root, "/rows/10001", Value(1));
    EXPECT_EQ(padded.find("rows")->asList().size(), 10002u);
    EXPECT_EQ(toJSON(Value(jsonPointerSet(root, "/rows/10002", Value(1)))), R"({"rows":[0]})");
    EXPECT_EQ(toJSON(Value(jsonPointerSet(root, "/rows/4000000000", Value(1)))), R"({"rows":[0]})");
    EXPECT_EQ(toJSON(Value(jsonPointerSet(root, "/rows/9223372036854775807", Value(1)))), R"({"rows":[0]})");
}

TEST(JsonPointer, DepthIsBounded) {
    std::string deep;
    for (size_t i = 0; i < kMaxPointerTokens; ++i)
        deep += "/a";
    Object root;
    Object set = jsonPointerSet(root, deep, Value(1));
    EXPECT_TRUE(jsonPointerGet(Value(set), deep));
    EXPECT_TRUE(jsonPointerSet(root, deep + "/a", Value(1)).empty());
    std::string huge;
    for (int i = 0; i < 200000; ++i)
        huge += "/a";
    EXPECT_TRUE(jsonPointerSet(root, huge, Value(1)).empty()) << "no stack overflow, nothing written";
    EXPECT_FALSE(jsonPointerGet(Value(set), huge));
}

} // namespace
