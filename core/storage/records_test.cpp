#include "core/storage/storage_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovra::storage {
namespace {

using testing::parseOrDie;
using testing::ProviderTest;

struct Call {
    std::string appId, collection, hint;
};

void recordCall(void *ctx, std::string_view appId, std::string_view collection, std::string_view hint) {
    static_cast<std::vector<Call> *>(ctx)->push_back({std::string(appId), std::string(collection), std::string(hint)});
}

std::atomic<int64_t> fakeNow{1000};
int64_t fakeClock() { return fakeNow.load(); }

class RecordsTest : public ProviderTest {
protected:
    void SetUp() override {
        ProviderTest::SetUp();
        provider_->setClock(&fakeClock);
    }
};

TEST_F(RecordsTest, CreateGetUpdateDelete) {
    fakeNow = 1000;
    auto created = provider_->create("demo", "notes", R"({"title":"a","n":1})");
    ASSERT_TRUE(created.has_value()) << errorName(created.error());
    std::string id = idOf(*created);
    ASSERT_EQ(id.size(), 26u);
    EXPECT_EQ(*created, R"({"id":")" + id +
                            R"(","app_id":"demo","collection":"notes","data":{"title":"a","n":1},"created_at":1000,)"
                            R"("updated_at":1000})");
    EXPECT_EQ(*provider_->get("demo", "notes", id), *created);

    fakeNow = 2000;
    auto updated = provider_->update("demo", "notes", id, R"({"n":null,"extra":true})");
    ASSERT_TRUE(updated.has_value());
    EXPECT_EQ(*updated, R"({"id":")" + id +
                            R"(","app_id":"demo","collection":"notes","data":{"title":"a","extra":true},)"
                            R"("created_at":1000,"updated_at":2000})");
    auto replaced = provider_->update("demo", "notes", id, "[1,2]");
    ASSERT_TRUE(replaced.has_value());
    Arena a;
    EXPECT_EQ(json::toString(*parseOrDie(a, *replaced).find("data")), "[1,2]");

    EXPECT_EQ(*provider_->remove("demo", "notes", id), R"({"ok":true,"id":")" + id + R"("})");
    EXPECT_EQ(provider_->remove("demo", "notes", id).error(), Error::NotFoundRecord);
    EXPECT_EQ(provider_->get("demo", "notes", id).error(), Error::NotFoundRecord);
    EXPECT_EQ(provider_->update("demo", "notes", id, "{}").error(), Error::NotFoundRecord);
}

TEST_F(RecordsTest, RecordsBelongToTheirAppAndCollection) {
    ASSERT_TRUE(provider_->putTovra("other", R"({"manifest":{}})", 1).has_value());
    std::string id = idOf(*provider_->create("demo", "notes", "{}"));
    EXPECT_EQ(provider_->get("demo", "other", id).error(), Error::NotFoundRecord);
    EXPECT_EQ(provider_->get("other", "notes", id).error(), Error::NotFoundRecord);
    EXPECT_EQ(provider_->update("other", "notes", id, R"({"x":1})").error(), Error::NotFoundRecord);
    EXPECT_EQ(provider_->remove("demo", "other", id).error(), Error::NotFoundRecord);
    EXPECT_TRUE(provider_->get("demo", "notes", id).has_value());
}

TEST_F(RecordsTest, CreateForUninstalledAppIsConstraint) {
    EXPECT_EQ(provider_->create("ghost", "notes", "{}").error(), Error::Constraint);
}

TEST_F(RecordsTest, NamesAreEscapedInRecordJson) {
    const std::string collection = "we\"ird\\\n";
    auto rec = provider_->create("demo", collection, R"({"t":1})");
    ASSERT_TRUE(rec.has_value());
    Arena a;
    auto v = json::parse(a, *rec);
    ASSERT_TRUE(v.has_value()) << *rec;
    EXPECT_EQ(v->stringOr("collection", ""), collection);
    auto listed = provider_->list("demo", collection, "");
    ASSERT_TRUE(listed.has_value());
    EXPECT_TRUE(json::parse(a, *listed).has_value()) << *listed;
    auto removed = provider_->remove("demo", collection, std::string(v->stringOr("id", "")));
    ASSERT_TRUE(removed.has_value());
    EXPECT_TRUE(json::parse(a, *removed).has_value());
}

TEST_F(RecordsTest, UpsertCreatesThenMergesIntoTheSameRecord) {
    fakeNow = 1000;
    auto first = provider_->upsert("demo", "notes", "title", R"({"title":"k","n":1})");
    ASSERT_TRUE(first.has_value()) << errorName(first.error());
    fakeNow = 3000;
    auto second = provider_->upsert("demo", "notes", "title", R"({"title":"k","n":2})");
    ASSERT_TRUE(second.has_value());
    Arena a;
    json::Value v1 = parseOrDie(a, *first), v2 = parseOrDie(a, *second);
    EXPECT_EQ(v1.stringOr("upserted", ""), "created");
    EXPECT_EQ(v2.stringOr("upserted", ""), "updated");
    EXPECT_EQ(v1.stringOr("id", "1"), v2.stringOr("id", "2"));
    EXPECT_EQ(v2.find("created_at")->asInt(), 1000);
    EXPECT_EQ(v2.find("updated_at")->asInt(), 3000);
    EXPECT_EQ(json::toString(*v2.find("data")), R"({"title":"k","n":2})");
    EXPECT_EQ(json::parse(a, *provider_->list("demo", "notes", ""))->find("total")->asInt(), 1);
}

TEST_F(RecordsTest, UpsertMatchIsTyped) {
    auto number = provider_->upsert("demo", "notes", "n", R"({"n":5})");
    auto text = provider_->upsert("demo", "notes", "n", R"({"n":"5"})");
    ASSERT_TRUE(number && text);
    EXPECT_NE(idOf(*number), idOf(*text));
    Arena a;
    EXPECT_EQ(parseOrDie(a, *text).stringOr("upserted", ""), "created");
    // An equal real matches the integer.
    auto real = provider_->upsert("demo", "notes", "n", R"({"n":5.0})");
    EXPECT_EQ(idOf(*real), idOf(*number));
    // Data without the field merges into a record that lacks it too.
    auto lacking = provider_->upsert("demo", "notes", "title", R"({"x":1})");
    auto again = provider_->upsert("demo", "notes", "title", R"({"x":2})");
    EXPECT_EQ(parseOrDie(a, *again).stringOr("upserted", ""), "updated");
    EXPECT_EQ(idOf(*again), idOf(*lacking));
}

TEST_F(RecordsTest, UpsertRefusesMatchFieldsThatAreNotPlainNames) {
    for (const char *field : {"", "a.b", "a-b", "\xc3\xa9", "a b", "a'"}) {
        EXPECT_EQ(provider_->upsert("demo", "notes", field, "{}").error(), Error::ValidationRecord) << field;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM records"), 0);
    EXPECT_TRUE(provider_->upsert("demo", "notes", "Ab_9", "{}").has_value());
}

TEST_F(RecordsTest, FailedUpsertRollsBack) {
    EXPECT_EQ(provider_->upsert("ghost", "notes", "title", R"({"title":"x"})").error(), Error::Constraint);
    EXPECT_EQ(count("SELECT COUNT(*) FROM records"), 0);
    // The transaction is gone: another one can start.
    EXPECT_TRUE(provider_->upsert("demo", "notes", "title", R"({"title":"x"})").has_value());
}

TEST_F(RecordsTest, MemoryCollectionUsesTheMemoryTable) {
    auto rec = provider_->upsert("demo", "cache", "title", R"({"title":"m"})");
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(count("SELECT COUNT(*) FROM mem.records"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM main.records"), 0);
    EXPECT_EQ(*provider_->recordsTableFor("demo", "cache"), std::string_view("mem.records"));
    EXPECT_EQ(*provider_->recordsTableFor("demo", "notes"), std::string_view("records"));
    EXPECT_EQ(*provider_->recordsTableFor("ghost", "cache"), std::string_view("records"));
    // A memory collection needs no package row for its records.
    EXPECT_TRUE(provider_->update("demo", "cache", idOf(*rec), R"({"n":1})").has_value());

    // The choice follows the stored package, also when it is rewritten behind the provider.
    ASSERT_TRUE(provider_->putTovra("demo", R"({"manifest":{"collections":{"cache":{}}}})", 2));
    EXPECT_EQ(*provider_->recordsTableFor("demo", "cache"), std::string_view("records"));
    ASSERT_EQ(sqlite3_exec(provider_->db(),
                           R"(UPDATE tovras SET package_json = '{"manifest":{"collections":{"cache":{"storage":"memory"}}}}')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(*provider_->recordsTableFor("demo", "cache"), std::string_view("mem.records"));
}

// A package rewritten by another connection, or inside this connection's transaction and then
// rolled back, is seen at the next read although its parse is kept between reads.
TEST_F(RecordsTest, StorageChoiceFollowsRewritesFromAnywhere) {
    auto rewrite = [](sqlite3 *db, const char *storage) {
        std::string sql = R"(UPDATE tovras SET package_json = '{"manifest":{"collections":{"cache":{"storage":")" +
                          std::string(storage) + R"("}}}}' WHERE id = 'demo')";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    };
    EXPECT_EQ(*provider_->recordsTableFor("demo", "cache"), std::string_view("mem.records"));
    EXPECT_EQ(*provider_->recordsTableFor("demo", "cache"), std::string_view("mem.records"));

    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(provider_->path().c_str(), &other), SQLITE_OK);
    rewrite(other, "file");
    EXPECT_EQ(*provider_->recordsTableFor("demo", "cache"), std::string_view("records"));
    rewrite(other, "memory");
    EXPECT_EQ(*provider_->recordsTableFor("demo", "cache"), std::string_view("mem.records"));
    sqlite3_close(other);

    ASSERT_TRUE(provider_->beginTx().has_value());
    EXPECT_EQ(*provider_->recordsTableFor("demo", "cache"), std::string_view("mem.records"));
    rewrite(provider_->db(), "file");
    EXPECT_EQ(*provider_->recordsTableFor("demo", "cache"), std::string_view("records"));
    ASSERT_TRUE(provider_->rollbackTx().has_value());
    EXPECT_EQ(*provider_->recordsTableFor("demo", "cache"), std::string_view("mem.records"));
}

TEST_F(RecordsTest, EndWriteHandsTheHintOnlyAfterSuccess) {
    std::vector<Call> calls;
    NotifyHook hook{&calls, &recordCall, true};
    EXPECT_TRUE(provider_->endWrite("demo", "notes", true, hook).has_value());
    EXPECT_TRUE(provider_->endWrite("demo", "notes", false, hook).has_value());
    EXPECT_TRUE(provider_->endWrite("demo", "notes", true, NotifyHook{&calls, &recordCall, false}).has_value());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].appId, "demo");
    EXPECT_EQ(calls[0].collection, "notes");
    EXPECT_EQ(calls[0].hint, R"({"kind":"full"})");
}

TEST_F(RecordsTest, CommitHookReportsOnlyWritesFromOutsideTheRecordAndSettingsOperations) {
    std::vector<Call> calls;
    provider_->setNotifyHook(NotifyHook{&calls, &recordCall, true});
    provider_->installCommitHook();
    ASSERT_TRUE(provider_->create("demo", "notes", "{}").has_value());
    ASSERT_TRUE(provider_->upsert("demo", "notes", "title", "{}").has_value());
    ASSERT_TRUE(provider_->settingsSet("demo", "k", "1").has_value());
    ASSERT_TRUE(provider_->list("demo", "notes", "").has_value());
    ASSERT_TRUE(provider_->schedulerList().has_value());
    EXPECT_FALSE(provider_->isBackgroundActive("demo"));
    EXPECT_TRUE(calls.empty());
    ASSERT_TRUE(provider_->setBackgroundActive("demo", true, 1).has_value());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].appId, "");
    EXPECT_EQ(calls[0].collection, "");
    EXPECT_EQ(calls[0].hint, "null");
    ASSERT_TRUE(provider_->putTovra("demo", testing::kDemoPackage, 2).has_value());
    EXPECT_EQ(calls.size(), 2u); // one transaction, one call
}

TEST_F(RecordsTest, SettingsValues) {
    EXPECT_EQ(*provider_->settings().get("demo", "never"), "null");
    ASSERT_TRUE(provider_->settings().set("demo", "k", "42").has_value());
    EXPECT_EQ(*provider_->settings().get("demo", "k"), "42");
    fakeNow = 7777;
    ASSERT_TRUE(provider_->settings().set("demo", "k", R"({"a":[1]})").has_value());
    EXPECT_EQ(*provider_->settings().get("demo", "k"), R"({"a":[1]})");
    EXPECT_EQ(count("SELECT updated_at FROM tovra_settings WHERE key = 'k'"), 7777);
    EXPECT_EQ(provider_->settings().set("ghost", "k", "1").error(), Error::Constraint);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tovra_settings WHERE app_id = 'ghost'"), 0);
}

TEST_F(RecordsTest, BackgroundFlags) {
    EXPECT_FALSE(provider_->isBackgroundActive("demo"));
    ASSERT_TRUE(provider_->setBackgroundActive("demo", true, 10).has_value());
    EXPECT_TRUE(provider_->isBackgroundActive("demo"));
    ASSERT_TRUE(provider_->setBackgroundActive("demo", false, 20).has_value());
    EXPECT_FALSE(provider_->isBackgroundActive("demo"));
    EXPECT_EQ(count("SELECT active + updated_at FROM app_background WHERE app_id = 'demo'"), 20);
    EXPECT_EQ(provider_->setBackgroundActive("ghost", true, 1).error(), Error::Constraint);
    EXPECT_FALSE(provider_->isBackgroundActive("ghost"));
}

} // namespace
} // namespace tovra::storage
