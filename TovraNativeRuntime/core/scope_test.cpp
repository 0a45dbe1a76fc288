#include "TovraNativeRuntime/core/scope.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tovra::native;

namespace {

Value parsed(std::string_view text) { return *parseJSON(text); }

struct MirrorLog {
    std::vector<std::pair<std::string, std::string>> calls;
    void install(ScopeRegistry &s) {
        s.stateMirror = [this](const std::string &p, const std::string &v) { calls.emplace_back(p, v); };
    }
};

TEST(Scope, RootWriteCreatesContainersAndMirrorsOnce) {
    auto root = ScopeRegistry::make();
    MirrorLog mirror;
    mirror.install(*root);
    int changes = 0;
    auto sub = root->changed.subscribe([&] { ++changes; });
    root->set("/state/_ui/tabs/main", Value("second"));
    EXPECT_EQ(toJSON(Value(root->state())), R"({"_ui":{"tabs":{"main":"second"}}})");
    ASSERT_EQ(mirror.calls.size(), 1u);
    EXPECT_EQ(mirror.calls[0].first, "/state/_ui/tabs/main");
    EXPECT_EQ(mirror.calls[0].second, "\"second\"");
    EXPECT_EQ(changes, 1);
}

// A view that waits for the mirror hears of its installation, and knows where its writes go.
TEST(Scope, InstallingTheMirrorAnnouncesAndWritesReachTheirStore) {
    auto root = ScopeRegistry::make();
    auto row = ScopeRegistry::make();
    row->chain(root, true);
    auto shared = ScopeRegistry::make();
    shared->chain(root, false);
    EXPECT_FALSE(root->writeReachesItsStore("/form/d"));
    EXPECT_FALSE(shared->writeReachesItsStore("/form/d"));
    EXPECT_TRUE(row->writeReachesItsStore("/form/d"));
    EXPECT_FALSE(row->writeReachesItsStore("/state/d"));
    int changes = 0;
    auto sub = shared->changed.subscribe([&] { ++changes; });
    MirrorLog mirror;
    root->installMirror([&](const std::string &p, const std::string &v) { mirror.calls.emplace_back(p, v); });
    EXPECT_EQ(changes, 1);
    for (std::string_view p : {"/form/d", "/state/x/y", "/item/z"})
        EXPECT_TRUE(shared->writeReachesItsStore(p)) << p;
    for (std::string_view p : {"", "form/d"})
        EXPECT_FALSE(shared->writeReachesItsStore(p)) << p;
}

TEST(Scope, WritePathsTable) {
    struct Case {
        std::string path;
        std::optional<std::string> value;
        std::string form, state; // namespaces afterwards
        std::vector<std::pair<std::string, std::string>> mirrored;
        int changes;
    } cases[] = {
        {"state/x", "1", "{}", "{}", {}, 0},
        {"", "1", "{}", "{}", {}, 0},
        {"/form", "1", "{}", "{}", {{"/form", "1"}}, 1},
        {"/item/done", "true", "{}", "{}", {{"/item/done", "true"}}, 0},
        {"/state/x", std::nullopt, "{}", R"({"x":null})", {{"/state/x", "null"}}, 1},
        {"/form/a/b", "[1]", R"({"a":{"b":[1]}})", "{}", {{"/form/a/b", "[1]"}}, 1},
    };
    for (const auto &c : cases) {
        auto root = ScopeRegistry::make();
        MirrorLog mirror;
        mirror.install(*root);
        int changes = 0;
        auto sub = root->changed.subscribe([&] { ++changes; });
        root->set(c.path, c.value ? std::optional<Value>(parsed(*c.value)) : std::nullopt);
        EXPECT_EQ(changes, c.changes) << c.path;
        EXPECT_EQ(toJSON(Value(root->form())), c.form) << c.path;
        EXPECT_EQ(toJSON(Value(root->state())), c.state) << c.path;
        EXPECT_EQ(mirror.calls, c.mirrored) << c.path;
    }
}

TEST(Scope, RowWriteLandsInTheRootMirroredOnce) {
    auto root = ScopeRegistry::make();
    MirrorLog mirror;
    mirror.install(*root);
    auto row = ScopeRegistry::make();
    row->chain(root, false);
    row->setItem(parsed(R"({"id":"r1"})"));
    row->setIndex(3);
    int rowChanges = 0;
    auto sub = row->changed.subscribe([&] { ++rowChanges; });
    row->set("/state/picked", Value("r1"));
    EXPECT_EQ(toJSON(Value(root->state())), R"({"picked":"r1"})");
    EXPECT_TRUE(row->state().empty()) << "a child's own namespace stays empty";
    EXPECT_EQ(mirror.calls.size(), 1u);
    EXPECT_EQ(rowChanges, 1) << "the root's change reaches the row";
    EXPECT_EQ(toJSON(Value(row->stateTree())),
              R"({"form":{},"settings":{},"state":{"picked":"r1"},"t":{},"item":{"id":"r1"},"index":3})");
}

TEST(Scope, TreesMergeDataUpTheChainNearestWins) {
    auto root = ScopeRegistry::make();
    auto outer = ScopeRegistry::make();
    outer->chain(root, false);
    outer->setData("rows", Value("outer"));
    outer->setData("other", Value(1));
    outer->setData("", Value(2)); // ignored
    auto inner = ScopeRegistry::make();
    inner->chain(outer, false);
    inner->setData("rows", Value("inner"));
    auto row = ScopeRegistry::make();
    row->chain(inner, false);
    row->setItem(Value(5));
    EXPECT_EQ(toJSON(Value(row->stateTree())),
              R"({"form":{},"settings":{},"state":{},"t":{},"data":{"rows":"inner","other":1},"item":5})");
}

TEST(Scope, ApplySnapshotReplacesObjectNamespacesOnly) {
    auto root = ScopeRegistry::make(parsed(R"({"f":1})").asObject(), {}, parsed(R"({"s":1})").asObject(),
                                    parsed(R"({"k":"v"})").asObject());
    MirrorLog mirror;
    mirror.install(*root);
    for (std::string_view bad : {"[1]", "{", "3", R"({"state":[1],"t":"x"})"})
        root->applySnapshot(bad);
    EXPECT_EQ(toJSON(Value(root->stateTree())), R"({"form":{"f":1},"settings":{},"state":{"s":1},"t":{"k":"v"}})");
    root->applySnapshot(R"({"state":{"s":2},"manifest":{"x":1}})");
    EXPECT_EQ(toJSON(Value(root->stateTree())), R"({"form":{"f":1},"settings":{},"state":{"s":2},"t":{"k":"v"}})");
    EXPECT_TRUE(mirror.calls.empty());
}

TEST(Scope, IsolatedFormStaysInTheScope) {
    auto root = ScopeRegistry::make();
    MirrorLog mirror;
    mirror.install(*root);
    auto form = ScopeRegistry::make();
    form->chain(root, true);
    MirrorLog own;
    own.install(*form);
    form->applySnapshot(R"({"form":{"a":1},"state":{"b":2}})");
    EXPECT_TRUE(form->form().empty());
    form->set("/form/name", Value("x"));
    form->set("/state/b", Value(3));
    EXPECT_EQ(toJSON(Value(form->form())), R"({"name":"x"})");
    EXPECT_TRUE(root->form().empty());
    EXPECT_EQ(toJSON(Value(root->state())), R"({"b":3})");
    EXPECT_TRUE(own.calls.empty());
    EXPECT_EQ(mirror.calls.size(), 1u);
    EXPECT_EQ(toJSON(*Value(form->stateTree()).find("form")), R"({"name":"x"})");
}

TEST(Scope, AChildWhoseParentIsGoneIsARoot) {
    auto root = ScopeRegistry::make();
    root->set("/state/a", Value(1));
    auto row = ScopeRegistry::make();
    row->chain(root, false);
    root.reset();
    row->set("/state/b", Value(2));
    EXPECT_EQ(toJSON(Value(row->stateTree())), R"({"form":{},"settings":{},"state":{"b":2},"t":{}})");
}

TEST(Scope, ReleasingAChildEndsItsSubscription) {
    auto root = ScopeRegistry::make();
    int calls = 0;
    {
        auto row = ScopeRegistry::make();
        row->chain(root, false);
        auto sub = row->changed.subscribe([&] { ++calls; });
        root->setState({});
        // Chaining again replaces the subscription: one announcement, not two.
        row->chain(root, false);
        root->setState({});
    }
    root->setState({});
    EXPECT_EQ(calls, 2);
}

TEST(Scope, EncodeJSON) {
    EXPECT_EQ(encodeJSON(std::nullopt), "null");
    EXPECT_EQ(encodeJSON(Value()), "null");
    EXPECT_EQ(encodeJSON(Value("a\"")), "\"a\\\"\"");
    EXPECT_EQ(encodeJSON(Value(2)), "2");
    EXPECT_EQ(encodeJSON(Value(List{Value(std::nan(""))})), "null");
}

TEST(Scope, RenderedNodesCompareByIdentity) {
    auto a = std::make_shared<Node>("Text", std::nullopt, std::nullopt, std::nullopt, nullptr, nullptr, nullptr,
                                    nullptr, nullptr);
    auto b = std::make_shared<Node>("Text", std::nullopt, std::nullopt, std::nullopt, nullptr, nullptr, nullptr,
                                    nullptr, nullptr);
    EXPECT_EQ((RenderedNode{a, Value(1), 2, "ui"}), (RenderedNode{a, Value(9), 2, "ui"}));
    EXPECT_NE((RenderedNode{a, Value(1), 2, "ui"}), (RenderedNode{b, Value(1), 2, "ui"}));
    EXPECT_NE((RenderedNode{a, Value(1), 2, "ui"}), (RenderedNode{a, std::nullopt, 2, "ui"}));
    EXPECT_NE((RenderedNode{a, Value(1), 2, "ui"}), (RenderedNode{a, Value(1), std::nullopt, "ui"}));
}

} // namespace
