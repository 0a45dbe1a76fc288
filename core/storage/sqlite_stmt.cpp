#include "core/storage/sqlite_stmt.h"

namespace tovra::storage {

namespace {

Error stepError(int rc) { return (rc & 0xff) == SQLITE_CONSTRAINT ? Error::Constraint : Error::StepFailed; }

Error prepareError(int rc) { return rc == SQLITE_NOMEM ? Error::OutOfMemory : Error::PrepareFailed; }

} // namespace

Result<Stmt> Stmt::prepare(sqlite3 *db, std::string_view sql) {
    sqlite3_stmt *s = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &s, nullptr);
    if (rc != SQLITE_OK || s == nullptr) {
        sqlite3_finalize(s);
        return fail(prepareError(rc));
    }
    return Stmt(s, nullptr);
}

Stmt::~Stmt() {
    if (s_ == nullptr)
        return;
    if (cache_ != nullptr)
        cache_->giveBack(s_);
    else
        sqlite3_finalize(s_);
}

Status Stmt::bindText(int i, std::string_view v) {
    // A non-null pointer even for the empty text, so it binds '' and not NULL.
    const char *p = v.data() != nullptr ? v.data() : "";
    if (sqlite3_bind_text64(s_, i, p, v.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        return fail(Error::BindFailed);
    return {};
}

Status Stmt::bindInt(int i, int64_t v) {
    if (sqlite3_bind_int64(s_, i, v) != SQLITE_OK)
        return fail(Error::BindFailed);
    return {};
}

Status Stmt::bindDouble(int i, double v) {
    if (sqlite3_bind_double(s_, i, v) != SQLITE_OK)
        return fail(Error::BindFailed);
    return {};
}

Status Stmt::bindNull(int i) {
    if (sqlite3_bind_null(s_, i) != SQLITE_OK)
        return fail(Error::BindFailed);
    return {};
}

Status Stmt::bindBlob(int i, const void *p, size_t n) {
    if (sqlite3_bind_blob64(s_, i, p, n, SQLITE_TRANSIENT) != SQLITE_OK)
        return fail(Error::BindFailed);
    return {};
}

Result<bool> Stmt::step() {
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return fail(stepError(rc));
}

Status Stmt::run() {
    for (;;) {
        bool row = TRY(step());
        if (!row)
            return {};
    }
}

std::string_view Stmt::text(int col) const {
    auto *p = reinterpret_cast<const char *>(sqlite3_column_text(s_, col));
    if (p == nullptr)
        return {};
    return {p, size_t(sqlite3_column_bytes(s_, col))};
}

Status exec(sqlite3 *db, const char *sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(Error::ExecFailed);
    return {};
}

Result<Stmt> StatementCache::get(std::string_view sql) {
    for (size_t i = 0; i < count_; ++i) {
        Entry &e = entries_[i];
        if (e.sql == sql) {
            if (e.inUse)
                return Stmt::prepare(db_, sql);
            e.inUse = true;
            return Stmt(e.stmt, this);
        }
    }
    size_t slot = count_;
    if (count_ == kMaxEntries) {
        // Full: the next idle entry in turn makes room, so statements of varying text
        // (listings) cannot crowd out the fixed ones for good.
        slot = kMaxEntries;
        for (size_t n = 0; n < kMaxEntries; ++n) {
            size_t i = (nextEvict_ + n) % kMaxEntries;
            if (!entries_[i].inUse) {
                slot = i;
                break;
            }
        }
        if (slot == kMaxEntries)
            return Stmt::prepare(db_, sql);
        nextEvict_ = (slot + 1) % kMaxEntries;
    }
    sqlite3_stmt *s = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    if (rc != SQLITE_OK || s == nullptr) {
        sqlite3_finalize(s);
        return fail(prepareError(rc));
    }
    if (slot < count_)
        sqlite3_finalize(entries_[slot].stmt);
    else
        ++count_;
    entries_[slot] = Entry{sqlite3_sql(s), s, true};
    return Stmt(s, this);
}

void StatementCache::giveBack(sqlite3_stmt *s) {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    for (size_t i = 0; i < count_; ++i)
        if (entries_[i].stmt == s) {
            entries_[i].inUse = false;
            return;
        }
    sqlite3_finalize(s); // not ours after a clear
}

void StatementCache::clear() {
    for (size_t i = 0; i < count_; ++i)
        sqlite3_finalize(entries_[i].stmt);
    count_ = 0;
}

} // namespace tovra::storage
