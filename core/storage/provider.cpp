#include "core/storage/provider.h"

#include "core/storage/schema.h"
#include "core/storage/session_broadcast.h"
#include "core/storage/vec_extension.h"

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra::storage {

int64_t Provider::defaultClock() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

Provider::Provider(sqlite3 *db, std::string path) : db_(db), path_(std::move(path)), cache_(db) {}

Provider::~Provider() {
    {
        std::lock_guard g(readersMu_);
        idleReaders_.clear(); // every lease has ended: the provider outlives its reads
    }
    cache_.clear();
    sqlite3_close_v2(db_);
}

Provider::ReaderLease Provider::leaseReader() {
    if (txOwner_.load() == std::this_thread::get_id())
        return ReaderLease(nullptr, ReaderReturn{this});
    std::unique_lock g(readersMu_);
    while (true) {
        if (readersOff_)
            return ReaderLease(nullptr, ReaderReturn{this});
        if (!idleReaders_.empty()) {
            Reader *r = idleReaders_.back().release();
            idleReaders_.pop_back();
            return ReaderLease(r, ReaderReturn{this});
        }
        if (openReaders_ < kMaxReaders)
            break;
        readerFree_.wait(g);
    }
    ++openReaders_;
    g.unlock();
    // Opened outside the pool's lock: a slow open holds up no other read.
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "PRAGMA query_only=1;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        std::lock_guard again(readersMu_);
        --openReaders_;
        readersOff_ = true; // the writing connection serves the reads from now on
        readerFree_.notify_all();
        return ReaderLease(nullptr, ReaderReturn{this});
    }
    // A reader meets a lock only while the log is being reset or recovered; it waits for that.
    sqlite3_busy_timeout(db, 5000);
    return ReaderLease(new Reader(db), ReaderReturn{this});
}

void Provider::giveBackReader(Reader *r) {
    if (r == nullptr)
        return;
    std::lock_guard g(readersMu_);
    idleReaders_.emplace_back(r);
    readerFree_.notify_one();
}

namespace {

// The database holds every record of the user, so only the user may read it. SQLite makes
// its -wal and -shm files with the mode of the database file, so the database file is made
// 0600 before SQLite creates it; files that an earlier run left open to others are narrowed.
void keepPrivate(const std::string &path) {
    if (path.empty() || path == ":memory:")
        return;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return; // SQLite's own open reports why
    (void)::fchmod(fd, 0600);
    ::close(fd);
    for (const char *suffix : {"-wal", "-shm", "-journal"})
        (void)::chmod((path + suffix).c_str(), 0600);
}

} // namespace

namespace {

// SQLite counts every allocation under one process-wide mutex unless told not to, which lines
// up the reader connections' sorts one behind another. Nothing here reads the counts. Only a
// call before SQLite's first use takes; later it is refused, harmlessly.
void stopMemoryCounts() {
    static std::once_flag once;
    std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

// The log's checkpoints. SQLite's own copies frames back after each commit once the log holds
// 1,000 pages, but starts the log over only at a moment when no reader reads from it: readers
// that follow one another without a gap (agents listing all the time) would let it grow without
// bound. Past kResetPages, a checkpoint copies everything back and waits for the readers that
// still read from the log (new ones read the database file then, as it holds everything), and
// truncates the file; reads are short, so the wait is short, and it is bounded.
constexpr int kPassivePages = 1000;
constexpr int kResetPages = 4096; // 16 MiB at the default page size
constexpr int kResetWaitMs = 250;

int walHook(void *ctx, sqlite3 *db, const char *name, int pages) {
    auto *state = static_cast<WalState *>(ctx);
    if (pages < kPassivePages)
        return SQLITE_OK;
    if (pages < state->retryAt) {
        (void)sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
    }
    // The writing connection waits for no lock elsewhere; for this checkpoint only it does.
    sqlite3_busy_timeout(db, kResetWaitMs);
    int rc = sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(db, 0);
    state->retryAt = rc == SQLITE_OK ? kResetPages : pages + kPassivePages;
    return SQLITE_OK;
}

} // namespace

Result<std::unique_ptr<Provider>> Provider::open(std::string_view path) {
    std::string copy(path); // NUL-terminated for SQLite
    stopMemoryCounts();
    TRY_STATUS(ensureVecRegistered());
    keepPrivate(copy);
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        return fail(Error::OpenFailed);
    }
    (void)exec(db, "PRAGMA journal_size_limit=16777216;");
    if (auto st = bootstrapSchema(db); !st) {
        sqlite3_close_v2(db);
        return fail(st.error());
    }
    (void)exec(db, "PRAGMA wal_checkpoint(TRUNCATE);");
    bool shared = !copy.empty() && copy != ":memory:" && copy.rfind("file:", 0) != 0;
    std::unique_ptr<Provider> p(new Provider(db, std::move(copy)));
    p->readersOff_ = !shared;
    // After a reset the readers held off, the next try waits until the log has grown a while.
    p->walState_.retryAt = kResetPages;
    sqlite3_wal_hook(db, &walHook, &p->walState_);
    // A database from before its packages' indexes were kept, or with the shared field indexes
    // of older versions, gets the indexes its packages declare now.
    (void)p->syncFieldIndexes();
    (void)p->buildFieldIndexes();
    p->broadcast_ = sessionBusBroadcast();
    return p;
}

void Provider::setNotifyHook(NotifyHook hook) {
    std::lock_guard g(mu_);
    notify_ = hook;
}

void Provider::installCommitHook() {
    std::lock_guard g(mu_);
    sqlite3_commit_hook(db_, &Provider::commitHookImpl, this);
}

int Provider::commitHookImpl(void *ctx) {
    auto *p = static_cast<Provider *>(ctx);
    // Runs inside the commit on the committing thread, which holds the provider's lock.
    if (!p->ownWrite_.load() && p->notify_.present && p->notify_.fn != nullptr)
        p->notify_.fn(p->notify_.ctx, {}, {}, "null");
    return 0;
}

void Provider::setBroadcastHook(BroadcastHook hook) {
    std::lock_guard g(mu_);
    broadcast_ = hook;
}

void Provider::setClock(Clock clock) {
    std::lock_guard g(mu_);
    clock_ = clock != nullptr ? clock : &defaultClock;
}

void Provider::setEmbedder(Embedder e) {
    std::lock_guard g(mu_);
    embedder_ = e;
}

std::string Provider::nextId(int64_t nowMs) { return ids_.next(nowMs < 0 ? 0 : nowMs); }

Result<std::string> Provider::beginTx() {
    mu_.lock(); // held until the transaction ends
    if (auto st = exec(db_, "BEGIN"); !st) {
        mu_.unlock();
        return fail(st.error());
    }
    txOwner_.store(std::this_thread::get_id());
    return std::string("tx");
}

namespace {

// Ends a transaction begun with beginTx: once the connection is back in autocommit,
// the lock that beginTx took is released.
Status endTx(sqlite3 *db, std::recursive_mutex &mu, std::atomic<std::thread::id> &owner, const char *sql) {
    std::unique_lock g(mu);
    Status st = exec(db, sql);
    if (owner.load() == std::this_thread::get_id() && sqlite3_get_autocommit(db) != 0) {
        owner.store(std::thread::id{});
        mu.unlock(); // the hold of beginTx; g still holds its own
    }
    return st;
}

} // namespace

Status Provider::commitTx() { return endTx(db_, mu_, txOwner_, "COMMIT"); }

Status Provider::rollbackTx() { return endTx(db_, mu_, txOwner_, "ROLLBACK"); }

Status Provider::endWrite(std::string_view appId, std::string_view collection, bool ok, const NotifyHook &hook) {
    if (ok && hook.present && hook.fn != nullptr)
        hook.fn(hook.ctx, appId, collection, R"({"kind":"full"})");
    return {};
}

} // namespace tovra::storage
