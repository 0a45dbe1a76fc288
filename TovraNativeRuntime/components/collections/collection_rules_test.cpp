#include "TovraNativeRuntime/components/collections/collection_rules.h"

#include <gtest/gtest.h>

using namespace tovra::native;
using namespace tovra::native::collections;

TEST(PageLabel, CountsTheRowsBeforeThePage) {
    EXPECT_EQ(pageLabel(0, 0, 0, false, true), "1 / 1");
    EXPECT_EQ(pageLabel(40, 20, 20, true, true), "3 / 4+");
    EXPECT_EQ(pageLabel(INT64_MAX, 1, INT64_MAX, true, true).substr(0, 3), "922");
}

TEST(CollectionRules, PagingConfigurations) {
    struct Case {
        const char *paginate;
        PaginateConfig want;
    } cases[] = {
        {"true", {20, false}},
        {R"({"pageSize":5})", {5, false}},
        {R"({"pageSize":5.9,"infinite":1})", {5, true}},
        {R"({"infinite":true})", {10, true}},
        {R"({"pageSize":0})", {1, false}},
        {R"({"pageSize":1e300,"infinite":true})", {1000, true}},
        {R"({"pageSize":"5"})", {std::nullopt, false}},
        {"false", {}},
        {R"("true")", {}},
    };
    for (const Case &c : cases) {
        auto v = parseJSON(c.paginate);
        EXPECT_EQ(paginateConfig(&*v), c.want) << c.paginate;
    }
    EXPECT_EQ(paginateConfig(nullptr), PaginateConfig{});
}

TEST(CollectionRules, RowIdsAndLatestQueries) {
    EXPECT_EQ(rowId(*parseJSON(R"({"id":"a"})"), 3), "a");
    EXPECT_EQ(rowId(*parseJSON(R"({"id":7})"), 3), "row#3");
    EXPECT_EQ(rowId(Value("x"), 0), "row#0");
    EXPECT_EQ(withLatestDefaults(std::nullopt, false), std::nullopt);
    EXPECT_EQ(queryText(withLatestDefaults(std::nullopt, true)),
              R"({"limit":1,"orderBy":[{"direction":"desc","field":"ts"}]})");
    auto own = parseJSON(R"({"orderBy":null,"limit":5})")->asObject();
    EXPECT_EQ(queryText(withLatestDefaults(own, true)), R"({"limit":5,"orderBy":null})");
}

TEST(CollectionRules, ARowScopeFollowsItsItemAndIndex) {
    auto parent = ScopeRegistry::make();
    parent->set("/state/x", Value(int64_t(1)));
    RowScope row;
    row.update(parent, *parseJSON(R"({"b":1,"a":2})"), 0);
    Object tree = row.scope()->stateTree();
    EXPECT_EQ(toJSON(*tree.find("state")), R"({"x":1})");
    EXPECT_EQ(toJSON(*tree.find("index")), "0");
    row.update(parent, *parseJSON(R"({"a":2,"b":1})"), 0);
    row.update(parent, Value("scalar"), 0);
    EXPECT_EQ(toJSON(*row.scope()->item()), R"("scalar")") << "scalars are followed too";
    row.update(parent, Value("scalar"), 4);
    EXPECT_EQ(*row.scope()->index(), 4);
    row.scope()->set("/state/x", Value(int64_t(2)));
    EXPECT_EQ(toJSON(*parent->state().find("x")), "2") << "writes go to the scope above";
}
