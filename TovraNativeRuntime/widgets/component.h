// The widget side of a drawn node. A ComponentView owns one widget and the retained slots of
// the nodes it draws below it; the reconciler creates it from the dispatch table, hands it the
// props that changed since the last pass and lets it draw its children through
// Reconciler::renderChildren. Main thread only.
#pragma once

#include "TovraNativeRuntime/core/data_controller.h"
#include "TovraNativeRuntime/core/dispatch.h"
#include "TovraNativeRuntime/core/node.h"
#include "TovraNativeRuntime/core/scope.h"
#include "TovraNativeRuntime/core/value.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::native {

// The open accordion a view sits in: handed to the items below it until a nested accordion
// replaces it.
struct AccordionContext {
    std::string id;
    bool openMultiple = false;
    std::vector<std::string> defaultOpen;
};

// What a window offers the views for its own chrome: the navigation title of a page in a
// router's stack, and one toolbar item (the tabs' control in their toolbar form; null takes it
// back, and the view keeps owning the widget). Unset members do nothing.
struct WindowChrome {
    std::function<void(const std::string &title)> setTitle;
    std::function<void(QWidget *item)> setToolbarItem;
};

// What a node is drawn with at its place: handed down from the host view to every node, and
// replaced below a row or data scope, a router, an accordion or an overlay's trigger.
struct RenderContext {
    std::shared_ptr<ScopeRegistry> scope;
    // The scope's merged tree, taken once for all nodes that share the scope in one pass.
    std::shared_ptr<const Value> state;
    DataController *dataController = nullptr;
    ActionDispatcher *dispatcher = nullptr;
    std::optional<RowPath> rowPath;
    // True for the pages of a router's navigation stack.
    bool inRouter = false;
    std::shared_ptr<const AccordionContext> accordion;
    // The open action of the overlay whose trigger slot holds the view (a button runs it after
    // its own handler); empty elsewhere.
    std::function<void()> triggerAction;
    // The user's locale identifier ("en_US", "zh_CN" ...), for the views' own texts.
    std::string locale;
    std::shared_ptr<WindowChrome> chrome;
    // Opens a URL that a link view let through (web and mail addresses only); unset, the
    // desktop's handler opens it.
    std::function<void(const std::string &url)> openURL;
    // Asks for a pass at the next turn: a view whose content arrived outside a pass (a plugin's
    // reply) draws it then.
    std::function<void()> requestPass;
    // The text settings that classes hand down to every text below them until one sets its
    // own: the case ("uppercase", "lowercase", "capitalize"; a node's own case replaces it) and
    // one line cut at the tail ("truncate"). A node's context holds its own classes' too.
    std::optional<std::string> textTransform;
    bool truncate = false;

    // An EvalCtx over the scope as it is now (handlers read the state at the time they fire).
    EvalCtx liveCtx() const;
};

class ComponentView;
class FrameReporter;
class Reconciler;

// The retained place of one node among its siblings.
struct NodeSlot {
    std::string rendererId;
    std::string type;
    std::unique_ptr<ComponentView> view;
    std::optional<Object> applied;
    // The handed-down text settings the view was given last.
    std::optional<std::string> textTransform;
    bool truncate = false;
    std::string objectName, axPath;
    NodePtr node;
    // Reports the widget's frame on move, resize and show; owned by the widget.
    FrameReporter *reporter = nullptr;
    // While props hold live values: the props as resolved, and the timer that shows their
    // text anew (the slot's last member, so it stops before the view goes).
    std::optional<Object> liveSource;
    std::unique_ptr<QTimer> liveTimer;
};
using ChildList = std::vector<std::unique_ptr<NodeSlot>>;

// Among the changed names a view is given: the handed-down text settings changed (a container's
// case or truncation), though none of its own props did.
inline constexpr std::string_view kInheritedTextChanged = "\x01inheritedText";

class ComponentView {
public:
    explicit ComponentView(QWidget *widget) : widget_(widget) {}
    virtual ~ComponentView();
    ComponentView(const ComponentView &) = delete;
    ComponentView &operator=(const ComponentView &) = delete;

    QWidget *widget() const { return widget_.data(); }
    // changed: the names of the props that differ from the last applied ones (on the first
    // application all of them, and names that went away).
    virtual void applyProps(const Object &props, const std::vector<std::string> &changed) = 0;
    // Draws the node's children and slots; called on every pass after applyProps.
    virtual void renderChildren(Reconciler &, const Node &, const Object &props) {
        (void)props;
    }

    // The context of the place, refreshed on every pass.
    const RenderContext &context() const { return ctx_; }
    void setContext(const RenderContext &ctx) { ctx_ = ctx; }
    // Named lists of retained child slots; destroyed with the view.
    ChildList &childList(std::string_view name);
    size_t countSlots() const;

private:
    QPointer<QWidget> widget_;
    RenderContext ctx_;
    std::map<std::string, ChildList, std::less<>> lists_;
};

using ComponentFactory = std::function<std::unique_ptr<ComponentView>(QWidget *parent)>;

// The 64 node types that have a component view, in dispatch order, each row filled by the
// component library that draws it. Types outside the table, and rows without a factory, draw
// the unsupported marker.
class DispatchTable {
public:
    static DispatchTable &shared();
    static constexpr size_t kRows = 64;
    static const std::vector<std::string_view> &rowTypes();

    // false when the type has no row.
    bool registerFactory(std::string_view type, ComponentFactory factory);
    // Views outside the table that only the harness and tests use.
    void registerExtra(std::string_view type, ComponentFactory factory);
    // The factory for a type, or null.
    const ComponentFactory *find(std::string_view type) const;
    // The row of a type (0-based), or -1.
    static int rowOf(std::string_view type);

private:
    std::vector<ComponentFactory> rows_ = std::vector<ComponentFactory>(kRows);
    std::map<std::string, ComponentFactory, std::less<>> extra_;
};

} // namespace tovra::native
