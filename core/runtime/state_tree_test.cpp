#include "core/runtime/json_pointer.h"
#include "core/runtime/state_tree.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tovra::runtime {
namespace {

json::Value parse(Arena &a, std::string_view text) { return json::parse(a, text).value(); }

TEST(JsonPointerTest, ParseTokens) {
    EXPECT_EQ(pointer::parse("")->size(), 0u);
    EXPECT_EQ(*pointer::parse("/a~1b/~0c/"), (std::vector<std::string>{"a/b", "~c", ""}));
    EXPECT_EQ(*pointer::parse("/"), (std::vector<std::string>{""}));
    for (std::string_view bad : {"a", "state/x", "/a~", "/a~2", "/~x"})
        EXPECT_FALSE(pointer::parse(bad).has_value()) << bad;
    EXPECT_EQ(pointer::escapeToken("a/b~c"), "a~1b~0c");
}

std::string segments(size_t n) {
    std::string path = "/state";
    for (size_t i = 1; i < n; ++i)
        path += "/a";
    return path;
}

// A written pointer nests no deeper than the reader: the limit passes, one more is refused
// with a message that names it, however long the path.
TEST(JsonPointerTest, WritePathsAreBoundedByTheReadersDepth) {
    const std::string tooDeep = "path has more than " + std::to_string(pointer::kMaxWriteTokens) + " segments";
    EXPECT_EQ(pointer::kMaxWriteTokens, json::ParseOptions{}.maxDepth);
    struct Case {
        std::string path;
        std::string refusal; // "" = accepted
    } cases[] = {
        {segments(1), ""},
        {segments(pointer::kMaxWriteTokens), ""},
        {segments(pointer::kMaxWriteTokens + 1), tooDeep},
        {segments(300'000), tooDeep},
        {segments(pointer::kMaxWriteTokens) + "/", tooDeep}, // an empty last token counts
        {"", "bad path"},
        {"state/x", "bad path"},
        {"/a~2", "bad path"},
    };
    for (const Case &c : cases) {
        auto tokens = pointer::parseForWrite(c.path);
        EXPECT_EQ(tokens ? "" : tokens.error(), c.refusal) << c.path.size();
        if (tokens)
            EXPECT_EQ(tokens->size(), std::count(c.path.begin(), c.path.end(), '/'));
    }
}

TEST(JsonPointerTest, ReadRules) {
    Arena a;
    auto doc = parse(a, R"({"a":{"b":[10,20,{"c":true}]},"x/y":1,"":2})");
    struct Case {
        std::string_view path;
        std::string_view want; // "" = none
    } cases[] = {
        {"", R"({"a":{"b":[10,20,{"c":true}]},"x/y":1,"":2})"},
        {"/a/b/1", "20"},
        {"/a/b/2/c", "true"},
        {"/x~1y", "1"},
        {"/", "2"},
        {"/a/b/3", ""},
        {"/a/b/01", ""},
        {"/a/b/-1", ""},
        {"/a/b/x", ""},
        {"/a/b/1/z", ""},
        {"a", ""},
        {"/nope", ""},
    };
    for (const Case &c : cases) {
        const json::Value *v = pointer::get(doc, c.path);
        if (c.want.empty())
            EXPECT_EQ(v, nullptr) << c.path;
        else
            EXPECT_EQ(v ? json::toString(*v) : "<none>", c.want) << c.path;
    }
}

TEST(JsonPointerTest, WriteRules) {
    struct Case {
        std::string_view before, path, value, after;
        bool written;
    } cases[] = {
        {R"({})", "/a/b/c", "1", R"({"a":{"b":{"c":1}}})", true},
        {R"({"a":5})", "/a/b", "1", R"({"a":{"b":1}})", true},
        {R"({"a":"s"})", "/a/0", "1", R"({"a":{"0":1}})", true},
        {R"({"a":null})", "/a/b", "null", R"({"a":{"b":null}})", true},
        {R"({"a":[1]})", "/a/3", "9", R"({"a":[1,null,null,9]})", true},
        {R"({"a":[1,2]})", "/a/0", "{\"k\":[]}", R"({"a":[{"k":[]},2]})", true},
        {R"({"a":[1]})", "/a/-", "9", R"({"a":[1]})", false},
        {R"({"a":[1]})", "/a/x/y", "9", R"({"a":[1]})", false},
        {R"({"a":[]})", "/a/99999999", "9", R"({"a":[]})", false},
        {R"({"a":{"b":1}})", "/a/b", "2", R"({"a":{"b":2}})", true},
    };
    for (const Case &c : cases) {
        Arena a;
        auto doc = parse(a, c.before);
        bool written = pointer::set(a, doc, *pointer::parse(c.path), parse(a, c.value));
        EXPECT_EQ(written, c.written) << c.path;
        EXPECT_EQ(json::toString(doc), c.after) << c.path;
    }
}

TEST(StateTreeTest, CopiesInAndOut) {
    StateTree tree({"state", "settings", "t"});
    Arena a;
    {
        Arena scratch;
        ASSERT_TRUE(tree.set(*pointer::parse("/state/list"), parse(scratch, R"([1,{"x":"y"}])")));
    } // the written value's arena is gone: the tree holds its own copy
    EXPECT_EQ(tree.snapshotJson(), R"({"state":{"list":[1,{"x":"y"}]},"settings":{},"t":{}})");
    auto got = tree.get(a, "/state/list/1/x");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->asString(), "y");
    EXPECT_FALSE(tree.get(a, "/state/nope"));
}

TEST(StateTreeTest, MergeMissingKeepsExistingMembers) {
    StateTree tree({"state"});
    Arena a;
    tree.set(*pointer::parse("/state/count"), json::Value::integer(3));
    tree.mergeMissing("state", parse(a, R"({"count":0,"x":1})"));
    EXPECT_EQ(tree.snapshotJson(), R"({"state":{"count":3,"x":1}})");
    tree.replaceMember("state", json::Value::integer(7));
    tree.mergeMissing("state", parse(a, R"({"y":2})"));
    EXPECT_EQ(tree.snapshotJson(), R"({"state":{"y":2}})");
}

TEST(StateTreeTest, MemberSelections) {
    StateTree tree({"manifest", "form"});
    Arena a;
    tree.set(*pointer::parse("/form/name"), parse(a, R"("Ann")"));
    tree.set(*pointer::parse("/extra"), json::Value::boolean(true));
    std::string out = "{";
    const std::string_view pick[] = {"form", "missing"};
    bool wrote = tree.appendMembers(out, pick, false);
    const std::string_view skip[] = {"manifest", "form"};
    tree.appendOtherMembers(out, skip, wrote);
    out += "}";
    EXPECT_EQ(out, R"({"form":{"name":"Ann"},"extra":true})");
}

TEST(StateTreeTest, RepeatedWritesDoNotGrowMemoryWithoutBound) {
    StateTree tree({"state"});
    Arena a;
    std::string big(4000, 'x');
    auto value = json::Value::string(a, big);
    for (int i = 0; i < 20000; ++i)
        tree.set(*pointer::parse("/state/blob"), value);
    EXPECT_LT(tree.bytesReserved(), size_t(1) << 20);
    EXPECT_EQ(tree.get(a, "/state/blob")->asString().size(), 4000u);
}

} // namespace
} // namespace tovra::runtime
