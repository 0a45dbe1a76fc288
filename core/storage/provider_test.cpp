#include "core/storage/provider.h"

#include "core/storage/schema.h"
#include "core/storage/storage_test_util.h"
#include "core/storage/vec_extension.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <unistd.h>
#include <set>
#include <thread>
#include <vector>

namespace tovra::storage {
namespace {

using testing::ProviderTest;
using testing::TempDir;

std::set<std::string> schemaObjects(sqlite3 *db) {
    std::set<std::string> names;
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, "SELECT type || ':' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'", -1, &s,
                       nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        names.insert(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return names;
}

void rawExec(const std::string &path, const char *sql) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char *err = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_close(db);
}

TEST(ProviderOpen, FreshDirectoryGetsTheWholeSchemaAndReopensUnchanged) {
    TempDir dir;
    std::string path = dir.file("tovra.sqlite3");
    std::set<std::string> first;
    {
        auto p = Provider::open(path);
        ASSERT_TRUE(p.has_value()) << errorName(p.error());
        first = schemaObjects((*p)->db());
        const std::set<std::string> expected = {
            "table:tovras",           "table:records",          "index:idx_records_app_coll",
            "index:idx_records_updated", "table:tovra_settings", "table:tovra_patches",
            "table:vector_indexes",   "table:scheduler_jobs",   "index:idx_scheduler_due",
            "table:scheduler_runs",   "index:idx_scheduler_runs_job", "table:app_background",
            "index:idx_records_app_coll_created", "index:idx_records_app_coll_updated",
        };
        for (const auto &name : expected)
            EXPECT_TRUE(first.count(name)) << name;

        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2((*p)->db(), "PRAGMA journal_mode", -1, &s, nullptr);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)), "wal");
        sqlite3_finalize(s);
        sqlite3_prepare_v2((*p)->db(), "PRAGMA foreign_keys", -1, &s, nullptr);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(s, 0), 1);
        sqlite3_finalize(s);
        sqlite3_prepare_v2((*p)->db(), "PRAGMA journal_size_limit", -1, &s, nullptr);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int64(s, 0), 16777216);
        sqlite3_finalize(s);
        // The memory database is attached with its table and the same indexes as the file's.
        std::set<std::string> mem;
        sqlite3_prepare_v2((*p)->db(), "SELECT type || ':' || name FROM mem.sqlite_master", -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW)
            mem.insert(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        EXPECT_EQ(mem, (std::set<std::string>{"table:records", "index:sqlite_autoindex_records_1",
                                              "index:idx_records_app_coll", "index:idx_records_updated",
                                              "index:idx_records_app_coll_created",
                                              "index:idx_records_app_coll_updated"}));
    }
    auto again = Provider::open(path);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(schemaObjects((*again)->db()), first);
}

// A database written before the listing indexes existed gains them when it is next opened,
// and its records list as before.
TEST(ProviderOpen, ExistingDatabaseGainsTheListingIndexes) {
    TempDir dir;
    std::string path = dir.file("tovra.sqlite3");
    {
        auto p = Provider::open(path);
        ASSERT_TRUE(p.has_value());
        ASSERT_TRUE((*p)->putTovra("demo", testing::kDemoPackage, 1).has_value());
        ASSERT_TRUE((*p)->create("demo", "notes", R"({"title":"kept"})").has_value());
    }
    rawExec(path, "DROP INDEX idx_records_app_coll_created; DROP INDEX idx_records_app_coll_updated;");
    auto p = Provider::open(path);
    ASSERT_TRUE(p.has_value()) << errorName(p.error());
    auto objects = schemaObjects((*p)->db());
    EXPECT_TRUE(objects.count("index:idx_records_app_coll_created"));
    EXPECT_TRUE(objects.count("index:idx_records_app_coll_updated"));
    auto listed = (*p)->list("demo", "notes", "");
    ASSERT_TRUE(listed.has_value());
    EXPECT_NE(listed->find(R"("title":"kept")"), std::string::npos) << *listed;
}

TEST(ProviderOpen, LegacyTablesAreRenamedWithTheirData) {
    TempDir dir;
    std::string path = dir.file("tovra.sqlite3");
    rawExec(path, "CREATE TABLE miniapps (id TEXT PRIMARY KEY, package_json TEXT NOT NULL, schema_revision INTEGER "
                  "NOT NULL, installed_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);"
                  "CREATE TABLE miniapp_settings (app_id TEXT NOT NULL, key TEXT NOT NULL, value_json TEXT NOT NULL, "
                  "updated_at INTEGER NOT NULL, PRIMARY KEY (app_id, key), FOREIGN KEY (app_id) REFERENCES "
                  "miniapps(id) ON DELETE CASCADE);"
                  "CREATE TABLE miniapp_patches (app_id TEXT NOT NULL, schema_revision INTEGER NOT NULL, patch_json "
                  "TEXT NOT NULL, applied_at INTEGER NOT NULL, report_json TEXT NOT NULL, PRIMARY KEY (app_id, "
                  "schema_revision));"
                  "INSERT INTO miniapps VALUES('old','{\"manifest\":{}}',3,1,2);"
                  "INSERT INTO miniapp_settings VALUES('old','k','7',5);"
                  "INSERT INTO miniapp_patches VALUES('old',3,'[]',9,'{}');");
    auto p = Provider::open(path);
    ASSERT_TRUE(p.has_value()) << errorName(p.error());
    auto rows = (*p)->listTovras();
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].id, "old");
    EXPECT_EQ((*rows)[0].schemaRevision, 3);
    EXPECT_EQ(*(*p)->settingsGet("old", "k"), "7");
    {
        sqlite3_stmt *s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2((*p)->db(),
                                     "SELECT app_id || '|' || schema_revision || '|' || patch_json || '|' || "
                                     "applied_at || '|' || report_json FROM tovra_patches",
                                     -1, &s, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)), "old|3|[]|9|{}");
        EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_finalize(s);
    }
    auto objects = schemaObjects((*p)->db());
    EXPECT_FALSE(objects.count("table:miniapps"));
    EXPECT_FALSE(objects.count("table:miniapp_settings"));
    EXPECT_FALSE(objects.count("table:miniapp_patches"));
    // The renamed settings table still cascades from the renamed package table.
    ASSERT_TRUE(*(*p)->deleteTovra("old"));
    EXPECT_EQ(*(*p)->settingsGet("old", "k"), "null");
}

TEST(ProviderOpen, LegacyTableBesideItsNewNameFailsToOpen) {
    TempDir dir;
    std::string path = dir.file("tovra.sqlite3");
    rawExec(path, "CREATE TABLE miniapps (id TEXT PRIMARY KEY); CREATE TABLE tovras (id TEXT PRIMARY KEY);");
    auto p = Provider::open(path);
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error(), Error::ExecFailed);
}

TEST(ProviderOpen, SchedulerJobsGainsPausedColumn) {
    TempDir dir;
    std::string path = dir.file("tovra.sqlite3");
    rawExec(path, "CREATE TABLE scheduler_jobs (app_id TEXT NOT NULL, job_id TEXT NOT NULL, trigger_kind TEXT NOT "
                  "NULL, trigger_spec_json TEXT NOT NULL, handler TEXT NOT NULL, while_cond TEXT NOT NULL, "
                  "next_fire_at_ms INTEGER NOT NULL, last_fire_at_ms INTEGER NOT NULL, last_status TEXT NOT NULL, "
                  "PRIMARY KEY (app_id, job_id));"
                  "INSERT INTO scheduler_jobs VALUES('a','j','once','{}','run','always',0,0,'never');");
    auto p = Provider::open(path);
    ASSERT_TRUE(p.has_value()) << errorName(p.error());
    sqlite3_stmt *s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2((*p)->db(), "SELECT paused FROM scheduler_jobs", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 0);
    sqlite3_finalize(s);
}

TEST(ProviderOpen, UnopenablePathIsOpenFailed) {
    auto p = Provider::open("/nonexistent-dir/for/sure/tovra.sqlite3");
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error(), Error::OpenFailed);
}

TEST_F(ProviderTest, MemoryRecordsStayOutOfTheFileAndEndWithTheConnection) {
    auto rec = provider_->create("demo", "cache", R"({"title":"x"})");
    ASSERT_TRUE(rec.has_value()) << errorName(rec.error());
    EXPECT_EQ(count("SELECT COUNT(*) FROM mem.records"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM main.records"), 0);
    // A second connection on the same file does not see them.
    {
        auto other = Provider::open(dir_.file("tovra.sqlite3"));
        ASSERT_TRUE(other.has_value());
        auto listed = (*other)->list("demo", "cache", "");
        ASSERT_TRUE(listed.has_value());
        EXPECT_EQ(*listed, R"({"items":[],"total":0,"has_more":false})");
    }
    reopen();
    EXPECT_EQ(*provider_->list("demo", "cache", ""), R"({"items":[],"total":0,"has_more":false})");
    EXPECT_EQ(provider_->get("demo", "cache", idOf(*rec)).error(), Error::NotFoundRecord);
}

TEST_F(ProviderTest, DeletingPackageRowCascades) {
    ASSERT_TRUE(provider_->create("demo", "notes", R"({"title":"a"})").has_value());
    ASSERT_TRUE(provider_->create("demo", "cache", R"({"title":"m"})").has_value());
    ASSERT_TRUE(provider_->settingsSet("demo", "k", "1").has_value());
    ASSERT_TRUE(provider_->setBackgroundActive("demo", true, 5).has_value());
    ASSERT_EQ(sqlite3_exec(provider_->db(),
                           "INSERT INTO scheduler_jobs(app_id, job_id, trigger_kind, trigger_spec_json, handler, "
                           "while_cond, next_fire_at_ms, last_fire_at_ms, last_status) "
                           "VALUES('demo','j','once','{}','run','always',0,0,'never');"
                           "INSERT INTO scheduler_runs(app_id, job_id, started_at_ms, finished_at_ms, status, reason, "
                           "output) VALUES('demo','j',1,2,'ok','','');"
                           "INSERT INTO vector_indexes VALUES('demo','notes',3,'[]');"
                           "INSERT INTO tovra_patches VALUES('demo',2,'[]',1,'{}');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_TRUE(*provider_->deleteTovra("demo"));
    for (const char *table : {"records", "tovra_settings", "vector_indexes", "scheduler_jobs", "scheduler_runs",
                              "app_background"})
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM main.") + table + " WHERE app_id = 'demo'"), 0) << table;
    EXPECT_EQ(count("SELECT COUNT(*) FROM tovra_patches WHERE app_id = 'demo'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM mem.records WHERE app_id = 'demo'"), 1);
    EXPECT_FALSE(*provider_->deleteTovra("demo"));
}

TEST(VecExtension, IsLoadedAndRegistered) {
    TempDir dir;
    auto p = Provider::open(dir.file("tovra.sqlite3"));
    ASSERT_TRUE(p.has_value());
    EXPECT_TRUE(vecAvailable()) << vecLoadError();
    sqlite3_stmt *s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2((*p)->db(), "SELECT vec_version()", -1, &s, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(s), SQLITE_ROW);
    sqlite3_finalize(s);
}

// Runs in a fresh process, where the extension has not been registered yet.
TEST(VecExtension, MissingSharedObjectDoesNotFailTheOpen) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("TOVRA_VEC_PATH", "/nonexistent/vec0.so", 1);
            bool ok = false;
            { // the directory goes before _exit, which runs no destructors
                TempDir dir;
                auto p = Provider::open(dir.file("tovra.sqlite3"));
                ok = p.has_value() && !vecAvailable() &&
                     vecLoadError().find("/nonexistent/vec0.so") != std::string::npos;
                ok = ok && (*p)->putTovra("plain", R"({"manifest":{"collections":{"c":{}}}})", 1).has_value();
                const char *vec = R"({"manifest":{"collections":{"c":{"vector":{"enabled":true}}}}})";
                auto st = ok ? (*p)->putTovra("v", vec, 1) : Status{};
                ok = ok && !st && st.error() == Error::FeatureNotAvailable;
            }
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "warning\\(vec\\): cannot load /nonexistent/vec0.so");
}

// Transactions of one thread never swallow another thread's writes: a rollback on one
// thread undoes only its own statements.
TEST_F(ProviderTest, RollbackOnOneThreadKeepsAnotherThreadsAnsweredWrites) {
    // Rounds in step: the other thread writes while the transaction is surely open, and the
    // rollback comes only after it had time to be answered.
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(provider_->beginTx().has_value());
        ASSERT_TRUE(provider_->create("demo", "notes", R"({"title":"doomed"})").has_value());
        std::atomic<bool> started{false};
        std::string kept;
        std::thread writer([&] {
            started = true;
            auto rec = provider_->create("demo", "notes", R"({"title":"kept"})");
            if (rec)
                kept = idOf(*rec);
        });
        while (!started.load())
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ASSERT_TRUE(provider_->rollbackTx().has_value());
        writer.join();
        ASSERT_FALSE(kept.empty());
        EXPECT_TRUE(provider_->get("demo", "notes", kept).has_value()) << "round " << round;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM records WHERE json_extract(data_json, '$.title') = 'doomed'"), 0);

    // And under load, with both threads running freely.
    constexpr int kWrites = 200;
    std::atomic<bool> done{false};
    std::thread rollbacker([&] {
        while (!done.load()) {
            auto tx = provider_->beginTx();
            ASSERT_TRUE(tx.has_value());
            (void)provider_->create("demo", "notes", R"({"title":"doomed"})");
            std::this_thread::yield();
            ASSERT_TRUE(provider_->rollbackTx().has_value());
        }
    });
    std::vector<std::string> answered;
    for (int i = 0; i < kWrites; ++i) {
        auto rec = provider_->create("demo", "notes", R"({"title":"kept"})");
        if (rec)
            answered.push_back(idOf(*rec));
        std::this_thread::yield();
    }
    done = true;
    rollbacker.join();
    EXPECT_EQ(answered.size(), size_t(kWrites));
    for (const auto &id : answered)
        EXPECT_TRUE(provider_->get("demo", "notes", id).has_value()) << id;
    EXPECT_EQ(count("SELECT COUNT(*) FROM records WHERE json_extract(data_json, '$.title') = 'doomed'"), 0);
}

TEST_F(ProviderTest, TransactionOperations) {
    ASSERT_EQ(*provider_->beginTx(), "tx");
    EXPECT_EQ(provider_->beginTx().error(), Error::ExecFailed); // one at a time
    auto rec = provider_->create("demo", "notes", R"({"title":"t"})");
    ASSERT_TRUE(rec.has_value());
    // An upsert needs a transaction of its own.
    EXPECT_EQ(provider_->upsert("demo", "notes", "title", R"({"title":"t"})").error(), Error::ExecFailed);
    ASSERT_TRUE(provider_->commitTx().has_value());
    EXPECT_TRUE(provider_->get("demo", "notes", idOf(*rec)).has_value());
    EXPECT_EQ(provider_->commitTx().error(), Error::ExecFailed); // none open
    EXPECT_EQ(provider_->rollbackTx().error(), Error::ExecFailed);
    // The lock was released: another thread gets through.
    std::thread other([&] { EXPECT_TRUE(provider_->create("demo", "notes", "{}").has_value()); });
    other.join();
}

} // namespace
} // namespace tovra::storage
