// Where drawn nodes landed on screen, for automation that acts by node path. Frames are in
// the coordinates of the host view's root; the last four node trees of each tovra turn a
// path back into a node. Main thread only, no locks.
#pragma once

#include "TovraNativeRuntime/core/node.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::native {

struct FrameRect {
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const FrameRect &) const = default;
};

class HitFrameStore {
public:
    static constexpr size_t kMaxRoots = 4;
    static HitFrameStore &shared();

    // Registers a freshly decoded tree (paths assigned) as the tovra's newest. Frames of
    // nodes that no kept tree of any tovra holds any more are dropped.
    void setRoot(const std::string &appId, const NodePtr &root);
    void record(const NodePtr &node, FrameRect frame);
    std::optional<FrameRect> frame(const std::string &appId, std::string_view path) const;
    // The node at a path of a tree: "ui" (or nothing) is the root; then "children[n]",
    // "item", "trigger", "label", "popover" and "fallback" steps.
    static NodePtr resolve(const NodePtr &root, std::string_view path);

    size_t frameCount() const { return frames_.size(); }
    const std::vector<NodePtr> &roots(const std::string &appId) const;

private:
    struct Entry {
        // The node is held weakly: a freed node's address may be reused by a new one, which
        // must not inherit its frame.
        std::weak_ptr<Node> node;
        FrameRect frame;
    };
    std::optional<FrameRect> frameOf(const NodePtr &n) const;
    void prune();

    std::map<const Node *, Entry> frames_;
    std::map<std::string, std::vector<NodePtr>> roots_;
};

} // namespace tovra::native
