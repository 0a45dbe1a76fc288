#include "core/storage/query_dsl.h"
#include "core/storage/query_sql.h"
#include "core/storage/storage_test_util.h"

#include <gtest/gtest.h>

namespace tovra::storage {
namespace {

using testing::parseOrDie;
using testing::ProviderTest;

struct ValidateCase {
    const char *query;
    std::optional<Error> expected; // none: valid
};

TEST(QueryValidate, Cases) {
    const ValidateCase cases[] = {
        {"null", std::nullopt},
        {"{}", std::nullopt},
        {"[]", Error::ValidationQuery},
        {"5", Error::ValidationQuery},
        {R"({"where":{"title":"a","n":{"$gt":1},"flag":null}})", std::nullopt},
        {R"({"where":[]})", Error::ValidationQuery},
        {R"({"where":{"nope":1}})", Error::NotFoundField},
        {R"({"where":{"title":[1]}})", Error::ValidationQuery},
        {R"({"where":{"title":{}}})", Error::ValidationQuery},
        {R"({"where":{"title":{"$eq":1,"$ne":2}}})", Error::ValidationQuery},
        {R"({"where":{"title":{"$like":1}}})", Error::ValidationQuery},
        {R"({"where":{"title":{"$eq":[1]}}})", Error::ValidationQuery},
        {R"({"where":{"title":{"$lte":null}}})", std::nullopt},
        {R"({"where":{"title":{"$in":1}}})", Error::ValidationQuery},
        {R"({"where":{"title":{"$in":[]}}})", std::nullopt},
        {R"({"where":{"title":{"$contains":null}}})", Error::ValidationQuery},
        {R"({"where":{"title":{"$contains":{}}}})", Error::ValidationQuery},
        {R"({"where":{"title":{"$contains":123456789012345678901234567890}}})", Error::ValidationQuery},
        {R"({"where":{"title":{"$contains":true}}})", std::nullopt},
        {R"({"orderBy":[{"field":"n","direction":"desc"},{"field":"title"}]})", std::nullopt},
        {R"({"orderBy":{"field":"n"}})", Error::ValidationQuery},
        {R"({"orderBy":[{"field":"n","direction":"DESC"}]})", Error::ValidationQuery},
        {R"({"orderBy":[{"field":"n","direction":1}]})", Error::ValidationQuery},
        {R"({"orderBy":[{"field":"nope"}]})", Error::NotFoundField},
        {R"({"orderBy":[{"direction":"asc"}]})", Error::ValidationQuery},
        {R"({"orderBy":["n"]})", Error::ValidationQuery},
        {R"({"limit":1000})", std::nullopt},
        {R"({"limit":1001})", Error::ResourceTooLarge},
        {R"({"limit":123456789012345678901234567890})", Error::ResourceTooLarge},
        {R"({"limit":-1})", Error::ValidationQuery},
        {R"({"limit":5.5})", Error::ValidationQuery},
        {R"({"limit":"5"})", Error::ValidationQuery},
        {R"({"offset":-3})", Error::ValidationQuery},
        {R"({"offset":3})", std::nullopt},
        {R"({"since":-1})", Error::ValidationQuery},
        {R"({"since":0})", std::nullopt},
        {R"({"unknown":[1,2]})", std::nullopt},
        // where comes first: its error wins over a later one.
        {R"({"where":{"nope":1},"limit":5000})", Error::NotFoundField},
    };
    Arena a;
    json::Value schema = parseOrDie(a, R"({"title":{},"n":{},"flag":{}})");
    for (const auto &c : cases) {
        json::Value q = parseOrDie(a, c.query);
        Status st = query_dsl::validate(q, schema, 1000);
        if (c.expected)
            EXPECT_EQ(st ? std::string("ok") : std::string(errorName(st.error())), errorName(*c.expected)) << c.query;
        else
            EXPECT_TRUE(st.has_value()) << c.query << ": " << errorName(st.error());
    }
}

// Queries one statement cannot hold: SQLite would refuse them at prepare, which the runtime
// could only report as an internal error.
std::string manyConditions(size_t n) {
    std::string q = R"({"where":{)";
    for (size_t i = 0; i < n; ++i)
        q += (i ? ",\"f" : "\"f") + std::to_string(i) + "\":1";
    return q + "}}";
}
std::string manySortKeys(size_t n) {
    std::string q = R"({"orderBy":[)";
    for (size_t i = 0; i < n; ++i)
        q += i ? R"(,{"field":"f0"})" : R"({"field":"f0"})";
    return q + "]}";
}
std::string longInList(size_t n) {
    std::string q = R"({"where":{"f0":{"$in":[)";
    for (size_t i = 0; i < n; ++i)
        q += i ? ",1" : "1";
    return q + "]}}}";
}

TEST(QueryValidate, QueriesBeyondOneStatementAreTooLarge) {
    Arena a;
    std::string schemaText = "{";
    for (size_t i = 0; i < 1200; ++i)
        schemaText += (i ? ",\"f" : "\"f") + std::to_string(i) + "\":{}";
    json::Value schema = parseOrDie(a, schemaText + "}");
    struct Case {
        std::string query;
        bool tooLarge;
    } cases[] = {
        {manyConditions(query_dsl::kMaxConditions), false},
        {manyConditions(1200), true},
        {manySortKeys(query_dsl::kMaxSortKeys), false},
        {manySortKeys(2500), true},
        {longInList(30000), false},
        {longInList(40000), true},
    };
    for (const auto &c : cases) {
        Status st = query_dsl::validate(parseOrDie(a, c.query), schema, 1000);
        if (c.tooLarge)
            EXPECT_EQ(st ? std::string("ok") : std::string(errorName(st.error())), "ResourceTooLarge")
                << c.query.substr(0, 40);
        else
            EXPECT_TRUE(st.has_value()) << c.query.substr(0, 40);
    }
}

TEST(QueryValidate, ContainsOperandBeyondTheLikeLimitIsTooLarge) {
    Arena a;
    json::Value schema = parseOrDie(a, R"({"title":{}})");
    auto query = [&](size_t n) {
        std::string text = R"({"where":{"title":{"$contains":")" + std::string(n, 'x') + R"("}}})";
        return parseOrDie(a, text);
    };
    EXPECT_TRUE(query_dsl::validate(query(query_dsl::kContainsMaxBytes), schema, 1000).has_value());
    EXPECT_EQ(query_dsl::validate(query(query_dsl::kContainsMaxBytes + 1), schema, 1000).error(),
              Error::ResourceTooLarge);
}

class ListTest : public ProviderTest {
protected:
    // A list reply, parsed.
    json::Value list(std::string_view query) {
        auto text = provider_->list("demo", "notes", query);
        EXPECT_TRUE(text.has_value()) << query << ": " << errorName(text.error());
        if (!text)
            return json::Value();
        return parseOrDie(arena_, arena_.copy(*text));
    }
    std::vector<std::string> titles(const json::Value &reply) {
        std::vector<std::string> out;
        for (const json::Value &item : *reply.find("items"))
            out.emplace_back(item.findObject("data")->stringOr("title", "?"));
        return out;
    }
    void add(std::string_view data) { ASSERT_TRUE(provider_->create("demo", "notes", data).has_value()); }
    Arena arena_;
};

TEST_F(ListTest, PagingOf150Records) {
    ASSERT_TRUE(provider_->beginTx().has_value());
    for (int i = 0; i < 150; ++i)
        add(R"({"n":)" + std::to_string(i) + "}");
    ASSERT_TRUE(provider_->commitTx().has_value());
    struct Case {
        const char *query;
        int64_t items;
        bool hasMore;
    } cases[] = {
        {"", 100, true},
        {"null", 100, true},
        {"[]", 100, true},
        {R"({"offset":100})", 50, false},
        {R"({"limit":0})", 0, true},
        {R"({"limit":0,"offset":150})", 0, false},
        {R"({"limit":-1})", 100, true},
        {R"({"offset":-3,"limit":150})", 150, false},
        {R"({"limit":9223372036854775807})", 150, false},
    };
    for (const auto &c : cases) {
        json::Value r = list(c.query);
        EXPECT_EQ(r.find("items")->size(), size_t(c.items)) << c.query;
        EXPECT_EQ(r.find("total")->asInt(), c.items) << c.query;
        EXPECT_EQ(r.find("has_more")->isTrue(), c.hasMore) << c.query;
    }
    // Default order is creation order: the first page holds n = 0..99 in order.
    json::Value first = list("");
    EXPECT_EQ((*first.find("items"))[0].findObject("data")->find("n")->asInt(), 0);
    EXPECT_EQ((*first.find("items"))[99].findObject("data")->find("n")->asInt(), 99);
}

TEST_F(ListTest, ConditionsAndOrder) {
    add(R"({"title":"abc","n":3,"flag":true})");
    add(R"({"title":"ABD","n":1,"flag":1})");
    add(R"({"title":"x_z","n":2,"flag":false})");
    add(R"({"title":"5","n":"5"})");
    add(R"({"title":"tagged","tags":["red","blue"]})");
    struct Case {
        const char *query;
        std::vector<std::string> titles;
    } cases[] = {
        {R"({"where":{"flag":true}})", {"abc", "ABD"}},
        {R"({"where":{"flag":null}})", {"5", "tagged"}}, // null and absent read alike
        {R"({"where":{"n":{"$in":[]}}})", {}},
        {R"({"where":{"n":{"$in":[1,3]}}})", {"abc", "ABD"}},
        {R"({"where":{"n":{"$gt":"5"}}})", {}},
        {R"({"where":{"n":{"$gte":2}}})", {"abc", "x_z", "5"}},
        {R"({"where":{"n":{"$ne":3}}})", {"ABD", "x_z", "5"}},
        {R"({"where":{"title":{"$contains":"a_c"}}})", {"abc"}},
        {R"({"where":{"title":{"$contains":"ab"}}})", {"abc", "ABD"}},
        {R"({"where":{"title":{"$contains":"x\\_"}}})", {"x_z"}},
        {R"({"where":{"tags":{"$contains":"blue"}}})", {"tagged"}},
        {R"({"where":{"n":{"$lt":3},"flag":{"$eq":1}}})", {"ABD"}},
        {R"({"orderBy":[{"field":"n","direction":"desc"}],"where":{"n":{"$lte":3}}})", {"abc", "x_z", "ABD"}},
        {R"({"orderBy":[{"field":"n"}],"where":{"n":{"$lte":3}}})", {"ABD", "x_z", "abc"}},
        {R"({"orderBy":[{"field":"n","direction":"DESC"}],"where":{"n":{"$lte":3}}})", {"ABD", "x_z", "abc"}},
        {R"({"orderBy":[{"field":"title"}],"limit":2})", {"5", "ABD"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(titles(list(c.query)), c.titles) << c.query;
}

// The views' time order over a schema without the time field is creation order in the
// key's direction: valid, and listed through the store's own columns; a schema with the
// field, and every other undeclared field, keep their rules.
TEST_F(ListTest, TimeOrderWithoutATimeFieldIsCreationOrder) {
    for (const char *t : {"first", "second", "third"})
        add(std::string(R"({"title":")") + t + R"(","ts":)" + (t[0] == 's' ? "1" : "9") + "}");
    json::Value plain = parseOrDie(arena_, R"({"title":{}})");
    json::Value timed = parseOrDie(arena_, R"({"title":{},"ts":{}})");
    struct Case {
        const char *query;
        const json::Value *schema;
        std::optional<Error> valid;
        std::vector<std::string> titles;
    } cases[] = {
        {R"({"orderBy":[{"field":"ts","direction":"desc"}],"limit":2})", &plain, std::nullopt, {"third", "second"}},
        {R"({"orderBy":[{"field":"ts"}]})", &plain, std::nullopt, {"first", "second", "third"}},
        {R"({"orderBy":[{"field":"title","direction":"desc"},{"field":"ts","direction":"desc"}]})", &plain,
         std::nullopt, {"third", "second", "first"}},
        {R"({"orderBy":[{"field":"ts","direction":"desc"}],"limit":1})", &timed, std::nullopt, {"first"}},
        {R"({"where":{"ts":1}})", &plain, Error::NotFoundField, {}},
        {R"({"orderBy":[{"field":"nope"}]})", &plain, Error::NotFoundField, {}},
        {R"({"orderBy":[{"$created":"desc"}]})", &plain, Error::ValidationQuery, {}},
    };
    for (const Case &c : cases) {
        json::Value q = parseOrDie(arena_, c.query);
        Status st = query_dsl::validate(q, *c.schema, 1000);
        EXPECT_EQ(st ? std::nullopt : std::optional<Error>(st.error()), c.valid) << c.query;
        if (!st)
            continue;
        json::Value rewritten = query_dsl::withCreationOrder(arena_, q, *c.schema);
        EXPECT_EQ(titles(list(json::toString(rewritten))), c.titles) << c.query;
    }
}

TEST_F(ListTest, SinceUsesUpdatedTime) {
    static std::atomic<int64_t> t;
    t = 100;
    provider_->setClock(+[]() -> int64_t { return t.load(); });
    add(R"({"title":"old"})");
    t = 200;
    add(R"({"title":"new"})");
    t = 300;
    std::string id = idOf(*provider_->create("demo", "notes", R"({"title":"touched"})"));
    t = 150;
    ASSERT_TRUE(provider_->update("demo", "notes", id, R"({"n":1})").has_value());
    EXPECT_EQ(titles(list(R"({"since":100})")), (std::vector<std::string>{"touched", "new"}));
    EXPECT_EQ(titles(list(R"({"since":0})")), (std::vector<std::string>{"old", "touched", "new"}));
    EXPECT_EQ(titles(list(R"({"since":-1})")), (std::vector<std::string>{"old", "new", "touched"}));
}

// The default and the since order are read from an index in the file and in memory alike,
// so a page costs its rows and not a sort of the whole collection.
TEST_F(ListTest, DefaultAndSinceOrdersReadAnIndex) {
    struct Case {
        const char *query;
        const char *index;
    } cases[] = {
        {"", "idx_records_app_coll_created"},
        {R"({"offset":50000})", "idx_records_app_coll_created"},
        {R"({"where":{"title":"a"}})", "idx_records_app_coll_created"},
        {R"({"since":0})", "idx_records_app_coll_updated"},
        {R"({"since":1700000000000,"offset":20,"limit":5})", "idx_records_app_coll_updated"},
        {R"({"since":5,"where":{"n":{"$gt":1}}})", "idx_records_app_coll_updated"},
    };
    for (const char *collection : {"notes", "cache"}) {
        const char *table = *provider_->recordsTableFor("demo", collection);
        for (const Case &c : cases) {
            Arena arena;
            json::Value query = *c.query ? parseOrDie(arena, c.query) : json::Value();
            auto built = query_sql::buildList(arena, table, "demo", collection, query);
            ASSERT_TRUE(built.has_value());
            std::string plan;
            sqlite3_stmt *s = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(provider_->db(), ("EXPLAIN QUERY PLAN " + built->sql).c_str(), -1, &s,
                                         nullptr),
                      SQLITE_OK)
                << built->sql;
            while (sqlite3_step(s) == SQLITE_ROW)
                plan += std::string(reinterpret_cast<const char *>(sqlite3_column_text(s, 3))) + "\n";
            sqlite3_finalize(s);
            EXPECT_NE(plan.find(std::string("USING INDEX ") + c.index + " "), std::string::npos)
                << table << " " << c.query << ":\n" << plan;
            EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << table << " " << c.query << ":\n" << plan;
        }
    }
}

TEST_F(ListTest, ShapesListingCannotTranslate) {
    for (const char *q : {"{", R"({"where":[]})", R"({"where":{"n":{}}})", R"({"where":{"n":{"$in":[[1]]}}})",
                          R"({"where":{"n":{"$bad":1}}})", R"({"limit":"5"})", R"({"offset":1.5})", R"({"since":"1"})",
                          R"({"orderBy":{}})", R"({"orderBy":[{"field":1}]})"}) {
        auto r = provider_->list("demo", "notes", q);
        ASSERT_FALSE(r.has_value()) << q;
        EXPECT_EQ(r.error(), Error::ValidationQuery) << q;
    }
    std::string longOperand = R"({"where":{"title":{"$contains":")" + std::string(60000, 'x') + R"("}}})";
    EXPECT_EQ(provider_->list("demo", "notes", longOperand).error(), Error::ResourceTooLarge);
    // The longest operand accepted still runs on a row: with its two "%" it is exactly
    // SQLite's limit.
    add(R"({"title":"x"})");
    std::string longest = R"({"where":{"title":{"$contains":")" + std::string(query_dsl::kContainsMaxBytes, 'x') + R"("}}})";
    EXPECT_TRUE(provider_->list("demo", "notes", longest).has_value());
    longest = R"({"where":{"title":{"$contains":")" + std::string(query_dsl::kContainsMaxBytes + 1, 'x') + R"("}}})";
    EXPECT_EQ(provider_->list("demo", "notes", longest).error(), Error::ResourceTooLarge);
}

// An unvalidated caller (the tray) gets the same clear error, never a failed prepare.
TEST_F(ListTest, QueriesBeyondOneStatementAreTooLarge) {
    add(R"({"f0":1})");
    for (const std::string &q : {manyConditions(query_dsl::kMaxConditions), manySortKeys(query_dsl::kMaxSortKeys),
                                 longInList(30000)})
        EXPECT_TRUE(provider_->list("demo", "notes", q).has_value()) << q.substr(0, 40);
    for (const std::string &q : {manyConditions(1200), manySortKeys(2500), longInList(40000)})
        EXPECT_EQ(provider_->list("demo", "notes", q).error(), Error::ResourceTooLarge) << q.substr(0, 40);
}

// A field name is the JSON path "$." + name as written: "." reaches into an object, "[0]"
// into an array, a quoted step names a member with a dot in it. A name SQLite refuses as a
// path is the query's fault, whatever the collection holds.
TEST_F(ListTest, FieldNamesArePathsIntoTheData) {
    struct Case {
        std::string name;
        std::string title; // the record it finds; "" when the name is refused
    };
    const Case cases[] = {
        {"a.b", "nested"},   {"x[0]", "array"},  {"\"a.b\"", "dotted"}, {"plain", "plain"}, {"a b", "spaced"},
        {"\"q", ""},         {"", ""},           {"a[", ""},             {"a..b", ""},       {"a.", ""},
        {"x[-1]", ""},       {"\"", ""},           {"x[#-1]", "array"},    {"x[ 0]", ""},      {std::string("a\0b", 3), ""},
    };
    auto queries = [](const std::string &name, std::string_view value) {
        std::string field;
        json::appendQuoted(field, name);
        return std::vector<std::string>{R"({"where":{)" + field + ":\"" + std::string(value) + "\"}}",
                                        R"({"where":{)" + field + R"(:{"$ne":null}}})",
                                        R"({"orderBy":[{"field":)" + field + R"(,"direction":"desc"}],"limit":1})"};
    };
    for (const Case &c : cases)
        if (c.title.empty())
            for (const std::string &q : queries(c.name, "v"))
                EXPECT_EQ(provider_->list("demo", "notes", q).error(), Error::ValidationQuery) << "empty: " << q;
    add(R"({"a":{"b":"v"},"title":"nested"})");
    add(R"({"x":["v"],"title":"array"})");
    add(R"({"a.b":"v","title":"dotted"})");
    add(R"({"plain":"v","title":"plain"})");
    add(R"({"a b":"v","title":"spaced"})");
    for (const Case &c : cases) {
        for (const std::string &q : queries(c.name, "v")) {
            if (c.title.empty())
                EXPECT_EQ(provider_->list("demo", "notes", q).error(), Error::ValidationQuery) << q;
            else
                EXPECT_EQ(titles(list(q)), std::vector<std::string>{c.title}) << q;
        }
    }
}

TEST_F(ListTest, FieldNamesCannotChangeTheStatement) {
    add(R"({"title":"a"})");
    // Names reach SQL only as bound JSON paths.
    json::Value r = list(R"({"where":{"title') OR 1=1 --":"x"},"orderBy":[{"field":"n); DROP TABLE records; --"}]})");
    EXPECT_EQ(r.find("total")->asInt(), 0);
    EXPECT_EQ(list("").find("total")->asInt(), 1);
}

} // namespace
} // namespace tovra::storage
