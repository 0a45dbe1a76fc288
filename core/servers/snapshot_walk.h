// The text snapshot of a UI description: one numbered line per node that has a role, and
// for every reference an entry with the node, its resolved props and its row. Rows of For,
// DataList and Table come from collections already in memory, filtered and sorted by the
// container's query here. A pure function of the UI, the state document and the rows: no
// lock, no I/O, on the caller's thread. References are positional, so the same inputs
// always number the same nodes.
#pragma once

#include "core/base/arena.h"
#include "core/base/envelope.h"
#include "core/base/error.h"
#include "core/base/json.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::snapshot {

// Values point into the walk's arena and inputs: an entry is valid while they live. They are
// written out only when a reply carries them, so a verb that needs one entry pays for one.
struct SnapshotEntry {
    std::string role;
    std::string path;  // "ui" then the node's segments
    json::Value node;  // the node's whole subtree as written
    json::Value props; // resolved props; {} when none
    std::optional<json::Value> item; // the row; none outside rows
    std::optional<int64_t> index;
    std::string text; // value text, else the name, else empty
};

// The compact JSON form the replies use for an entry's values.
std::string compactJson(const json::Value &v);

struct Snapshot {
    std::string outline;
    // In reference order: entries[i] is "e<i+1>".
    std::vector<SnapshotEntry> entries;

    // The entry of a reference written without the at sign; null when there is none.
    const SnapshotEntry *find(std::string_view ref) const;
};

// Walks the root node. `state` is the state document (its `form` gives input values),
// `collections` an object from name to array of rows. Fails only when memory runs out.
Result<Snapshot> walk(Arena &arena, const json::Value &root, const json::Value &state,
                      const json::Value &collections);

// The rows of a collection by name, asked for when the walk reaches a container that lists
// it; null when it has none. Each name is asked for at most once per container reached.
using RowSource = std::function<const json::Value *(std::string_view name)>;
Result<Snapshot> walk(Arena &arena, const json::Value &root, const json::Value &state, const RowSource &rows);

// The rows the store selects for a container: its collection's name and its resolved `query`
// prop (null when it has none or it is no object). Rows given are drawn as they are, in their
// order, since the store already applied the query; null leaves the container to the
// RowSource's rows and the query applied here.
using QueryRows = std::function<const json::Value *(std::string_view name, const json::Value &query)>;
Result<Snapshot> walk(Arena &arena, const json::Value &root, const json::Value &state, const RowSource &rows,
                      const QueryRows &queried);

// The one entry of a reference ("e<n>") as walk would give it, found without the outline or
// any other entry and without walking past it; none when the walk has no such entry.
Result<std::optional<SnapshotEntry>> findEntry(Arena &arena, const json::Value &root, const json::Value &state,
                                               const RowSource &rows, std::string_view ref);
Result<std::optional<SnapshotEntry>> findEntry(Arena &arena, const json::Value &root, const json::Value &state,
                                               const RowSource &rows, const QueryRows &queried, std::string_view ref);

// The role of a node type; empty for a type without one.
std::string_view roleOf(std::string_view type);

// Three-way order of two values: numbers by value, else by kind rank (null, bool, number,
// string, array/object), then false < true and strings byte by byte.
enum class Order { Before, Equal, After };
Order cmpJsonScalar(const json::Value &a, const json::Value &b);
bool rowLessThan(const json::Value &orderBy, const json::Value &a, const json::Value &b);

// The rows a container's resolved props select: where, orderBy (stable, ties by id),
// offset and limit. Rows without a query come back unchanged.
std::vector<json::Value> applyRowQuery(const std::vector<json::Value> &rows, const json::Value &resolvedProps);

// The two JSON forms of the refs map: the logic form (explicit nulls, "resolved_text") and
// the native client's form (empty parts left out, "text").
enum class RefsForm { Logic, Client };
void writeRefs(std::string &out, const Snapshot &s, RefsForm form);

// The refs map laid out for writing: every part of it written once into a scratch text (the
// thread's own, kept between snapshots up to a bound), so that its exact length is known
// before a byte of the reply is written. Valid while the snapshot lives. `ui`, when given,
// is the immutable UI tree the entries' nodes come from: the thread keeps its text while the
// tree lives, so snapshots of the same UI do not write its nodes again.
class RefsLayout {
public:
    RefsLayout(const Snapshot &s, RefsForm form, const std::shared_ptr<const json::Value> &ui = nullptr);
    ~RefsLayout();
    RefsLayout(const RefsLayout &) = delete;
    RefsLayout &operator=(const RefsLayout &) = delete;
    size_t size() const { return size_; } // bytes of the refs object
    void writeTo(std::string &out) const;
    void writeTo(MallocText &out) const;

private:
    struct Scratch;
    static Scratch &threadScratch();
    void letGo();
    template <class Out> void write(Out &out) const;
    Scratch *scratch_;
    bool own_; // the thread's scratch was already taken: this one is the layout's own
    size_t size_ = 0;
};

} // namespace tovra::snapshot
