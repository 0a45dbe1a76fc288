// A long-lived JSON document addressed by JSON pointers: a tovra's app state (namespaces
// state, settings, t) or a window's own part (manifest, form and whatever else is written
// there). Guarded by its own mutex; every value crosses the boundary as a deep copy, so no
// caller ever holds a pointer into the tree. The tree's arena is compacted when writes have
// grown it well beyond the live document, so memory follows the content.
#pragma once

#include "core/base/arena.h"
#include "core/base/error.h"
#include "core/base/json.h"

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::runtime {

class StateTree {
public:
    // An object with each name as an empty object member.
    explicit StateTree(std::initializer_list<std::string_view> namespaces = {});

    // A deep copy of the value at the path, into `out`; none when nothing is there.
    std::optional<json::Value> get(Arena &out, std::string_view path) const;
    // Stores a deep copy at the pointer tokens (see pointer::set). False when the write
    // was dropped by the write rules.
    bool set(const std::vector<std::string> &tokens, const json::Value &value);
    // Replaces a top-level member, or adds it.
    void replaceMember(std::string_view name, const json::Value &value);
    // Adds the members of an object that the top-level member lacks; existing ones keep
    // their values. A member that is not an object is replaced by the value.
    void mergeMissing(std::string_view name, const json::Value &object);

    // The whole tree as compact JSON.
    std::string snapshotJson() const;
    // Appends the compact JSON of the named top-level members, as `"name":value` pairs
    // joined by commas (a leading comma when `comma`); missing members are skipped. Answers
    // whether anything was written.
    bool appendMembers(std::string &out, std::span<const std::string_view> names, bool comma) const;
    // The same for every member whose name is not in `skip`.
    bool appendOtherMembers(std::string &out, std::span<const std::string_view> skip, bool comma) const;
    // A deep copy of the whole tree.
    json::Value copy(Arena &out) const;

    size_t bytesReserved() const;

private:
    void compactIfGrown();

    mutable std::mutex mutex_;
    std::unique_ptr<Arena> arena_;
    json::Value root_;
    size_t compactAt_;
};

} // namespace tovra::runtime
