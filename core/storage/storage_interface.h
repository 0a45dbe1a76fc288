// The tables of storage operations that the runtime calls. The provider implements all
// three; tests of the runtime put a fake behind them. Every text crossing these calls is
// JSON (or, for ids and names, plain UTF-8 bytes); the provider stores data and patch
// texts as given, without parsing them.
//
// Threads: every operation may be called from any thread. beginTx, commitTx and
// rollbackTx must be called on one thread: the transaction holds the provider's lock, so
// other threads' operations wait until it ends.
#pragma once

#include "core/base/error.h"

#include <string>
#include <string_view>

namespace tovra::storage {

// Receives the change hint after a write. Called with the app id and collection of a
// record write and the hint {"kind":"full"}, or, from the commit hook for every other
// committed write, with both names empty and the hint "null". Runs on the writing thread;
// from the commit hook it runs inside SQLite's commit, where no statement may run on the
// connection, so it must not call back into storage; it also runs under the provider's
// lock, so it must not wait for a mutex that a thread may hold while calling storage.
using NotifyFn = void (*)(void *ctx, std::string_view appId, std::string_view collection, std::string_view hint);

struct NotifyHook {
    void *ctx = nullptr;
    NotifyFn fn = nullptr;
    bool present = false;
};

// The longest list page: what still fits one socket frame (16 MiB) with its reply around it.
inline constexpr size_t kMaxListBytes = (size_t(16) << 20) - (size_t(64) << 10);

// The record operations, in the order of the runtime's table: list, get, create, update,
// delete (remove, as delete is a keyword), upsert, schedulerList, beginTx, commitTx,
// rollbackTx, endWrite. The five empty slots between rollbackTx and endWrite carry no
// operation and have no placeholder here.
class StorageInterface {
public:
    virtual ~StorageInterface() = default;

    // The list reply {"items":[...],"total":n,"has_more":b} for a query text (may be empty
    // or "null" for the defaults). Errors: ValidationQuery, ResourceTooLarge (also for a page
    // longer than kMaxListBytes) and the database errors.
    virtual Result<std::string> list(std::string_view appId, std::string_view collection, std::string_view queryJson) = 0;
    // One record JSON {"id","app_id","collection","data","created_at","updated_at"}.
    // Errors: NotFoundRecord and the database errors.
    virtual Result<std::string> get(std::string_view appId, std::string_view collection, std::string_view id) = 0;
    // Stores a new record with a fresh id; the record JSON. A persistent collection of an
    // app id that is not installed fails with Constraint.
    virtual Result<std::string> create(std::string_view appId, std::string_view collection, std::string_view dataJson) = 0;
    // Merges the patch (JSON merge patch) into the record; the record JSON afterwards.
    virtual Result<std::string> update(std::string_view appId, std::string_view collection, std::string_view id,
                                       std::string_view patchJson) = 0;
    // {"ok":true,"id":"<id>"}; NotFoundRecord when there is no such record.
    virtual Result<std::string> remove(std::string_view appId, std::string_view collection, std::string_view id) = 0;
    // Merges into the record whose matchField equals the data's (typed comparison) or
    // creates it; the record JSON with a last member "upserted": "created" or "updated".
    // ValidationRecord for a match field that is not [A-Za-z0-9_]+.
    virtual Result<std::string> upsert(std::string_view appId, std::string_view collection, std::string_view matchField,
                                       std::string_view dataJson) = 0;
    // {"jobs":[...]}: every scheduled job row.
    virtual Result<std::string> schedulerList() = 0;
    // Begins a deferred transaction; returns "tx". ExecFailed when one is already open.
    virtual Result<std::string> beginTx() = 0;
    virtual Status commitTx() = 0;
    virtual Status rollbackTx() = 0;
    // After a record write: when ok and the hook is present, hands it the app id, the
    // collection and {"kind":"full"}. Never fails.
    virtual Status endWrite(std::string_view appId, std::string_view collection, bool ok, const NotifyHook &hook) = 0;
};

// Settings values, one JSON value per (app id, key).
class SettingsInterface {
public:
    virtual ~SettingsInterface() = default;
    // The stored JSON text, or "null" when the key was never set.
    virtual Result<std::string> get(std::string_view appId, std::string_view key) = 0;
    // Stores the value text; Constraint when the app id is not installed. Raises no hint.
    virtual Status set(std::string_view appId, std::string_view key, std::string_view valueJson) = 0;
};

// Vector search and indexing; offered only by a provider with an embedder, which this
// system never has, so the runtime holds no VectorInterface (data.search then answers
// FeatureNotAvailable).
class VectorInterface {
public:
    virtual ~VectorInterface() = default;
    // The search reply {"items":[...],"total":n,"has_more":false}; optionsJson is the
    // whole params object of the request.
    virtual Result<std::string> search(std::string_view appId, std::string_view collection, std::string_view query,
                                       std::string_view optionsJson) = 0;
    virtual Status index(std::string_view appId, std::string_view collection, std::string_view recordId,
                         std::string_view text) = 0;
};

} // namespace tovra::storage
