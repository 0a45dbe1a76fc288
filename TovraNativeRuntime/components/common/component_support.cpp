#include "TovraNativeRuntime/components/common/component_support.h"

#include "TovraNativeRuntime/widgets/style_modifiers.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace tovra::native {

bool changedIn(const std::vector<std::string> &changed, std::string_view name) {
    return std::find(changed.begin(), changed.end(), name) != changed.end();
}

const Value *rawProp(const Node &node, std::string_view name) { return node.props ? node.props->find(name) : nullptr; }

std::optional<std::string> rawText(const Node &node, std::string_view name) {
    const Value *v = rawProp(node, name);
    if (!v || !v->isString())
        return std::nullopt;
    return v->asString();
}

std::optional<std::string_view> textOf(const Object &props, std::string_view name) {
    const Value *v = props.find(name);
    if (!v || !v->isString())
        return std::nullopt;
    return std::string_view(v->asString());
}

int64_t propInteger(double v, int64_t lo, int64_t hi) {
    if (std::isnan(v))
        return lo;
    double t = std::trunc(v);
    // Compared as doubles: the bounds convert exactly enough, the value may not convert at all.
    if (t <= double(lo))
        return lo;
    if (t >= double(hi))
        return hi;
    return int64_t(t);
}

TovraStyle classStyle(const Object &props) {
    auto c = textOf(props, "className");
    return parseTovraStyle(c);
}

TovraStyle nodeClassStyle(const Node &node) {
    auto c = rawText(node, "className");
    return parseTovraStyle(c ? std::optional<std::string_view>(*c) : std::nullopt);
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
    auto *l = new QLabel(parent);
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

void markPart(QWidget *part, std::string_view name) {
    part->setProperty("tovraPart", QString::fromUtf8(name.data(), qsizetype(name.size())));
}

void markOwnText(QWidget *w, std::string_view text) {
    w->setProperty("tovraText", QString::fromUtf8(text.data(), qsizetype(text.size())));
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

void fillBox(QBoxLayout *box, const std::vector<QWidget *> &widgets) {
    while (box->count() > 0)
        delete box->takeAt(0);
    for (QWidget *w : widgets)
        box->addWidget(w);
}

} // namespace tovra::native
