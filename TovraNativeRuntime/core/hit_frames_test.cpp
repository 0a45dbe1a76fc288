#include "TovraNativeRuntime/core/hit_frames.h"

#include <gtest/gtest.h>

using namespace tovra::native;

namespace {

NodePtr tree(const char *json) {
    auto n = Node::fromText(json);
    EXPECT_TRUE(n && *n);
    NodePtr root = n && *n ? **n : nullptr;
    if (root)
        root->assignAxPaths("ui");
    return root;
}

const char *kTree = R"({"type":"Page","children":[{"type":"VStack","children":[{"type":"Text"},{"type":"Text"},
    {"type":"Button"}]},{"type":"DataList","item":{"type":"Text"}},{"type":"Text"}]})";

} // namespace

TEST(HitFrameStore, ResolvesPaths) {
    NodePtr root = tree(kTree);
    NodePtr deep = (*(*root->children)[0]->children)[2];
    struct Case {
        const char *path;
        NodePtr want;
    } cases[] = {
        {"", root},
        {"ui", root},
        {"ui.children[0].children[2]", deep},
        {"children[0].children[2]", deep},
        {"ui.children[1].item", (*root->children)[1]->item},
        {"ui.children[]", nullptr},
        {"ui.children[x]", nullptr},
        {"ui.children[-1]", nullptr},
        {"ui.children[9]", nullptr},
        {"ui.props", nullptr},
        {"ui.children[0].trigger", nullptr},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HitFrameStore::resolve(root, c.path), c.want) << c.path;
}

TEST(HitFrameStore, KeepsFourTreesAndFallsBackToAnOlderDrawnNode) {
    HitFrameStore s;
    EXPECT_EQ(s.frame("a", "ui"), std::nullopt);
    NodePtr old = tree(kTree);
    s.setRoot("a", old);
    s.record(HitFrameStore::resolve(old, "ui.children[2]"), {1, 2, 3, 4});
    NodePtr newer = tree(kTree);
    s.setRoot("a", newer);
    // Not drawn in the newest tree: the older tree's node answers.
    EXPECT_EQ(s.frame("a", "ui.children[2]"), (FrameRect{1, 2, 3, 4}));
    s.record(HitFrameStore::resolve(newer, "ui.children[2]"), {5, 6, 7, 8});
    EXPECT_EQ(s.frame("a", "ui.children[2]"), (FrameRect{5, 6, 7, 8}));
    EXPECT_EQ(s.frame("b", "ui.children[2]"), std::nullopt);

    s.setRoot("a", old); // again: one copy, now the newest
    EXPECT_EQ(s.roots("a").size(), 2u);
    EXPECT_EQ(s.roots("a").back(), old);
    for (int i = 0; i < 6; ++i)
        s.setRoot("a", tree(kTree));
    EXPECT_EQ(s.roots("a").size(), 4u);
}

TEST(HitFrameStore, FramesOfNodesInNoKeptTreeAreDropped) {
    HitFrameStore s;
    NodePtr first = tree(kTree);
    s.setRoot("a", first);
    s.record(first, {0, 0, 10, 10});
    EXPECT_EQ(s.frameCount(), 1u);
    for (int i = 0; i < 4; ++i)
        s.setRoot("a", tree(kTree));
    EXPECT_EQ(s.frameCount(), 0u);
    // A node freed without a prune leaves no frame for a node made at its address.
    {
        NodePtr loose = tree(R"({"type":"Text"})");
        s.record(loose, {1, 1, 1, 1});
    }
    NodePtr reused = tree(R"({"type":"Text"})");
    s.setRoot("b", reused);
    EXPECT_EQ(s.frame("b", "ui"), std::nullopt);
}
