// A thin layer over SQLite statements with the provider's error mapping: a failed prepare
// is PrepareFailed, a failed bind BindFailed, a step's SQLITE_CONSTRAINT Constraint and
// any other step failure StepFailed, a failed batch ExecFailed. Text is always bound as a
// copy.
#pragma once

#include "core/base/error.h"

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

namespace tovra::storage {

class StatementCache;

class Stmt {
public:
    // A statement of its own, finalized when the Stmt dies.
    static Result<Stmt> prepare(sqlite3 *db, std::string_view sql);

    Stmt(Stmt &&o) noexcept : s_(o.s_), cache_(o.cache_) { o.s_ = nullptr; }
    Stmt &operator=(Stmt &&) = delete;
    Stmt(const Stmt &) = delete;
    ~Stmt();

    Status bindText(int i, std::string_view v);
    Status bindInt(int i, int64_t v);
    Status bindDouble(int i, double v);
    Status bindNull(int i);
    Status bindBlob(int i, const void *p, size_t n);

    // true: a row; false: no more rows.
    Result<bool> step();
    // Steps a statement that yields no rows (or whose rows do not matter) to its end.
    Status run();

    // A NULL text reads as empty.
    std::string_view text(int col) const;
    int64_t integer(int col) const { return sqlite3_column_int64(s_, col); }
    double real(int col) const { return sqlite3_column_double(s_, col); }
    bool isNull(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }
    sqlite3_stmt *raw() const { return s_; }

private:
    friend class StatementCache;
    Stmt(sqlite3_stmt *s, StatementCache *cache) : s_(s), cache_(cache) {}
    sqlite3_stmt *s_ = nullptr;
    StatementCache *cache_ = nullptr; // set: reset and handed back instead of finalized
};

// Runs a script of one or more statements without results.
Status exec(sqlite3 *db, const char *sql);

// Prepared statements kept for reuse, keyed by their SQL text. A statement in use is
// not handed out twice; the second caller gets a statement of its own. Not thread-safe:
// the provider's lock guards it.
class StatementCache {
public:
    explicit StatementCache(sqlite3 *db) : db_(db) {}
    StatementCache(const StatementCache &) = delete;
    ~StatementCache() { clear(); }

    Result<Stmt> get(std::string_view sql);
    // Finalizes every statement; none may be in use.
    void clear();

private:
    friend class Stmt;
    void giveBack(sqlite3_stmt *s);

    struct Entry {
        std::string_view sql; // points into the statement's own copy (sqlite3_sql)
        sqlite3_stmt *stmt;
        bool inUse;
    };
    static constexpr size_t kMaxEntries = 64;
    sqlite3 *db_;
    Entry entries_[kMaxEntries];
    size_t count_ = 0;
    size_t nextEvict_ = 0;
};

} // namespace tovra::storage
