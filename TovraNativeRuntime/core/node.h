// The renderer's node tree, decoded from a UI description, and the JSON pointers with which
// views read the merged state and scopes write their namespaces.
//
// A Node is immutable after decoding (except the one assignAxPaths pass) and compared by
// identity: hold it by shared_ptr and compare the pointers. A node owns its children and
// slots; there are no parent links.
#pragma once

#include "TovraNativeRuntime/core/value.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::native {

enum class IRDecodeError { notDictionary, missingType };

class Node;
using NodePtr = std::shared_ptr<Node>;

class Node {
public:
    Node(std::string type, std::optional<std::string> id, std::optional<Object> props,
         std::optional<std::vector<NodePtr>> children, NodePtr item, NodePtr trigger, NodePtr label, NodePtr popover,
         NodePtr fallback);

    // Malformed children are dropped and malformed slots left absent; only the top fails.
    static std::expected<NodePtr, IRDecodeError> fromJSON(const Value &v);
    // A UI text as the host view reads it: a JSON object or list at the top, then fromJSON.
    // nullopt when the text cannot be read.
    static std::optional<std::expected<NodePtr, IRDecodeError>> fromText(std::string_view text);

    // Sets axPath here and below: ".children[i]" per child, ".<slot>" per slot.
    void assignAxPaths(const std::string &path);

    const std::string type;
    const std::optional<std::string> id;
    const std::optional<Object> props;
    const std::optional<std::vector<NodePtr>> children;
    const NodePtr item, trigger, label, popover, fallback;
    const std::optional<std::string> &axPath() const { return axPath_; }

private:
    std::optional<std::string> axPath_;
};

// Depth first: the node, its children's subtrees, then the item, trigger, label and popover
// slots. The fallback slot is not searched.
NodePtr findNode(const NodePtr &root, const std::function<bool(const Node &)> &pred);

// RFC 6901 pointers. A null met on the way (or at the end) reads as absent.
std::optional<Value> jsonPointerGet(const std::optional<Value> &root, std::string_view pointer);

// A changed copy of root with value at pointer (absent stores null). Missing containers are
// made as objects. A list pads nulls up to an index, at most kMaxListPad of them: a write
// further out, at a negative index or at a token that is no index is dropped. A pointer of
// more than kMaxPointerTokens tokens is dropped as well: under a namespace of the merged
// tree it would nest deeper than the JSON reader's bound of 128, so the core could never
// read it, and the write would recurse without bound on the way.
inline constexpr int64_t kMaxListPad = 10000;
inline constexpr size_t kMaxPointerTokens = 126;
Object jsonPointerSet(const Object &root, std::string_view pointer, const std::optional<Value> &value);

} // namespace tovra::native
