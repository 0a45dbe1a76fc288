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

// ---- props ----

// The node's own prop as the UI description writes it (unevaluated), or null.
const Value *rawProp(const Node &node, std::string_view name);
std::optional<std::string> rawText(const Node &node, std::string_view name);
// The resolved prop when it is a string.
std::optional<std::string_view> textOf(const Object &props, std::string_view name);

// A number prop as an integer: truncated toward zero, then held to [lo, hi]; NaN gives lo.
// Every number-to-integer conversion of a prop goes through here, so no value (1e300,
// infinity) overflows the conversion or asks for a billion of anything.
int64_t propInteger(double v, int64_t lo, int64_t hi);

// ---- styles ----

// The style of the resolved (or, for the node, raw) className; the empty style without one.
TovraStyle classStyle(const Object &props);
TovraStyle nodeClassStyle(const Node &node);

// Applies the className style when it changed and on the first application. Where the record
// names no font size or weight, those of base hold.
void applyClassStyle(QWidget *w, const Object &props, const std::vector<std::string> &changed,
                     TextStyle base = TextStyle::body);
void applyStyleOver(QWidget *w, const TovraStyle &s, TextStyle base);

// ---- plain text ----

// A label that shows its text as written (never rich text, no links opened).
QLabel *makePlainLabel(QWidget *parent);
void setPlainText(QLabel *label, std::string_view text);
// A tooltip shows exactly the text (tooltips guess rich text, so it goes escaped).
void setPlainToolTip(QWidget *w, std::string_view text);
// The red, monospaced caption of a view that cannot draw because of its own props, such as
// "[DataList: collection missing]".
void styleAsDiagnostic(QLabel *label);

// ---- marks for automation and the harness ----

// A named part of a view (a title, a button of a pager): reported as "<node key>:<part>".
void markPart(QWidget *part, std::string_view name);
// The view's own fixed text ("No items"), reported as its text.
void markOwnText(QWidget *w, std::string_view text);
// The colour of the view's text, icon or bar; also set on its palette.
void markForeground(QWidget *w, const QColor &c);
// The symbol an icon view draws.
void markIcon(QWidget *w, std::string_view symbol);

// ---- environment ----

// The context below a scope of its own (a row or a data scope): its tree read once.
RenderContext withScope(const RenderContext &ctx, std::shared_ptr<ScopeRegistry> scope);
// Sends a handler (any JSON, unevaluated) with the scope's tree as it is now; absent or no
// dispatcher: nothing.
void dispatchHandler(const RenderContext &ctx, const std::optional<Value> &handler);

// ---- layouts ----

// Puts exactly these widgets into the box, in order (spacers and stretches removed).
void fillBox(QBoxLayout *box, const std::vector<QWidget *> &widgets);

} // namespace tovra::native
