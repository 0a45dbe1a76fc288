// The provider against raw SQLite doing the same statements: record create (autocommit),
// a list of 100 on a 100,000-record collection (first page and offset 50,000, in the default
// and the since order), and opening a database of that size.
#include "core/storage/provider.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using tovra::storage::Provider;

// A package of a realistic size: a few collections, a UI tree and a script.
std::string demoPackage() {
    std::string ui = R"({"type":"Page","props":{},"children":[)";
    for (int i = 0; i < 60; ++i) {
        if (i > 0)
            ui += ",";
        ui += R"({"type":"Text","props":{"content":"line )" + std::to_string(i) + R"(","class":"text-sm p-2"}})";
    }
    ui += "]}";
    std::string script(4000, ' ');
    for (size_t i = 0; i < script.size(); i += 40)
        script.replace(i, 20, "function f(){ }    ");
    return R"({"manifest":{"id":"bench","name":"Bench","version":"1.0.0","collections":{)"
           R"("notes":{"schema":{"title":{"type":"string"},"n":{"type":"number"}}},)"
           R"("tags":{"schema":{"name":{"type":"string"}}},"cache":{"storage":"memory"}},)"
           R"("scripts":{"js":")" +
           script + R"("}},"ui":)" + ui + "}";
}

struct Dir {
    Dir() {
        char tmpl[] = "/tmp/tovra-bench-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~Dir() { std::filesystem::remove_all(path); }
    std::string path;
};

void rawPragmas(sqlite3 *db) {
    sqlite3_exec(db, "PRAGMA journal_size_limit=16777216; PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;",
                 nullptr, nullptr, nullptr);
}

// One database of 100,000 records in "notes", made once.
const std::string &bigDatabase() {
    static Dir dir;
    static std::string path = [] {
        std::string p = dir.path + "/tovra.sqlite3";
        auto provider = Provider::open(p);
        (void)(*provider)->putTovra("bench", demoPackage(), 1);
        sqlite3 *db = (*provider)->db();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO records(id, app_id, collection, data_json, created_at, updated_at) "
                           "VALUES(?,'bench','notes',?,?,?)",
                           -1, &s, nullptr);
        for (int i = 0; i < 100000; ++i) {
            char id[32];
            std::snprintf(id, sizeof id, "01J%023d", i);
            std::string data = R"({"title":"note )" + std::to_string(i) + R"(","n":)" + std::to_string(i) + "}";
            sqlite3_bind_text(s, 1, id, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 2, data.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(s, 3, 1700000000000 + i);
            sqlite3_bind_int64(s, 4, 1700000000000 + i);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        return p;
    }();
    return path;
}

constexpr const char *kData = R"({"title":"a new note","n":42})";

void BM_CreateProvider(benchmark::State &state) {
    Dir dir;
    auto provider = std::move(*Provider::open(dir.path + "/tovra.sqlite3"));
    (void)provider->putTovra("bench", demoPackage(), 1);
    for (auto _ : state) {
        auto r = provider->create("bench", "notes", kData);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_CreateProvider);

// Creates of one tovra while another has its indexed fields installed (argument: how many, up
// to the bound per tovra), over 20,000 records of that other tovra: the other's indexes hold
// only its own records, so they cost these creates little. The second argument 1 puts the
// indexes older versions made instead, one per field over every tovra's records, to compare.
void BM_CreateBesideIndexedTovra(benchmark::State &state) {
    Dir dir;
    auto provider = std::move(*Provider::open(dir.path + "/tovra.sqlite3"));
    (void)provider->putTovra("bench", demoPackage(), 1);
    std::string schema, indexes;
    for (int64_t i = 0; i < state.range(0); ++i) {
        std::string f = "f" + std::to_string(i);
        schema += (i ? "," : "") + ("\"" + f + "\":{\"type\":\"number\"}");
        indexes += (i ? "," : "") + ("\"" + f + "\"");
    }
    (void)provider->putTovra("wide",
                             R"({"manifest":{"id":"wide","collections":{"notes":{"schema":{)" + schema +
                                 R"(},"indexes":[)" + indexes + "]}}},\"ui\":{}}",
                             1);
    (void)provider->beginTx();
    for (int i = 0; i < 20000; ++i)
        (void)provider->create("wide", "notes", R"({"f0":1,"f1":2})");
    (void)provider->commitTx();
    (void)provider->buildFieldIndexes();
    if (state.range(1) == 1)
        for (int64_t i = 0; i < state.range(0); ++i) {
            std::string f = "f" + std::to_string(i);
            std::string sql = "CREATE INDEX shared_" + f + " ON records(app_id, collection, json_extract(data_json, '$." +
                              f + "'))";
            sqlite3_exec(provider->db(), sql.c_str(), nullptr, nullptr, nullptr);
        }
    for (auto _ : state) {
        auto r = provider->create("bench", "notes", kData);
        benchmark::DoNotOptimize(r);
    }
    state.counters["creates"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CreateBesideIndexedTovra)
    ->ArgNames({"indexed_fields", "shared"})
    ->Args({0, 0})
    ->Args({64, 0})
    ->Args({64, 1});

// Argument 0: without the two listing indexes, as the table was before them; 1: the schema as
// the provider makes it. The difference is what those indexes add to a create.
void BM_CreateRaw(benchmark::State &state) {
    Dir dir;
    {
        auto provider = std::move(*Provider::open(dir.path + "/tovra.sqlite3")); // the same schema
        (void)provider->putTovra("bench", demoPackage(), 1);
    }
    sqlite3 *db = nullptr;
    sqlite3_open_v2((dir.path + "/tovra.sqlite3").c_str(), &db,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    rawPragmas(db);
    if (state.range(0) == 0)
        sqlite3_exec(db, "DROP INDEX idx_records_app_coll_created; DROP INDEX idx_records_app_coll_updated;", nullptr,
                     nullptr, nullptr);
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(
        db, "INSERT INTO records(id, app_id, collection, data_json, created_at, updated_at) VALUES(?,?,?,?,?,?)", -1,
        &s, nullptr);
    int64_t n = 0;
    for (auto _ : state) {
        char id[32];
        std::snprintf(id, sizeof id, "01K%023lld", static_cast<long long>(n++));
        sqlite3_bind_text(s, 1, id, 26, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, "bench", 5, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 3, "notes", 5, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 4, kData, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 5, Provider::defaultClock());
        sqlite3_bind_int64(s, 6, Provider::defaultClock());
        benchmark::DoNotOptimize(sqlite3_step(s));
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_close_v2(db);
}
BENCHMARK(BM_CreateRaw)->ArgName("listing_indexes")->Arg(0)->Arg(1);

// The listing pages measured: the default order and the since order, each at the first page
// and at offset 50,000 (arguments: offset, since).
void listPages(benchmark::internal::Benchmark *b) {
    for (int since : {0, 1})
        for (int offset : {0, 50000})
            b->Args({offset, since});
    b->ArgNames({"offset", "since"})->Unit(benchmark::kMicrosecond);
}

void BM_ListProvider(benchmark::State &state) {
    auto provider = std::move(*Provider::open(bigDatabase()));
    std::string query = R"({"offset":)" + std::to_string(state.range(0)) + (state.range(1) ? R"(,"since":0})" : "}");
    for (auto _ : state) {
        auto r = provider->list("bench", "notes", query);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ListProvider)->Apply(listPages);

// The statement the provider builds, prepared once and stepped over every row.
void BM_ListRaw(benchmark::State &state) {
    sqlite3 *db = nullptr;
    sqlite3_open_v2(bigDatabase().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    rawPragmas(db);
    bool since = state.range(1) != 0;
    std::string sql = "SELECT id, data_json, created_at, updated_at FROM records WHERE app_id = ? AND collection = ?";
    sql += since ? " AND updated_at > ? ORDER BY updated_at ASC, id" : " ORDER BY created_at, id";
    sql += " LIMIT 101 OFFSET " + std::to_string(state.range(0));
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    for (auto _ : state) {
        sqlite3_bind_text(s, 1, "bench", 5, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, "notes", 5, SQLITE_TRANSIENT);
        if (since)
            sqlite3_bind_int64(s, 3, 0);
        int64_t bytes = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            bytes += sqlite3_column_bytes(s, 0) + sqlite3_column_bytes(s, 1);
            bytes += sqlite3_column_int64(s, 2) + sqlite3_column_int64(s, 3);
        }
        benchmark::DoNotOptimize(bytes);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_close_v2(db);
}
BENCHMARK(BM_ListRaw)->Apply(listPages);

void BM_OpenProvider(benchmark::State &state) {
    const std::string &path = bigDatabase();
    for (auto _ : state) {
        auto p = Provider::open(path);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_OpenProvider)->Unit(benchmark::kMicrosecond);

void BM_OpenRaw(benchmark::State &state) {
    const std::string &path = bigDatabase();
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr);
        rawPragmas(db);
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
    }
}
BENCHMARK(BM_OpenRaw)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {
void BM_StorageChoice(benchmark::State &state) {
    Dir dir;
    auto provider = std::move(*tovra::storage::Provider::open(dir.path + "/tovra.sqlite3"));
    (void)provider->putTovra("bench", demoPackage(), 1);
    for (auto _ : state) {
        auto r = provider->recordsTableFor("bench", "notes");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_StorageChoice);
} // namespace
