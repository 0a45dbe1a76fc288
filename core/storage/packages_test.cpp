#include "core/base/every_ms.h"
#include "core/storage/storage_test_util.h"
#include "core/storage/vec_extension.h"
#include "core/storage/vector_index.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>

namespace tovra::storage {
namespace {

using testing::parseOrDie;
using testing::ProviderTest;

std::atomic<int64_t> clockNow{5000};
int64_t testClock() { return clockNow.load(); }

void countBroadcast(void *ctx, std::string_view name) {
    EXPECT_EQ(name, "dev.tovra.app.tovra.changed");
    ++*static_cast<int *>(ctx);
}

std::string packageWithJobs(const std::string &jobs) {
    return R"({"manifest":{"id":"jobs","name":"Jobs","jobs":)" + jobs + "}}";
}

class PackagesTest : public ProviderTest {
protected:
    void SetUp() override {
        ProviderTest::SetUp();
        provider_->setClock(&testClock);
        provider_->setBroadcastHook(BroadcastHook{&broadcasts_, &countBroadcast});
    }
    std::string jobRows(std::string_view appId) {
        std::string out;
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(provider_->db(),
                           "SELECT job_id, trigger_kind, trigger_spec_json, handler, while_cond, next_fire_at_ms, "
                           "last_fire_at_ms, last_status, paused FROM scheduler_jobs WHERE app_id = ? ORDER BY job_id",
                           -1, &s, nullptr);
        sqlite3_bind_text(s, 1, appId.data(), int(appId.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0; c < 9; ++c) {
                out += reinterpret_cast<const char *>(sqlite3_column_text(s, c));
                out += c == 8 ? ";" : "|";
            }
        }
        sqlite3_finalize(s);
        return out;
    }
    int broadcasts_ = 0;
};

TEST_F(PackagesTest, RowsCarryTheClockAndReinstallKeepsInstalledAt) {
    clockNow = 5000;
    ASSERT_TRUE(provider_->putTovra("a", R"({"manifest":{}})", 1).has_value());
    clockNow = 6000;
    ASSERT_TRUE(provider_->putTovra("b", R"({"manifest":{}})", 2).has_value());
    clockNow = 9000;
    ASSERT_TRUE(provider_->putTovra("a", R"({"manifest":{"v":2}})", 3).has_value());
    auto rows = provider_->listTovras();
    ASSERT_TRUE(rows.has_value());
    // In install order: demo was installed by the fixture at the real clock, long after.
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ((*rows)[0].id, "a");
    EXPECT_EQ((*rows)[0].installedAt, 5000);
    EXPECT_EQ((*rows)[0].updatedAt, 9000);
    EXPECT_EQ((*rows)[0].schemaRevision, 3);
    EXPECT_EQ((*rows)[0].packageJson, R"({"manifest":{"v":2}})");
    EXPECT_EQ((*rows)[1].id, "b");
    EXPECT_EQ((*rows)[1].installedAt, 6000);
    EXPECT_EQ((*rows)[2].id, "demo");
    EXPECT_EQ(broadcasts_, 3);

    EXPECT_EQ(**provider_->getTovraPackage("b"), R"({"manifest":{}})");
    EXPECT_FALSE(provider_->getTovraPackage("never")->has_value());
    ASSERT_TRUE(*provider_->deleteTovra("b"));
    EXPECT_FALSE(provider_->getTovraPackage("b")->has_value());
    EXPECT_EQ(broadcasts_, 4);
    EXPECT_FALSE(*provider_->deleteTovra("b"));
    EXPECT_EQ(broadcasts_, 4);
}

// The listing of the installed tovras (what a second client's "tovra.list" reads) never waits
// behind the writing connection: here a transaction holds it open on this thread while
// another thread lists what was committed. (It waited behind every commit, each of which waits
// for the disk: a flood of job runs on a busy disk held a second client up for seconds.)
TEST_F(PackagesTest, AListingNeverWaitsBehindTheWritingConnection) {
    ASSERT_TRUE(provider_->putTovra("a", R"({"manifest":{}})", 1).has_value());
    ASSERT_TRUE(provider_->beginTx().has_value());
    ASSERT_TRUE(provider_->create("demo", "notes", R"({"title":"in the transaction"})").has_value());
    auto listed = std::async(std::launch::async, [&] { return provider_->listTovras(); });
    // An upper bound far past any busy moment; the listing comes at once.
    bool answered = listed.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    ASSERT_TRUE(provider_->commitTx().has_value());
    ASSERT_TRUE(answered) << "the listing waited for the transaction";
    auto rows = listed.get();
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].id, "a"); // installed at the fixture's clock, before demo
    EXPECT_EQ((*rows)[1].id, "demo");
}

TEST_F(PackagesTest, EmptyTableListsNothing) {
    ASSERT_TRUE(*provider_->deleteTovra("demo"));
    EXPECT_TRUE(provider_->listTovras()->empty());
    EXPECT_EQ(*provider_->schedulerList(), R"({"jobs":[]})");
}

TEST_F(PackagesTest, JobRowsFromTheManifest) {
    std::string jobs = R"([
        {"id":"a","run":"tick","every":60000},
        {"id":"b","run":"tick","every":"5m","cron":"* * * * *"},
        {"id":"c","run":"tick","every":"5w","cron":"* * * * *"},
        {"id":"d","run":"tick","cron":"0 9 * * 1","while":"window_open"},
        {"id":"e","run":"tick","on":"clip\"board","while":7},
        {"id":"f","run":"tick","once":true},
        {"id":"g","run":"tick","once":false},
        {"run":"tick","every":1000},
        {"id":"h","run":5,"every":1000},
        {"id":"i","run":"tick"},
        {"id":"j","run":"tick","cron":5,"every":null},
        {"id":"k","run":"tick","every":2.9},
        "not a job"
    ])";
    ASSERT_TRUE(provider_->putTovra("jobs", packageWithJobs(jobs), 1).has_value());
    EXPECT_EQ(jobRows("jobs"), "a|interval|{\"ms\":60000}|tick|always|60000|0|never|0;"
                               "b|interval|{\"ms\":300000}|tick|always|300000|0|never|0;"
                               "d|cron|{\"expr\":\"0 9 * * 1\"}|tick|window_open|0|0|never|0;"
                               "e|event|{\"event\":\"clip\\\"board\"}|tick|always|0|0|never|0;"
                               "f|once|{}|tick|always|0|0|never|0;"
                               "k|interval|{\"ms\":2}|tick|always|2|0|never|0;");
}

TEST_F(PackagesTest, ReinstallRewritesJobRowsButKeepsRunHistory) {
    ASSERT_TRUE(provider_->putTovra("jobs", packageWithJobs(R"([{"id":"a","run":"r","every":1000}])"), 1));
    ASSERT_EQ(sqlite3_exec(provider_->db(),
                           "UPDATE scheduler_jobs SET paused = 1, last_status = 'ok', last_fire_at_ms = 5;"
                           "INSERT INTO scheduler_runs(app_id, job_id, started_at_ms, finished_at_ms, status, reason, "
                           "output) VALUES('jobs','a',1,2,'ok','','');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_TRUE(provider_->putTovra("jobs", packageWithJobs(R"([{"id":"a","run":"r","every":1000}])"), 2));
    EXPECT_EQ(jobRows("jobs"), "a|interval|{\"ms\":1000}|r|always|1000|0|never|0;");
    EXPECT_EQ(count("SELECT COUNT(*) FROM scheduler_runs WHERE app_id = 'jobs'"), 1);
    ASSERT_TRUE(provider_->putTovra("jobs", R"({"manifest":{"id":"jobs"}})", 3));
    EXPECT_EQ(jobRows("jobs"), "");
    ASSERT_TRUE(provider_->putTovra("jobs", "not json", 4));
    EXPECT_EQ(**provider_->getTovraPackage("jobs"), "not json");
}

TEST_F(PackagesTest, FailedPutLeavesNothingHalfStored) {
    std::string good = packageWithJobs(R"([{"id":"a","run":"r","every":1000}])");
    ASSERT_TRUE(provider_->putTovra("jobs", good, 1));
    int before = broadcasts_;
    // A second job with the same id fails on the last insert.
    std::string bad = packageWithJobs(R"([{"id":"x","run":"r","every":1},{"id":"x","run":"r","every":2}])");
    auto st = provider_->putTovra("jobs", bad, 2);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error(), Error::Constraint);
    EXPECT_EQ(**provider_->getTovraPackage("jobs"), good);
    EXPECT_EQ(jobRows("jobs"), "a|interval|{\"ms\":1000}|r|always|1000|0|never|0;");
    EXPECT_EQ(broadcasts_, before);
    // A new tovra whose put fails leaves no row at all.
    ASSERT_FALSE(provider_->putTovra("fresh", bad, 1).has_value());
    EXPECT_FALSE(provider_->getTovraPackage("fresh")->has_value());
}

// The broadcast comes after the commit: a listener reloading its list from another
// connection already finds the new row and its jobs.
struct CommittedView {
    std::string path;
    int64_t jobsSeen = -1;
};
void readFromAnotherConnection(void *ctx, std::string_view) {
    auto *view = static_cast<CommittedView *>(ctx);
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(view->path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db,
                               "SELECT (SELECT COUNT(*) FROM tovras WHERE id = 'late') * 10 + "
                               "(SELECT COUNT(*) FROM scheduler_jobs WHERE app_id = 'late')",
                               -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            view->jobsSeen = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close_v2(db);
}

TEST_F(PackagesTest, BroadcastComesAfterTheCommit) {
    CommittedView view{dir_.file("tovra.sqlite3")};
    provider_->setBroadcastHook(BroadcastHook{&view, &readFromAnotherConnection});
    ASSERT_TRUE(provider_->putTovra("late", packageWithJobs(R"([{"id":"a","run":"r","every":1000}])"), 1));
    EXPECT_EQ(view.jobsSeen, 11);
}

TEST_F(PackagesTest, SchedulerListing) {
    ASSERT_TRUE(provider_->putTovra(
        "jobs", R"({"manifest":{"name":{"en":"Jobs","de":"Aufgaben"},"jobs":[{"id":"a","run":"r","every":2000}]}})", 1));
    ASSERT_TRUE(provider_->putTovra(
        "br", R"({"manifest":{"name":"[not an array","jobs":[{"id":"b\n","run":"r","every":1000}]}})", 1));
    ASSERT_TRUE(provider_->putTovra("nn", R"({"manifest":{"name":"","jobs":[{"id":"c","run":"r","on":"e"}]}})", 1));
    ASSERT_TRUE(provider_->setBackgroundActive("jobs", true, 1).has_value());
    ASSERT_EQ(sqlite3_exec(provider_->db(), "UPDATE scheduler_jobs SET paused = 1 WHERE app_id = 'br'", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    auto text = provider_->schedulerList();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text,
              R"({"jobs":[)"
              R"({"app_id":"nn","job_id":"c","trigger_kind":"event","trigger_spec":{"event":"e"},"handler":"r",)"
              R"("while_cond":"always","next_fire_at_ms":0,"last_fire_at_ms":0,"last_status":"never","app_name":null,)"
              R"("paused":false,"bg_active":false},)"
              R"({"app_id":"br","job_id":"b\n","trigger_kind":"interval","trigger_spec":{"ms":1000},"handler":"r",)"
              R"("while_cond":"always","next_fire_at_ms":0,"last_fire_at_ms":0,"last_status":"never",)"
              R"("app_name":"[not an array","paused":true,"bg_active":false},)"
              R"({"app_id":"jobs","job_id":"a","trigger_kind":"interval","trigger_spec":{"ms":2000},"handler":"r",)"
              R"("while_cond":"always","next_fire_at_ms":0,"last_fire_at_ms":0,"last_status":"never",)"
              R"("app_name":{"en":"Jobs","de":"Aufgaben"},"paused":false,"bg_active":true}]})");
}

TEST_F(PackagesTest, AJobTheTickHasNotArmedListsNoNextFire) {
    ASSERT_TRUE(provider_->putTovra(
        "t", R"({"manifest":{"jobs":[{"id":"i","run":"r","every":60000},{"id":"o","run":"r","once":true}]}})", 1));
    auto nextOf = [&](const std::string &job) -> int64_t {
        Arena arena;
        auto v = json::parse(arena, *provider_->schedulerList());
        for (const json::Value &j : *v->find("jobs"))
            if (j.findString("job_id")->asString() == job)
                return j.find("next_fire_at_ms")->asInt();
        ADD_FAILURE() << job;
        return -1;
    };
    auto store = [&](const char *job, int64_t next) {
        std::string sql = "UPDATE scheduler_jobs SET next_fire_at_ms = " + std::to_string(next) + " WHERE job_id = '" +
                          job + "'";
        ASSERT_EQ(sqlite3_exec(provider_->db(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    };
    struct Case {
        const char *job;
        int64_t stored, listed;
    } cases[] = {
        {"i", 60000, 0},                           // as installed: its own interval, a time long past
        {"i", 1700000060000, 1700000060000},       // armed by a tick
        {"i", 59999, 59999},                       // not the start value: shown as stored
        {"o", 60000, 60000},                       // only an interval row has a start value
        {"o", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.job) + " " + std::to_string(c.stored));
        store(c.job, c.stored);
        EXPECT_EQ(nextOf(c.job), c.listed);
    }
}

TEST_F(PackagesTest, VectorIndexRowsAndTables) {
    ASSERT_TRUE(vecAvailable()) << vecLoadError();
    std::string pkg = R"({"manifest":{"collections":{)"
                      R"("docs":{"vector":{"enabled":true,"dim":384,"fields":["body"]}},)"
                      R"("plain":{"vector":{"enabled":true}},)"
                      R"("texty":{"vector":{"enabled":"true","dim":4}},)"
                      R"("we\"ird":{"vector":{"enabled":true,"dim":2}}}}})";
    ASSERT_TRUE(provider_->putTovra("v", pkg, 1)) << "put";
    auto docs = provider_->vectorIndexInfo("v", "docs");
    ASSERT_TRUE(docs.has_value() && docs->has_value());
    EXPECT_EQ((*docs)->dim, 384u);
    EXPECT_EQ((*docs)->fields, R"(["body"])");
    auto plain = provider_->vectorIndexInfo("v", "plain");
    EXPECT_EQ((*plain)->dim, 768u);
    EXPECT_EQ((*plain)->fields, "[]");
    EXPECT_FALSE(provider_->vectorIndexInfo("v", "texty")->has_value());
    EXPECT_TRUE(provider_->vectorIndexInfo("v", "we\"ird")->has_value());
    auto tableSql = [&](const std::string &name) {
        std::string out;
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(provider_->db(), "SELECT sql FROM sqlite_master WHERE name = ?", -1, &s, nullptr);
        sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(s) == SQLITE_ROW)
            out = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
        return out;
    };
    EXPECT_NE(tableSql("vec_v_docs").find("FLOAT[384]"), std::string::npos) << tableSql("vec_v_docs");
    EXPECT_NE(tableSql("vec_v_we\"ird").find("vec0"), std::string::npos);

    // A later put with another dim changes the row, not the table.
    ASSERT_TRUE(provider_->putTovra(
        "v", R"({"manifest":{"collections":{"docs":{"vector":{"enabled":true,"dim":512}}}}})", 2));
    EXPECT_EQ((*provider_->vectorIndexInfo("v", "docs"))->dim, 512u);
    EXPECT_NE(tableSql("vec_v_docs").find("FLOAT[384]"), std::string::npos);

    // A dimension vec0 refuses fails the whole put.
    auto st = provider_->putTovra("huge", R"({"manifest":{"collections":{"c":{"vector":{"enabled":true,"dim":0}}}}})", 1);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error(), Error::ExecFailed);
    EXPECT_FALSE(provider_->getTovraPackage("huge")->has_value());
}

TEST_F(PackagesTest, VectorOperationsAreDormantWithoutAnEmbedder) {
    EXPECT_EQ(provider_->vectors(), nullptr);
    EXPECT_EQ(provider_->searchImpl("demo", "notes", "q", "{}").error(), Error::FeatureNotAvailable);
    EXPECT_EQ(provider_->indexImpl("demo", "notes", "id", "{}").error(), Error::FeatureNotAvailable);
}

// An embedder that maps a text to (length, first byte, 1).
Result<std::vector<float>> toyEmbed(void *, std::string_view text) {
    return std::vector<float>{float(text.size()), text.empty() ? 0.f : float(uint8_t(text[0])), 1.f};
}

TEST_F(PackagesTest, SearchWithAnEmbedder) {
    ASSERT_TRUE(provider_->putTovra(
        "v", R"({"manifest":{"collections":{"docs":{"vector":{"enabled":true,"dim":3}},"bare":{}}}})", 1));
    provider_->setEmbedder(Embedder{nullptr, &toyEmbed, true});
    ASSERT_NE(provider_->vectors(), nullptr);
    std::string near = idOf(*provider_->create("v", "docs", R"({"t":"aa"})"));
    std::string far = idOf(*provider_->create("v", "docs", R"({"t":"zzzzzzzzzzzzzzzzzzzz"})"));
    std::string gone = idOf(*provider_->create("v", "docs", R"({"t":"ab"})"));
    ASSERT_TRUE(provider_->remove("v", "docs", gone).has_value());
    // No index row: nothing stored, no error.
    EXPECT_TRUE(provider_->create("v", "bare", "{}").has_value());
    EXPECT_TRUE(provider_->indexImpl("v", "bare", "x", "{}").has_value());

    auto reply = provider_->vectors()->search("v", "docs", R"({"t":"aa"})", R"({"limit":2})");
    ASSERT_TRUE(reply.has_value()) << errorName(reply.error());
    Arena a;
    json::Value r = parseOrDie(a, *reply);
    // The deleted record counts in total but is not listed.
    EXPECT_EQ(r.find("total")->asInt(), 2);
    ASSERT_EQ(r.find("items")->size(), 1u);
    const json::Value &hit = (*r.find("items"))[0];
    EXPECT_EQ(hit.stringOr("id", ""), near);
    EXPECT_EQ(hit.find("distance")->asInt(), 0);
    EXPECT_FALSE(r.find("has_more")->isTrue());

    auto all = provider_->searchImpl("v", "docs", "{}", R"({"limit":"50"})");
    EXPECT_EQ(parseOrDie(a, *all).find("total")->asInt(), 3); // k = 10
    (void)far;
    EXPECT_EQ(provider_->searchImpl("v", "bare", "q", "").error(), Error::NotFoundCollection);
}

Result<std::vector<float>> wrongDim(void *, std::string_view) { return std::vector<float>{1.f}; }

TEST_F(PackagesTest, WrongDimensionFailsIndexButNotCreate) {
    ASSERT_TRUE(provider_->putTovra("v", R"({"manifest":{"collections":{"docs":{"vector":{"enabled":true,"dim":3}}}}})", 1));
    provider_->setEmbedder(Embedder{nullptr, &wrongDim, true});
    auto rec = provider_->create("v", "docs", "{}");
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(provider_->indexImpl("v", "docs", idOf(*rec), "{}").error(), Error::ValidationRecord);
    EXPECT_EQ(provider_->searchImpl("v", "docs", "q", "").error(), Error::ValidationRecord);
}

TEST(EveryMs, Cases) {
    struct Case {
        const char *json;
        std::optional<int64_t> ms;
    } cases[] = {
        {"60000", 60000},      {"2.9", 2},         {"-2.9", -2},         {R"("15")", 15},      {R"("15ms")", 15},
        {R"("2s")", 2000},     {R"("3m")", 180000}, {R"("1h")", 3600000}, {R"("2d")", 172800000},
        {R"("5w")", {}},       {R"("")", {}},      {R"("s")", {}},       {R"(" 5s")", {}},     {R"("5S")", {}},
        {"null", {}},          {"true", {}},       {"[1]", {}},          {"{}", {}},
        {"123456789012345678901234567890", {}},    {"1e300", {}},        {R"("9223372036854775807")", INT64_MAX},
        {R"("9223372036854775808")", {}},          {R"("9223372036854775807s")", {}},
    };
    Arena a;
    for (const auto &c : cases)
        EXPECT_EQ(spec::everyMs(parseOrDie(a, c.json)), c.ms) << c.json;
}

} // namespace
} // namespace tovra::storage
