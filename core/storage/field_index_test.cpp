// The database indexes that follow the collections' declared `indexes`, the record queries
// they serve, and record reads that go on while another thread holds the writing connection.
#include "core/storage/query_sql.h"
#include "core/storage/storage_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace tovra::storage::testing {
namespace {

std::string packageWith(std::string_view id, std::string_view notesIndexes, std::string_view cacheIndexes = "[]") {
    std::string p = R"({"manifest":{"id":")" + std::string(id) + R"(","collections":{)";
    p += R"("notes":{"schema":{"title":{"type":"string"},"n":{"type":"number"},"a":{"type":"object"}},"indexes":)";
    p += std::string(notesIndexes) + "},";
    p += R"("cache":{"storage":"memory","schema":{"title":{"type":"string"}},"indexes":)" + std::string(cacheIndexes);
    p += "}}},\"ui\":{}}";
    return p;
}

class FieldIndexTest : public ProviderTest {
protected:
    // "app/collection/field" of each index over record fields, decoded from the names, sorted;
    // an index of the older kind, over every tovra's records, as "*/field".
    std::vector<std::string> indexedFields() {
        auto unhex = [](std::string_view hex) {
            std::string out;
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                out.push_back(char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
            return out;
        };
        std::vector<std::string> out;
        auto s = Stmt::prepare(provider_->db(), "SELECT name FROM sqlite_master WHERE type = 'index' AND "
                                                "name LIKE 'idx_records_%field_%' ORDER BY name");
        EXPECT_TRUE(s);
        while (s->step().value_or(false)) {
            std::string_view name = s->text(0);
            if (name.starts_with("idx_records_field_")) {
                out.push_back("*/" + unhex(name.substr(18)));
                continue;
            }
            std::string_view rest = name.substr(19);
            size_t a = rest.find('_'), b = rest.find('_', a + 1);
            out.push_back(unhex(rest.substr(0, a)) + "/" + unhex(rest.substr(a + 1, b - a - 1)) + "/" +
                          unhex(rest.substr(b + 1)));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    void put(std::string_view id, const std::string &package, uint32_t revision) {
        ASSERT_TRUE(provider_->putTovra(id, package, revision));
        ASSERT_TRUE(provider_->buildFieldIndexes());
    }

    // The query plan of the statement a list of notes would run.
    std::string planOf(std::string_view queryJson) {
        Arena a;
        json::Value q = parseOrDie(a, queryJson);
        auto built = query_sql::buildList(a, "records", "demo", "notes", q);
        EXPECT_TRUE(built);
        auto s = Stmt::prepare(provider_->db(), "EXPLAIN QUERY PLAN " + built->sql);
        EXPECT_TRUE(s);
        int i = 1;
        for (const query_sql::Bind &b : built->binds) {
            if (b.kind == query_sql::Bind::Kind::Text)
                EXPECT_TRUE(s->bindText(i, b.text));
            else if (b.kind == query_sql::Bind::Kind::Int)
                EXPECT_TRUE(s->bindInt(i, b.i));
            ++i;
        }
        std::string plan;
        while (s->step().value_or(false))
            plan += std::string(s->text(3)) + "\n";
        return plan;
    }

    std::vector<std::string> titles(std::string_view queryJson) {
        auto r = provider_->list("demo", "notes", queryJson);
        EXPECT_TRUE(r) << queryJson;
        Arena a;
        json::Value v = parseOrDie(a, r ? *r : "{}");
        std::vector<std::string> out;
        if (const json::Value *items = v.find("items"))
            for (const json::Value &item : *items)
                out.emplace_back(item.findObject("data")->stringOr("title", "?"));
        return out;
    }
};

// Installs, updates and uninstalls keep one index per declared field of a persistent
// collection and its tovra, over that tovra's records of the collection only; a field that
// could not be written into a statement safely, and the memory collections' fields, get none.
// A put drops what its package no longer declares at once; the build makes the new ones.
TEST_F(FieldIndexTest, IndexesFollowThePackagesThatDeclareThem) {
    struct Step {
        const char *what;
        std::function<void()> run;
        std::vector<std::string> fields;
    } steps[] = {
        {"the fixture's package declares none", [] {}, {}},
        {"install",
         [this] {
             put("demo", packageWith("demo", R"(["n","title","a.b","it's","x y",5,"n"])", R"(["title"])"), 1);
         },
         {"demo/notes/a.b", "demo/notes/n", "demo/notes/title"}},
        {"a second package names n too", [this] { put("other", packageWith("other", R"(["n"])"), 1); },
         {"demo/notes/a.b", "demo/notes/n", "demo/notes/title", "other/notes/n"}},
        {"an update's put drops title and a.b at once",
         [this] { ASSERT_TRUE(provider_->putTovra("demo", packageWith("demo", R"(["n"])"), 2)); },
         {"demo/notes/n", "other/notes/n"}},
        {"uninstalling one keeps the other's", [this] { ASSERT_TRUE(provider_->deleteTovra("demo")); },
         {"other/notes/n"}},
        {"uninstalling the last drops it", [this] { ASSERT_TRUE(provider_->deleteTovra("other")); },
         {}},
    };
    for (const Step &s : steps) {
        s.run();
        EXPECT_EQ(indexedFields(), s.fields) << s.what;
    }
}

// A stored package keeps indexes for its first fields only, up to the bound per tovra: one
// stored by an older version past the bound costs no more than one within it.
TEST_F(FieldIndexTest, IndexesPerTovraAreBounded) {
    std::string schema, indexes;
    for (size_t i = 0; i < query_sql::kMaxIndexedFieldsPerTovra + 5; ++i) {
        std::string f = "f" + std::to_string(i);
        schema += (i ? "," : "") + ("\"" + f + "\":{\"type\":\"number\"}");
        indexes += (i ? "," : "") + ("\"" + f + "\"");
    }
    put("many", R"({"manifest":{"id":"many","collections":{"c":{"schema":{)" + schema + R"(},"indexes":[)" + indexes +
                    "]}}},\"ui\":{}}",
        1);
    auto fields = indexedFields();
    EXPECT_EQ(fields.size(), query_sql::kMaxIndexedFieldsPerTovra);
    EXPECT_TRUE(std::find(fields.begin(), fields.end(), "many/c/f0") != fields.end());
    EXPECT_TRUE(std::find(fields.begin(), fields.end(), "many/c/f64") == fields.end());
}

// A database from before its packages' indexes were kept gets them when it opens; one with
// the older indexes over every tovra's records has them replaced by the tovras' own.
TEST_F(FieldIndexTest, OpeningMakesTheMissingIndexes) {
    put("demo", packageWith("demo", R"(["n"])"), 1);
    ASSERT_EQ(indexedFields(), std::vector<std::string>{"demo/notes/n"});
    ASSERT_TRUE(exec(provider_->db(), "DROP INDEX idx_records_pfield_64656d6f_6e6f746573_6e"));
    ASSERT_TRUE(exec(provider_->db(), "CREATE INDEX idx_records_field_6e ON records(app_id, collection, "
                                      "json_extract(data_json, '$.n'))"));
    ASSERT_EQ(indexedFields(), std::vector<std::string>{"*/n"});
    reopen();
    EXPECT_EQ(indexedFields(), std::vector<std::string>{"demo/notes/n"});
}

// The indexes hold only their own tovra's records: another tovra's records of a collection of
// the same name are in none of them.
TEST_F(FieldIndexTest, AnotherTovrasRecordsStayOutOfTheIndex) {
    put("demo", packageWith("demo", R"(["n"])"), 1);
    put("other", packageWith("other", R"([])"), 1);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(provider_->create("other", "notes", R"({"n":1})"));
    ASSERT_TRUE(provider_->create("demo", "notes", R"({"n":2})"));
    auto s = Stmt::prepare(provider_->db(), "SELECT count(*) FROM records INDEXED BY "
                                            "idx_records_pfield_64656d6f_6e6f746573_6e WHERE app_id = 'demo' "
                                            "AND collection = 'notes'");
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->step().value_or(false));
    EXPECT_EQ(s->integer(0), 1);
    EXPECT_EQ(titles(R"({"where":{"n":2}})").size(), 1u);
}

// An indexed field sorts and filters through its index, with no sort of its own and no scan;
// the lists are those of the field's values whatever serves them.
TEST_F(FieldIndexTest, IndexedFieldsServeSortsAndConditions) {
    put("demo", packageWith("demo", R"(["n"])"), 1);
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(provider_->create("demo", "notes",
                                      R"({"title":"t)" + std::to_string(i) + R"(","n":)" + std::to_string((i * 7) % 30) + "}"));
    constexpr const char *kSortedApart = "TEMP B-TREE";
    constexpr const char *kSearched = "USING INDEX idx_records_pfield_64656d6f_6e6f746573_6e (app_id=? AND collection=? AND <expr>";
    struct Case {
        const char *query;
        const char *planHas, *planLacks; // null: not asked
        std::vector<std::string> titles;
    } cases[] = {
        {R"({"orderBy":[{"field":"n","direction":"desc"}],"limit":3})", "idx_records_pfield_64656d6f_6e6f746573_6e", kSortedApart,
         {"t17", "t4", "t21"}},
        {R"({"orderBy":[{"field":"n"}],"limit":3})", "idx_records_pfield_64656d6f_6e6f746573_6e", kSortedApart, {"t0", "t13", "t26"}},
        {R"({"where":{"n":{"$gte":27}},"orderBy":[{"field":"n"}]})", kSearched, kSortedApart, {"t21", "t4", "t17"}},
        {R"({"where":{"n":5}})", nullptr, nullptr, {"t5"}},
        // Not indexed: the same kind of answer, sorted apart.
        {R"({"orderBy":[{"field":"title","direction":"desc"}],"limit":2})", kSortedApart, nullptr, {"t9", "t8"}},
    };
    for (const Case &c : cases) {
        std::string plan = planOf(c.query);
        if (c.planHas)
            EXPECT_NE(plan.find(c.planHas), std::string::npos) << c.query << "\n" << plan;
        if (c.planLacks)
            EXPECT_EQ(plan.find(c.planLacks), std::string::npos) << c.query << "\n" << plan;
        EXPECT_EQ(titles(c.query), c.titles) << c.query;
    }
}

// A field name goes into the statement only when it is a plain path; any other stays a bound
// value, so no quote or bracket of a name can change the statement.
TEST(PlainFieldPaths, OnlyPlainPathsAreWritten) {
    struct Case {
        std::string_view field;
        bool plain;
    } cases[] = {
        {"n", true},          {"a.b", true},         {"list[0]", true},   {"list[#-1]", true}, {"snake_case-2", true},
        {"it's", false},      {"a')--", false},      {"\"q\"", false},    {"x y", false},      {"", false},
        {"a..b", false},      {"[0", false},         {"a;b", false},      {std::string_view("a\0b", 3), false},
        {std::string(129, 'a'), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(query_sql::isPlainFieldPath(c.field), c.plain) << c.field;
        EXPECT_EQ(query_sql::fieldExpression(c.field).has_value(), c.plain) << c.field;
    }
    Arena a;
    json::Value q = parseOrDie(a, R"({"where":{"it's":1},"orderBy":[{"field":"n"}]})");
    auto built = query_sql::buildList(a, "records", "demo", "notes", q);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->sql.find("it's"), std::string::npos) << built->sql;
    EXPECT_NE(built->sql.find("json_extract(data_json, '$.n') ASC"), std::string::npos) << built->sql;
}

// While one thread holds the writing connection in a transaction, another thread's record
// reads answer at once with the last committed state; the transaction's own thread reads its
// own writes; the commit is seen by the next read.
TEST_F(FieldIndexTest, ReadsGoOnWhileAnotherThreadHoldsATransaction) {
    ASSERT_TRUE(provider_->create("demo", "notes", R"({"title":"committed"})"));
    ASSERT_TRUE(provider_->beginTx());
    std::string pending = idOf(provider_->create("demo", "notes", R"({"title":"pending"})").value());
    EXPECT_EQ(titles(""), (std::vector<std::string>{"committed", "pending"}));

    auto other = std::async(std::launch::async, [this, pending] {
        std::vector<std::string> seen = titles("");
        bool got = provider_->get("demo", "notes", pending).has_value();
        return std::make_pair(seen, got);
    });
    // The other thread cannot finish before the commit unless it reads apart.
    bool answered = other.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    ASSERT_TRUE(provider_->commitTx());
    ASSERT_TRUE(answered);
    auto [seen, got] = other.get();
    EXPECT_EQ(seen, std::vector<std::string>{"committed"});
    EXPECT_FALSE(got);

    auto after = std::async(std::launch::async, [this] { return titles(""); }).get();
    EXPECT_EQ(after, (std::vector<std::string>{"committed", "pending"}));
}

// Many threads reading and one writing: every read sees a whole, committed prefix of the
// writes, in order, and the memory collection is read where it lives.
TEST_F(FieldIndexTest, ConcurrentReadersSeeCommittedWrites) {
    ASSERT_TRUE(provider_->create("demo", "cache", R"({"title":"in memory"})"));
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < int(Provider::kMaxReaders) + 4; ++r)
        readers.emplace_back([&] {
            while (!done.load()) {
                auto l = provider_->list("demo", "notes", R"({"limit":1000})");
                Arena a;
                json::Value v = l ? json::parse(a, *l).value_or(json::Value()) : json::Value();
                const json::Value *items = v.isObject() ? v.find("items") : nullptr;
                int i = 0;
                for (const json::Value &item : items ? *items : json::Value::array())
                    if (item.findObject("data")->stringOr("title", "") != "w" + std::to_string(i++))
                        bad.fetch_add(1);
                auto m = provider_->list("demo", "cache", "");
                if (!m || m->find("in memory") == std::string::npos)
                    bad.fetch_add(1);
            }
        });
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(provider_->create("demo", "notes", R"({"title":"w)" + std::to_string(i) + R"("})"));
    done = true;
    for (std::thread &t : readers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(titles(R"({"limit":1000})").size(), 200u);
}

} // namespace
} // namespace tovra::storage::testing
