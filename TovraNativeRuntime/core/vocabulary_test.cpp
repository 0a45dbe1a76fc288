#include "TovraNativeRuntime/core/vocabulary.h"

#include <gtest/gtest.h>

using namespace tovra::native;

namespace {

template <class E> void roundTrips(size_t count) {
    auto all = rawValues<E>();
    ASSERT_EQ(all.size(), count);
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(fromRaw<E>(all[i]), E(i)) << all[i];
        EXPECT_EQ(rawValue(E(i)), all[i]);
    }
}

TEST(Vocabulary, EveryRawValueConvertsBack) {
    roundTrips<NodeType>(66);
    roundTrips<RenderTarget>(4);
    roundTrips<ScopeName>(6);
    roundTrips<DirectiveOp>(43);
    roundTrips<HostVerb>(26);
    roundTrips<PropKind>(10);
}

TEST(Vocabulary, MatchesAreExact) {
    EXPECT_EQ(fromRaw<NodeType>("Page"), NodeType::page);
    EXPECT_EQ(fromRaw<NodeType>("Tray"), NodeType(52));
    EXPECT_EQ(rawValue(NodeType(51)), "Chart");
    EXPECT_EQ(rawValue(NodeType(53)), "Icon");
    for (auto bad : {"page", " Page", "Page ", ""})
        EXPECT_FALSE(fromRaw<NodeType>(bad)) << bad;
    EXPECT_FALSE(fromRaw<DirectiveOp>("bind_route_param"));
    EXPECT_FALSE(fromRaw<DirectiveOp>("bindState"));
    EXPECT_EQ(fromRaw<DirectiveOp>("bind_state"), DirectiveOp::bindState);
    EXPECT_EQ(fromRaw<HostVerb>("host.window.tap"), HostVerb(19));
    EXPECT_FALSE(fromRaw<HostVerb>("host.window.poke"));
    EXPECT_EQ(rawValue(PropKind::union_bool_obj), "union_bool_obj");
    EXPECT_EQ(rawValue(HostVerb::schedulerRearm), "host.scheduler.rearm");
}

} // namespace
