// What every component view shares. The contract: a factory builds a view for a parent widget;
// the reconciler hands the view the resolved props and the names of those that changed (all
// of them the first time; object props compare as sorted-key JSON), so a view re-applies only
// those; whatever the view owns (focus, presented flags, scroll position) lives on its widget
// and survives the passes; children go through Reconciler::renderChildren, which keeps them by
// (parent, position, rendererId); the environment travels in the RenderContext.
//
// Texts from props are always plain text: a label never guesses rich text, so markup in a
// prop can neither style the view nor make it load a file.
#pragma once

#include "TovraNativeRuntime/components/common/props_rules.h"
#include "TovraNativeRuntime/components/common/text_style.h"
#include "TovraNativeRuntime/core/style.h"
#include "TovraNativeRuntime/widgets/reconciler.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QBoxLayout;
class QLabel;

namespace tovra::native {

template <class V> ComponentFactory factoryOf() {
    return [](QWidget *parent) { return std::make_unique<V>(parent); };
}

// A view over one widget of type W, created under the parent.
template <class W> class WidgetView : public ComponentView {
public:
    explicit WidgetView(QWidget *parent) : ComponentView(new W(parent)) {}
    W *w() const { return static_cast<W *>(widget()); }
};

bool changedIn(const std::vector<std::string> &changed, std::string_view name);

// ---- styles ----

// Applies the className style when it changed and on the first application. Where the record
// names no font size or weight, those of base hold.
void applyClassStyle(QWidget *w, const Object &props, const std::vector<std::string> &changed,
                     TextStyle base = TextStyle::body);
void applyStyleOver(QWidget *w, const TovraStyle &s, TextStyle base);

// ---- plain text ----

// A label that shows its text as written (never rich text, no links opened), a TextLabel:
// wrapping, it breaks a word longer than its width between letters; on one line it ends in an
// ellipsis where it is cut.
QLabel *makePlainLabel(QWidget *parent);
void setPlainText(QLabel *label, std::string_view text);
// A view's own text (a title, a label) in the case its classes or a container's hand down, as a
// Text shows its content.
std::string inheritedCase(const RenderContext &ctx, std::string_view text);
// A wrapping label kept to one line cut at its tail while a "truncate" reaches its view. The
// wrap is set only when it changes: a label lays itself out again on every set.
void followTruncation(QLabel *label, const RenderContext &ctx);
// A tooltip shows exactly the text (tooltips guess rich text, so it goes escaped).
void setPlainToolTip(QWidget *w, std::string_view text);
// The red, monospaced caption of a view that cannot draw because of its own props, such as
// "[DataList: collection missing]".
void styleAsDiagnostic(QLabel *label);

// The colour of a theme token ("fg", "fg-muted", "border", "accent", "danger" ...) in the
// current appearance; black for a name that is no token.
QColor themeColor(std::string_view token);

// Where a view's sheets and popovers go: the host view it is drawn in, whose confirm card and
// toasts stay above them, else the view's window.
QWidget *overlayLayer(QWidget *w);

// ---- marks for automation and the harness ----

// A named part of a view (a title, a button of a pager): reported as "<node key>:<part>".
void markPart(QWidget *part, std::string_view name);
// A part drawn away from its view's widget (a sheet or popover over the window, an item raised
// into the toolbar), with the view it belongs to.
void markPart(QWidget *part, std::string_view name, QWidget *owner);
// The view's own fixed text ("No items"), reported as its text, drawn by drawnBy (the view's
// widget when null), whose font and colour are reported with it.
void markOwnText(QWidget *w, std::string_view text, QWidget *drawnBy = nullptr);
// The colour of the view's text, icon or bar; also set on its palette.
void markForeground(QWidget *w, const QColor &c);
// The symbol an icon view draws.
void markIcon(QWidget *w, std::string_view symbol);
// The control that a press on the node's widget presses (an item's header), where the widget
// itself is only the frame around it; automation presses it in its place.
void markPressedBy(QWidget *w, QObject *control);

// ---- environment ----

// The context below a scope of its own (a row or a data scope): its tree read once.
RenderContext withScope(const RenderContext &ctx, std::shared_ptr<ScopeRegistry> scope);
// Sends a handler (any JSON, unevaluated) with the scope's tree as it is now; absent or no
// dispatcher: nothing.
void dispatchHandler(const RenderContext &ctx, const std::optional<Value> &handler);

// Whether the focus is on w or inside it (a row that holds it is kept when out of sight).
bool holdsFocus(const QWidget *w);

// ---- layouts ----

// A plain column of the node's children with no margins (a Tab outside Tabs, a Tooltip).
class ChildrenColumnView : public ComponentView {
public:
    explicit ChildrenColumnView(QWidget *parent);
    void applyProps(const Object &, const std::vector<std::string> &) override {}
    void renderChildren(Reconciler &r, const Node &node, const Object &props) override;

private:
    QBoxLayout *box_;
};

// Puts exactly these widgets into the box, in order (spacers and stretches removed).
void fillBox(QBoxLayout *box, const std::vector<QWidget *> &widgets);

} // namespace tovra::native
