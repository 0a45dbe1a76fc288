// The keyed reconciler: draws a node tree into retained widgets. A widget is kept per
// (parent, position, rendererId); a pass resolves each node's props and applies to its view
// only the props that differ from those applied last, so a state change touches only the
// widgets that show it and a focused field stays the same widget. Main thread only.
#pragma once

#include "TovraNativeRuntime/widgets/component.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace tovra::native {

struct ReconcileCensus {
    uint64_t passes = 0, created = 0, destroyed = 0, propWrites = 0;
};

class Reconciler {
public:
    // The node's identity among its siblings: its id when it has one (an empty one too), else
    // its type, "#" and the position.
    static std::string rendererId(const Node &node, size_t position);
    // The automation identifier of a node at a place (a path rewritten into its row).
    static std::string effectiveAxId(const Node &node, const std::optional<RowPath> &rowPath);
    static bool isInteractive(std::string_view type);

    // Starts a pass: clears the list of drawn nodes.
    void beginPass();
    void endPass() { ++census_.passes; }

    // Draws nodes (absent: none) into list under parent. True when the list's widgets changed
    // (one created, destroyed or moved), so the caller lays them out again.
    bool renderChildren(ChildList &list, const std::optional<std::vector<NodePtr>> &nodes, const RenderContext &ctx,
                        QWidget *parent);
    // Draws one node into a slot of its own (the root, a row template, a trigger ...).
    bool renderOne(std::unique_ptr<NodeSlot> &slot, const NodePtr &node, const std::string &rendererId,
                   const RenderContext &ctx, QWidget *parent);
    // Removes a slot and counts it and everything below it as destroyed.
    void destroy(std::unique_ptr<NodeSlot> &slot);

    // The widgets of a list in order (slots that draw nothing are skipped).
    static std::vector<QWidget *> widgetsOf(const ChildList &list);

    // Frames are reported in this widget's coordinates (the host view); null reports none.
    void setFrameRoot(QWidget *root) { frameRoot_ = root; }

    const ReconcileCensus &census() const { return census_; }
    // The nodes drawn by the current (or last) pass.
    const std::vector<RenderedNode> &rendered() const { return rendered_; }
    // Nodes left as they were last drawn (a hidden panel's) count as drawn by this pass too.
    void keepRendered(const std::vector<RenderedNode> &nodes) {
        rendered_.insert(rendered_.end(), nodes.begin(), nodes.end());
    }

private:
    void report(NodeSlot &slot);
    // Applies to the slot's view the props that differ from those it was given last, and
    // kInheritedTextChanged with them when inherited is set.
    void applyChanged(NodeSlot &slot, const Object &props, bool inherited = false);
    // Shows the live values among the props as their text now, redrawn at their pace.
    void liveProps(NodeSlot &slot, Object &props);

    QWidget *frameRoot_ = nullptr;
    ReconcileCensus census_;
    std::vector<RenderedNode> rendered_;
};

// The red marker of a type that nothing draws: "[unsupported: <type>]".
std::unique_ptr<ComponentView> makeUnsupportedView(const std::string &type, QWidget *parent);

} // namespace tovra::native
