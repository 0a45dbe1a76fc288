#include "TovraNativeRuntime/components/common/component_support.h"

#include "TovraNativeRuntime/components/texts/live_text.h"
#include "TovraNativeRuntime/core/theme.h"
#include "TovraNativeRuntime/widgets/native_host_view.h"
#include "TovraNativeRuntime/widgets/style_modifiers.h"
#include "TovraNativeRuntime/widgets/text_label.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QPalette>

#include <algorithm>

namespace tovra::native {

bool changedIn(const std::vector<std::string> &changed, std::string_view name) {
    return std::find(changed.begin(), changed.end(), name) != changed.end();
}

void applyStyleOver(QWidget *w, const TovraStyle &s, TextStyle base) {
    applyTovraStyle(w, s);
    TextStyleMetrics m = textStyleMetrics(base);
    QFont f = w->font();
    if (!s.fontSize)
        f.setPixelSize(m.px);
    if (!s.fontWeight)
        f.setWeight(m.weight);
    if (f != w->font())
        w->setFont(f);
}

void applyClassStyle(QWidget *w, const Object &props, const std::vector<std::string> &changed, TextStyle base) {
    if (!changedIn(changed, "className") && w->property("tovraClassApplied").isValid())
        return;
    w->setProperty("tovraClassApplied", true);
    applyStyleOver(w, classStyle(props), base);
}

QLabel *makePlainLabel(QWidget *parent) {
    auto *l = new TextLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setOpenExternalLinks(false);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    return l;
}

void setPlainText(QLabel *label, std::string_view text) {
    // Set on every call: a label made elsewhere starts out guessing.
    if (label->textFormat() != Qt::PlainText)
        label->setTextFormat(Qt::PlainText);
    QString q = QString::fromUtf8(text.data(), qsizetype(text.size()));
    if (label->text() != q)
        label->setText(q);
}

std::string inheritedCase(const RenderContext &ctx, std::string_view text) {
    return withTextCase(text, textCaseOf(ctx.textTransform));
}

void followTruncation(QLabel *label, const RenderContext &ctx) {
    if (label->wordWrap() == ctx.truncate)
        label->setWordWrap(!ctx.truncate);
}

void setPlainToolTip(QWidget *w, std::string_view text) {
    if (text.empty()) {
        w->setToolTip(QString());
        return;
    }
    QString q = QString::fromUtf8(text.data(), qsizetype(text.size())).toHtmlEscaped();
    w->setToolTip("<p style=\"white-space:pre-wrap\">" + q + "</p>");
}

void styleAsDiagnostic(QLabel *label) {
    label->setTextFormat(Qt::PlainText);
    label->setFont(textFont(TextStyle::caption, label->font(), true));
    markForeground(label, QColor(255, 59, 48));
    label->setWordWrap(true);
}

QColor themeColor(std::string_view token) {
    auto c = TvTheme::token(token);
    if (!c)
        return QColor(0, 0, 0);
    Rgba v = c->resolve(currentAppearance());
    return QColor::fromRgbF(float(v.r), float(v.g), float(v.b), float(v.a));
}

QWidget *overlayLayer(QWidget *w) {
    for (QWidget *p = w; p; p = p->parentWidget())
        if (qobject_cast<NativeHostView *>(p))
            return p;
    return w->window();
}

void markPart(QWidget *part, std::string_view name) {
    part->setProperty("tovraPart", QString::fromUtf8(name.data(), qsizetype(name.size())));
}

void markPart(QWidget *part, std::string_view name, QWidget *owner) {
    markPart(part, name);
    part->setProperty("tovraPartOf", QVariant::fromValue(static_cast<QObject *>(owner)));
}

void markOwnText(QWidget *w, std::string_view text, QWidget *drawnBy) {
    w->setProperty("tovraText", QString::fromUtf8(text.data(), qsizetype(text.size())));
    w->setProperty("tovraTextWidget", QVariant::fromValue(static_cast<QObject *>(drawnBy ? drawnBy : w)));
}

void markPressedBy(QWidget *w, QObject *control) {
    w->setProperty("tovraPressWidget", QVariant::fromValue(control));
}

void markForeground(QWidget *w, const QColor &c) {
    QPalette p = w->palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(role, c);
    w->setPalette(p);
    w->setProperty("tovraFg", c.name());
}

void markIcon(QWidget *w, std::string_view symbol) {
    w->setProperty("tovraIcon", QString::fromUtf8(symbol.data(), qsizetype(symbol.size())));
}

RenderContext withScope(const RenderContext &ctx, std::shared_ptr<ScopeRegistry> scope) {
    RenderContext out = ctx;
    out.state = std::make_shared<const Value>(scope->stateTree());
    out.scope = std::move(scope);
    return out;
}

void dispatchHandler(const RenderContext &ctx, const std::optional<Value> &handler) {
    if (!handler || !ctx.dispatcher)
        return;
    ctx.dispatcher->dispatch(*handler, ctx.liveCtx());
}

bool holdsFocus(const QWidget *w) {
    QWidget *f = QApplication::focusWidget();
    return f && w && (f == w || w->isAncestorOf(f));
}

void fillBox(QBoxLayout *box, const std::vector<QWidget *> &widgets) {
    while (box->count() > 0)
        delete box->takeAt(0);
    for (QWidget *w : widgets)
        box->addWidget(w);
}

ChildrenColumnView::ChildrenColumnView(QWidget *parent) : ComponentView(new QWidget(parent)) {
    box_ = new QVBoxLayout(widget());
    box_->setContentsMargins(0, 0, 0, 0);
}

void ChildrenColumnView::renderChildren(Reconciler &r, const Node &node, const Object &) {
    ChildList &list = childList("children");
    if (r.renderChildren(list, node.children, context(), widget()))
        fillBox(box_, Reconciler::widgetsOf(list));
}

} // namespace tovra::native
