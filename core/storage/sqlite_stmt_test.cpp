#include "core/storage/sqlite_stmt.h"

#include <gtest/gtest.h>

#include <string>

namespace tovra::storage {
namespace {

class StatementCacheTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK); }
    void TearDown() override {
        cache_.reset();
        sqlite3_close(db_);
    }
    int64_t value(std::string_view sql) {
        auto stmt = cache_->get(sql);
        EXPECT_TRUE(stmt.has_value());
        EXPECT_TRUE(*stmt->step());
        return stmt->integer(0);
    }
    sqlite3 *db_ = nullptr;
    std::unique_ptr<StatementCache> cache_ = nullptr;
};

TEST_F(StatementCacheTest, ManyTextsAndNestedUseOfOneText) {
    cache_ = std::make_unique<StatementCache>(db_);
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(value("SELECT " + std::to_string(i)), i);
    auto outer = cache_->get("SELECT ?");
    ASSERT_TRUE(outer.has_value());
    ASSERT_TRUE(outer->bindInt(1, 7));
    {
        // The same text while the first is in use: a statement of its own.
        auto inner = cache_->get("SELECT ?");
        ASSERT_TRUE(inner->bindInt(1, 8));
        ASSERT_TRUE(*inner->step());
        EXPECT_EQ(inner->integer(0), 8);
    }
    ASSERT_TRUE(*outer->step());
    EXPECT_EQ(outer->integer(0), 7);
}

TEST_F(StatementCacheTest, ReturnedStatementsStartClean) {
    cache_ = std::make_unique<StatementCache>(db_);
    {
        auto s = cache_->get("SELECT ?");
        ASSERT_TRUE(s->bindInt(1, 5));
        ASSERT_TRUE(*s->step()); // left mid-way
    }
    auto s = cache_->get("SELECT ?");
    ASSERT_TRUE(*s->step());
    EXPECT_TRUE(s->isNull(0)); // bindings cleared, statement reset
}

TEST(Stmt, ErrorMapping) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    EXPECT_EQ(Stmt::prepare(db, "SELEKT 1").error(), Error::PrepareFailed);
    EXPECT_EQ(exec(db, "nonsense").error(), Error::ExecFailed);
    ASSERT_TRUE(exec(db, "CREATE TABLE t(x INTEGER UNIQUE); INSERT INTO t VALUES(1);"));
    {
        auto s = Stmt::prepare(db, "INSERT INTO t VALUES(?)");
        EXPECT_EQ(s->bindInt(2, 1).error(), Error::BindFailed);
        ASSERT_TRUE(s->bindInt(1, 1));
        EXPECT_EQ(s->run().error(), Error::Constraint);
    }
    {
        auto s = Stmt::prepare(db, "SELECT json_extract('{', '$')");
        EXPECT_EQ(s->step().error(), Error::StepFailed);
    }
    sqlite3_close(db);
}

} // namespace
} // namespace tovra::storage
