// The storage provider: the core's one SQLite database (tovra.sqlite3) with its records,
// settings, package rows, job rows and vector indexes.
//
// Threads: one connection serves every write. SQLite's serialized mode only serializes
// single calls, so the provider holds its own lock (recursive) across each whole
// operation and, from beginTx to commitTx/rollbackTx, across a caller's transaction: no
// statement of one thread ever runs inside another thread's transaction. Code outside the
// provider that runs statements on db() (the scheduler's claim, package patches) takes
// lock() for its whole statement sequence.
//
// Record reads (list, get) of persistent collections run on reader connections of their own
// (at most kMaxReaders, opened as needed, query-only), so they never wait behind a write or
// behind one another; WAL gives each read the last committed state. A thread inside its own
// beginTx transaction, and the memory collections, read on the writing connection.
#pragma once

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/ulid.h"
#include "core/storage/sqlite_stmt.h"
#include "core/storage/storage_interface.h"

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tovra::storage {

// What the log's checkpoint hook keeps between commits (provider.cpp).
struct WalState {
    int retryAt = 0; // pages past which the next truncating checkpoint is tried
};

// Called after a put or delete of a package row has committed, with the broadcast name
// "dev.tovra.app.tovra.changed". The provider opens with the session-bus sender
// (session_broadcast.h); a host in the same process may put its own in front.
using BroadcastFn = void (*)(void *ctx, std::string_view name);
struct BroadcastHook {
    void *ctx = nullptr;
    BroadcastFn fn = nullptr;
};

inline constexpr std::string_view kPackagesChanged = "dev.tovra.app.tovra.changed";

// Text to vector; no embedder exists in this system, so vector indexing and search are
// dormant unless one is set.
using EmbedFn = Result<std::vector<float>> (*)(void *ctx, std::string_view text);
struct Embedder {
    void *ctx = nullptr;
    EmbedFn fn = nullptr;
    bool present = false;
};

// What an installation of a tovra holds in the database, so a failed reinstall can put it
// back whole: the package row and its job rows with their run state.
struct TovraSnapshot {
    struct Job {
        std::string jobId, kind, spec, handler, whileCond, lastStatus;
        int64_t nextFireAtMs = 0, lastFireAtMs = 0, paused = 0;
    };
    std::string packageJson;
    uint32_t revision = 1;
    std::vector<Job> jobs;
};

struct PackageRow {
    std::string id;
    std::string packageJson;
    int64_t schemaRevision = 0;
    int64_t installedAt = 0;
    int64_t updatedAt = 0;
};

// A job row as the scheduler hands it on.
struct DueJob {
    std::string appId, jobId, kind, spec, handler, whileCond;
};

// An event job row; paused ones are included, the caller decides.
struct EventJob {
    std::string appId, jobId, handler, whileCond;
    bool paused = false;
};

// The next fire time of a job row (Unix ms, 0 = not armed) for its trigger kind and spec
// text; the scheduler's rule, set once at open. Without it no row is ever armed.
using NextFireFn = int64_t (*)(std::string_view kind, std::string_view spec, int64_t nowMs);

struct VectorIndexInfo {
    uint32_t dim = 0;
    std::string fields; // JSON array text
};

class Provider final : public StorageInterface {
public:
    using Clock = int64_t (*)();

    // Opens or creates the database file: serialized mode, WAL, foreign keys, the journal
    // limit, the vector extension, the legacy renames, the schema, the in-memory `mem`
    // database and a truncating checkpoint. Errors: OutOfMemory, OpenFailed, ExecFailed,
    // PrepareFailed, BindFailed, Constraint, StepFailed.
    static Result<std::unique_ptr<Provider>> open(std::string_view path);
    // Closes the connection (no checkpoint); the memory collections end with it.
    ~Provider() override;

    Provider(const Provider &) = delete;
    Provider &operator=(const Provider &) = delete;

    // Unix milliseconds from the wall clock.
    static int64_t defaultClock();

    // Wiring, done once by the core's open before other threads use the provider.
    void setNotifyHook(NotifyHook hook);
    // Registers commitHookImpl on the connection: every committed write that is not one
    // of the provider's record or settings writes reaches the notify hook with empty names.
    void installCommitHook();
    static int commitHookImpl(void *provider);
    void setBroadcastHook(BroadcastHook hook);
    void setClock(Clock clock);
    void setEmbedder(Embedder e);

    // StorageInterface.
    Result<std::string> list(std::string_view appId, std::string_view collection, std::string_view queryJson) override;
    Result<std::string> get(std::string_view appId, std::string_view collection, std::string_view id) override;
    Result<std::string> create(std::string_view appId, std::string_view collection, std::string_view dataJson) override;
    Result<std::string> update(std::string_view appId, std::string_view collection, std::string_view id,
                               std::string_view patchJson) override;
    Result<std::string> remove(std::string_view appId, std::string_view collection, std::string_view id) override;
    Result<std::string> upsert(std::string_view appId, std::string_view collection, std::string_view matchField,
                               std::string_view dataJson) override;
    Result<std::string> schedulerList() override;
    Result<std::string> beginTx() override;
    Status commitTx() override;
    Status rollbackTx() override;
    Status endWrite(std::string_view appId, std::string_view collection, bool ok, const NotifyHook &hook) override;

    // Settings values and background flags.
    SettingsInterface &settings() { return settings_; }
    Result<std::string> settingsGet(std::string_view appId, std::string_view key);
    Status settingsSet(std::string_view appId, std::string_view key, std::string_view valueJson);
    Status setBackgroundActive(std::string_view appId, bool active, int64_t updatedAt);
    bool isBackgroundActive(std::string_view appId); // every failure reads as false

    // Package rows.
    Result<std::vector<PackageRow>> listTovras();
    Result<std::optional<std::string>> getTovraPackage(std::string_view id);
    // Stores the package row, its vector indexes and its job rows in one transaction,
    // then broadcasts.
    Status putTovra(std::string_view id, std::string_view packageJson, uint32_t schemaRevision);
    // The same for a caller that holds the parsed package already; `parsed` must be the
    // parse of packageJson, so the text is not read a second time.
    Status putTovra(std::string_view id, std::string_view packageJson, const json::Value &parsed,
                    uint32_t schemaRevision);
    // Whether a row was removed (its records, settings, jobs, runs, indexes and background
    // row go with it); broadcasts when one was.
    Result<bool> deleteTovra(std::string_view id);
    // None when the tovra is not installed.
    Result<std::optional<TovraSnapshot>> snapshotTovra(std::string_view id);
    // Puts a snapshot back in one transaction: the row, its revision and its job rows.
    Status restoreTovra(std::string_view id, const TovraSnapshot &snapshot);

    // Job rows and their run history. Each call holds the lock for its statements; none of
    // them wakes the runtime's subscriptions, as no record changes.
    void setNextFire(NextFireFn fn);
    // In one BEGIN IMMEDIATE transaction: arms the unarmed cron rows, selects the due
    // unpaused timed rows (at most 64, earliest first) and re-arms each from nowMs. A
    // failure rolls back and hands out nothing.
    Result<std::vector<DueJob>> claimDueJobs(int64_t nowMs);
    // The rows the claim would select, changing nothing.
    Result<std::vector<DueJob>> listDueJobs(int64_t nowMs);
    // The earliest next fire time of the armed unpaused timed rows; 0 when none or on failure.
    int64_t earliestNextFire();
    Status disarmJob(std::string_view appId, std::string_view jobId);
    // Arms at nowMs the unarmed rows of the tovra that wait for a window.
    Status armWindowJobs(std::string_view appId, int64_t nowMs);
    // Appends a run and keeps the job's newest 20; failures are swallowed.
    void recordRun(std::string_view appId, std::string_view jobId, int64_t startedAtMs, int64_t finishedAtMs,
                   std::string_view status, std::string_view reason, std::string_view output);
    // Stamps the last fire time and status and re-arms the row from nowMs; a missing row is
    // no error.
    Status markJobRan(std::string_view appId, std::string_view jobId, int64_t nowMs, std::string_view status);
    // Stamps the last fire time and status only (the claim has re-armed the row).
    Status finishJob(std::string_view appId, std::string_view jobId, int64_t nowMs, std::string_view status);
    // {"runs":[...]} newest first, every text escaped.
    Result<std::string> jobRunsJson(std::string_view appId, std::string_view jobId);
    Status setJobPaused(std::string_view appId, std::string_view jobId, bool paused);
    // The tovra's rows whose while-condition is "always", by job id.
    Result<std::vector<DueJob>> alwaysJobs(std::string_view appId);
    // The event rows waiting for that event name, in the order the query gives.
    Result<std::vector<EventJob>> eventJobs(std::string_view eventName);

    // Vector indexes. vectors() is null without an embedder.
    VectorInterface *vectors() { return embedder_.present ? &vectors_ : nullptr; }
    Result<std::string> searchImpl(std::string_view appId, std::string_view collection, std::string_view query,
                                   std::string_view optionsJson);
    Status indexImpl(std::string_view appId, std::string_view collection, std::string_view recordId,
                     std::string_view text);
    Result<std::optional<VectorIndexInfo>> vectorIndexInfo(std::string_view appId, std::string_view collection);

    // The database's indexes over record fields follow the `indexes` that the installed
    // packages declare for their persistent collections: one index per (tovra, collection,
    // field), partial over that collection's records, in the form the record queries read the
    // field; at most query_sql::kMaxIndexedFieldsPerTovra per tovra, the first its package
    // lists. Fields that are not plain paths (query_sql::isPlainFieldPath) get none.
    //
    // syncFieldIndexes drops the indexes no package wants any more, and those of older
    // versions that covered every tovra's records; it is quick, and puts, deletes and package
    // patches call it inside their transaction with lock() held. buildFieldIndexes makes the
    // missing ones, one per hold of the lock, so that other writes go on between them; the
    // caller runs it after its put or patch, without holding lock(). Queries are right
    // without an index, only slower.
    Status syncFieldIndexes();
    Status buildFieldIndexes();

    static constexpr size_t kMaxReaders = 8;

    // For statement sequences outside the provider; see the header comment.
    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(mu_); }
    sqlite3 *db() const { return db_; }
    const std::string &path() const { return path_; }

    // "records" or "mem.records" for the collection, from the stored package.
    Result<const char *> recordsTableFor(std::string_view appId, std::string_view collection);
    // The same, leaving the package read open in `snapshot`: a read made before it ends runs
    // in the same read transaction, so a listing takes the file's locks once and sees the
    // package it chose its table from. Reads only, as an open statement holds back the
    // commit of an autocommit write.
    Result<const char *> recordsTableFor(std::string_view appId, std::string_view collection,
                                         std::optional<Stmt> &snapshot);

private:
    Provider(sqlite3 *db, std::string path);

    // A read-only connection of the pool with its statements; one thread at a time.
    struct Reader {
        explicit Reader(sqlite3 *d) : db(d), cache(d) {}
        ~Reader() {
            cache.clear();
            sqlite3_close_v2(db);
        }
        sqlite3 *db;
        StatementCache cache;
    };
    struct ReaderReturn {
        Provider *p;
        void operator()(Reader *r) const { p->giveBackReader(r); }
    };
    using ReaderLease = std::unique_ptr<Reader, ReaderReturn>;
    // A reader for this thread's record read, or null when the read belongs on the writing
    // connection (a transaction of this thread's own, a database without a file, a reader
    // that cannot be opened).
    ReaderLease leaseReader();
    void giveBackReader(Reader *r);
    // The table of the collection as the stored package read through `cache` says, that read
    // left open in `snapshot` (see recordsTableFor).
    Result<const char *> tableVia(StatementCache &cache, std::string_view appId, std::string_view collection,
                                  std::optional<Stmt> &snapshot);
    Result<std::string> listVia(StatementCache &cache, std::string_view appId, std::string_view collection,
                                const json::Value &query, Arena &arena, bool &memory);
    Result<std::vector<PackageRow>> listTovrasVia(StatementCache &cache);
    Result<std::string> getVia(StatementCache &cache, std::string_view appId, std::string_view collection,
                               std::string_view id, bool &memory);

    // Raises own_write for the life of one provider write and restores the value it had.
    class OwnWrite {
    public:
        explicit OwnWrite(Provider &p) : p_(p), previous_(p.ownWrite_.exchange(true)) {}
        ~OwnWrite() { p_.ownWrite_.store(previous_); }

    private:
        Provider &p_;
        bool previous_;
    };
    class Settings final : public SettingsInterface {
    public:
        explicit Settings(Provider &p) : p_(p) {}
        Result<std::string> get(std::string_view appId, std::string_view key) override { return p_.settingsGet(appId, key); }
        Status set(std::string_view appId, std::string_view key, std::string_view value) override {
            return p_.settingsSet(appId, key, value);
        }

    private:
        Provider &p_;
    };
    class Vectors final : public VectorInterface {
    public:
        explicit Vectors(Provider &p) : p_(p) {}
        Result<std::string> search(std::string_view appId, std::string_view collection, std::string_view query,
                                   std::string_view options) override {
            return p_.searchImpl(appId, collection, query, options);
        }
        Status index(std::string_view appId, std::string_view collection, std::string_view recordId,
                     std::string_view text) override {
            return p_.indexImpl(appId, collection, recordId, text);
        }

    private:
        Provider &p_;
    };

    struct FieldIndex {
        std::string app, collection, field;
        std::string name() const;
    };
    Result<std::vector<FieldIndex>> wantedFieldIndexes();

    Result<Stmt> cached(std::string_view sql) { return cache_.get(sql); }
    int64_t now() const { return clock_(); }
    std::string nextId(int64_t nowMs);
    Result<std::string> insertRecord(const char *table, std::string_view appId, std::string_view collection,
                                     std::string_view dataJson, int64_t nowMs);
    Status putTovraRows(std::string_view id, std::string_view packageJson, const json::Value *parsed,
                        uint32_t schemaRevision, int64_t nowMs);
    Status putTovraWith(std::string_view id, std::string_view packageJson, const json::Value *parsed,
                        uint32_t schemaRevision);
    void broadcastPackagesChanged();
    int64_t nextFireOf(std::string_view kind, std::string_view spec, int64_t nowMs) const {
        NextFireFn fn = nextFire_.load();
        return fn != nullptr ? fn(kind, spec, nowMs) : 0;
    }
    Result<std::vector<DueJob>> selectDue(int64_t nowMs);
    void indexAfterCreate(std::string_view appId, std::string_view collection, std::string_view id,
                          std::string_view data);

    sqlite3 *db_;
    std::string path_;
    std::recursive_mutex mu_;
    StatementCache cache_;
    IdGenerator ids_;
    Clock clock_ = &defaultClock;
    Embedder embedder_;
    std::atomic<NextFireFn> nextFire_{nullptr};
    NotifyHook notify_;
    BroadcastHook broadcast_;
    std::atomic<bool> ownWrite_{false};
    // The thread whose beginTx holds mu_ until its transaction ends.
    std::atomic<std::thread::id> txOwner_{};
    // The storage choice of each app's collections, with the package text it came from.
    struct StorageChoice {
        std::string packageJson;
        std::vector<std::string> memoryCollections;
    };
    struct StringHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    static constexpr size_t kMaxStorageChoices = 64;
    std::mutex choicesMu_; // guards storageChoices_, read by the writer and the readers
    std::unordered_map<std::string, StorageChoice, StringHash, std::equal_to<>> storageChoices_;
    std::mutex readersMu_;
    std::condition_variable readerFree_;
    std::vector<std::unique_ptr<Reader>> idleReaders_;
    size_t openReaders_ = 0;
    bool readersOff_ = false; // no file to share, or a reader failed to open
    WalState walState_; // the log hook's, used under the connection's mutex
    Settings settings_{*this};
    Vectors vectors_{*this};
};

// Writes one record JSON; every text is escaped, data goes in verbatim.
void writeRecord(std::string &out, std::string_view id, std::string_view appId, std::string_view collection,
                 std::string_view data, int64_t createdAt, int64_t updatedAt);

// The members between a record's id and its data, alike for every record of one collection,
// so a listing escapes them once: ,"app_id":"<app id>","collection":"<name>","data":
std::string recordOwner(std::string_view appId, std::string_view collection);
void writeRecord(std::string &out, std::string_view id, std::string_view owner, std::string_view data,
                 int64_t createdAt, int64_t updatedAt);

} // namespace tovra::storage
