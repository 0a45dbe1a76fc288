#include "core/storage/storage_test_util.h"

#include <string>

namespace tovra::storage {
namespace {

using testing::ProviderTest;

// A fixed rule for these tests: intervals re-arm an hour after now, cron rows at now + 1.
int64_t fixedNextFire(std::string_view kind, std::string_view, int64_t nowMs) {
    if (kind == "interval")
        return nowMs + 3'600'000;
    return kind == "cron" ? nowMs + 1 : 0;
}

class SchedulerRowsTest : public ProviderTest {
protected:
    void SetUp() override {
        ProviderTest::SetUp();
        provider_->setNextFire(&fixedNextFire);
    }
    void exec(const std::string &sql) { ASSERT_TRUE(storage::exec(provider_->db(), sql.c_str())) << sql; }
    std::string plan(const std::string &sql) {
        sqlite3_stmt *s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(provider_->db(), ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &s, nullptr),
                  SQLITE_OK);
        std::string out;
        while (sqlite3_step(s) == SQLITE_ROW)
            out += reinterpret_cast<const char *>(sqlite3_column_text(s, 3)) + std::string("\n");
        sqlite3_finalize(s);
        return out;
    }
};

TEST_F(SchedulerRowsTest, DueQueriesUseThePartialIndex) {
    ASSERT_TRUE(provider_->listDueJobs(5).has_value());
    (void)provider_->earliestNextFire();
    // The statements as the provider prepared them, still held by its statement cache.
    int checked = 0;
    for (sqlite3_stmt *s = sqlite3_next_stmt(provider_->db(), nullptr); s; s = sqlite3_next_stmt(provider_->db(), s)) {
        std::string sql = sqlite3_sql(s);
        if (sql.find("FROM scheduler_jobs") == std::string::npos || sql.find("next_fire_at_ms > 0") == std::string::npos)
            continue;
        EXPECT_NE(plan(sql).find("USING INDEX idx_scheduler_due"), std::string::npos) << sql << "\n" << plan(sql);
        ++checked;
    }
    EXPECT_EQ(checked, 2);
}

TEST_F(SchedulerRowsTest, ACronRowIsArmedAsItIsStored) {
    ASSERT_TRUE(provider_->putTovra("cronny", R"({"manifest":{"id":"cronny","jobs":[)"
                                              R"({"id":"c","run":"f","cron":"* * * * *"},)"
                                              R"({"id":"o","run":"f","once":true}]},"ui":{}})",
                                    1));
    EXPECT_GT(count("SELECT next_fire_at_ms FROM scheduler_jobs WHERE job_id = 'c'"), 0);
    EXPECT_EQ(count("SELECT next_fire_at_ms FROM scheduler_jobs WHERE job_id = 'o'"), 0);
    EXPECT_EQ(provider_->earliestNextFire(), count("SELECT next_fire_at_ms FROM scheduler_jobs WHERE job_id = 'c'"));
}

TEST_F(SchedulerRowsTest, AClaimThatCannotBeginChangesNothing) {
    exec("INSERT INTO scheduler_jobs(app_id, job_id, trigger_kind, trigger_spec_json, handler, while_cond, "
         "next_fire_at_ms, last_fire_at_ms, last_status) VALUES('demo', 'j', 'interval', '{}', 'f', 'always', 5, 0, "
         "'never')");
    // Another process holds the database's write lock.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(dir_.file("tovra.sqlite3").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto failed = provider_->claimDueJobs(100);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), Error::ExecFailed);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(count("SELECT next_fire_at_ms FROM scheduler_jobs WHERE job_id = 'j'"), 5);

    auto claimed = provider_->claimDueJobs(100);
    ASSERT_TRUE(claimed.has_value());
    ASSERT_EQ(claimed->size(), 1u);
    EXPECT_EQ(count("SELECT next_fire_at_ms FROM scheduler_jobs WHERE job_id = 'j'"), 100 + 3'600'000);
    // The claim's own transaction is over: the provider takes the next one.
    EXPECT_TRUE(provider_->beginTx().has_value());
    EXPECT_TRUE(provider_->rollbackTx().has_value());
}

} // namespace
} // namespace tovra::storage
