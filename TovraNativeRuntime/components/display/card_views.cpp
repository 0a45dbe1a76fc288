// Card (a group box, or with a background class a rounded panel with a soft shadow),
// EmptyState (a centred placeholder) and Skeleton (pulsing placeholder bars).
#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/display/display_rules.h"
#include "TovraNativeRuntime/components/display/display_support.h"
#include "TovraNativeRuntime/components/display/display_views.h"
#include "TovraNativeRuntime/components/display/tint_frame.h"
#include "TovraNativeRuntime/core/props.h"
#include "TovraNativeRuntime/widgets/style_effect.h"
#include "TovraNativeRuntime/widgets/style_modifiers.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QVariantAnimation>

namespace tovra::native {

namespace {

QColor secondary(double alpha) {
    return toQColor(systemColorByName("secondaryLabelColor").value_or(DynamicColor{}), alpha);
}

QVBoxLayout *column(QWidget *w, int spacing) {
    auto *c = new QVBoxLayout(w);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(spacing);
    return c;
}

// The card's one effect: the panel's soft shadow and the style's opacity. It sits on the
// card rather than on the panel, which fills the card, so the shadow falls outside the panel
// into the space around the card instead of being clipped at the card's edge.
void applyEffect(QWidget *w, bool shadow, const std::optional<uint8_t> &percent) {
    const qreal opacity = percent && *percent < 100 ? *percent / 100.0 : 1.0;
    if (!shadow && opacity >= 1) {
        w->setGraphicsEffect(nullptr);
        return;
    }
    StyleEffect *e = StyleEffect::of(w);
    e->setShadow(shadow ? std::optional(ShadowMetrics{10, 3, 0.14}) : std::nullopt);
    e->setOpacity(opacity);
}

std::optional<QLinearGradient> gradientOf(const TovraStyle &s) {
    if (!s.gradient)
        return std::nullopt;
    auto g = linearGradient(*s.gradient);
    if (!g)
        return std::nullopt;
    QLinearGradient q(g->start.x, g->start.y, g->end.x, g->end.y);
    for (size_t i = 0; i < g->colors.size(); ++i)
        q.setColorAt(g->colors.size() == 1 ? 0 : double(i) / double(g->colors.size() - 1), toQColor(g->colors[i]));
    return q;
}

class CardView final : public ComponentView {
public:
    explicit CardView(QWidget *parent) : ComponentView(new QWidget(parent)) {
        outer_ = column(widget(), 0);
        content_ = new QWidget(widget());
        body_ = column(content_, 10);
        header_ = new QWidget(content_);
        auto *h = column(header_, 3);
        title_ = makePlainLabel(header_);
        title_->setWordWrap(true);
        title_->setFont(textFont(TextStyle::headline, title_->font()));
        markPart(title_, "title");
        description_ = makePlainLabel(header_);
        description_->setWordWrap(true);
        description_->setFont(textFont(TextStyle::caption, description_->font()));
        markForeground(title_, tokenColor("fg"));
        markForeground(description_, tokenColor("fg-muted"));
        h->addWidget(title_);
        h->addWidget(description_);
        group_ = new QGroupBox(widget());
        column(group_, 0)->setContentsMargins(8, 6, 8, 6);
        panel_ = new TintFrame(widget(), false);
        outer_->addWidget(group_);
        outer_->addWidget(panel_);
        setCustom(false);
    }

    void applyProps(const Object &props, const std::vector<std::string> &) override {
        const auto p = props::CardProps::decode(props);
        const TovraStyle s = classStyle(props);
        const bool custom = s.gradient || s.bg || s.bgSemantic;
        setCustom(custom);
        if (custom) {
            auto first = [](std::initializer_list<std::optional<uint32_t>> xs, int dflt) {
                for (const auto &x : xs)
                    if (x)
                        return int(std::min<uint32_t>(*x, 1000) * 4);
                return dflt;
            };
            const int h = first({s.pl, s.pr, s.p}, 16), v = first({s.pt, s.pb, s.p}, 14);
            panel_->box()->setContentsMargins(h, v, h, v);
            panel_->setRadius(s.rounded ? s.rounded->px : 12);
            panel_->setGradient(gradientOf(s));
            auto bg = resolveColor(s.bg, s.bgSemantic ? std::optional<std::string_view>(*s.bgSemantic) : std::nullopt,
                                   currentAppearance());
            panel_->setFill(bg ? toQColor(*bg) : tokenColor("surface"));
        }
        widget()->setProperty("tovraCustom", custom);
        const bool hasTitle = p.title && !p.title->empty(), hasDesc = p.description && !p.description->empty();
        // Its title and description take the case and truncation its classes or a container's give.
        setPlainText(title_, inheritedCase(context(), p.title.value_or("")));
        setPlainText(description_, inheritedCase(context(), p.description.value_or("")));
        followTruncation(title_, context());
        followTruncation(description_, context());
        title_->setVisible(hasTitle);
        description_->setVisible(hasDesc);
        header_->setVisible(hasTitle || hasDesc);
        applyEffect(widget(), custom, s.opacity);
    }

    void renderChildren(Reconciler &r, const Node &node, const Object &) override {
        ChildList &list = childList("children");
        // The header goes into the column on the first pass, children or none.
        if (r.renderChildren(list, node.children, context(), content_) || body_->count() == 0) {
            std::vector<QWidget *> ws{header_};
            for (QWidget *w : Reconciler::widgetsOf(list))
                ws.push_back(w);
            fillBox(body_, ws);
            // Packed at the top of a cell that a taller neighbour makes tall.
            body_->addStretch(1);
        }
    }

    // The inner spacing of the box the content sits in (for tests and the census).
    QMargins insets() const {
        return custom_ ? panel_->box()->contentsMargins() : group_->layout()->contentsMargins();
    }

private:
    void setCustom(bool custom) {
        if (custom == custom_ && content_->parentWidget() == (custom ? static_cast<QWidget *>(panel_) : group_))
            return;
        custom_ = custom;
        QWidget *host = custom ? static_cast<QWidget *>(panel_) : group_;
        content_->setParent(host);
        host->layout()->addWidget(content_);
        content_->show();
        group_->setVisible(!custom);
        panel_->setVisible(custom);
    }

    QVBoxLayout *outer_, *body_;
    QWidget *content_, *header_;
    QLabel *title_, *description_;
    QGroupBox *group_;
    TintFrame *panel_;
    bool custom_ = true;
};

class EmptyStateView final : public ComponentView {
public:
    explicit EmptyStateView(QWidget *parent) : ComponentView(new QWidget(parent)) {
        box_ = column(widget(), 8);
        box_->setContentsMargins(16, 16, 16, 16);
        icon_ = new IconLabel(widget());
        title_ = makePlainLabel(widget());
        title_->setFont(textFont(TextStyle::headline, title_->font()));
        description_ = makePlainLabel(widget());
        description_->setFont(textFont(TextStyle::caption, description_->font()));
        markForeground(description_, secondary(1));
        for (QLabel *l : {title_, description_}) {
            l->setAlignment(Qt::AlignCenter);
            l->setWordWrap(true);
        }
        markPart(title_, "title");
        widget()->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    void applyProps(const Object &props, const std::vector<std::string> &) override {
        const auto p = props::EmptyStateProps::decode(props);
        icon_->setIcon(p.icon && !p.icon->empty() ? sfSymbol(*p.icon) : "", 36, secondary(1));
        setPlainText(title_, p.title.value_or(""));
        setPlainText(description_, p.description.value_or(""));
        icon_->setVisible(p.icon && !p.icon->empty());
        title_->setVisible(p.title && !p.title->empty());
        description_->setVisible(p.description && !p.description->empty());
    }

    void renderChildren(Reconciler &r, const Node &node, const Object &) override {
        ChildList &list = childList("children");
        if (!r.renderChildren(list, node.children, context(), widget()) && box_->count() > 0)
            return;
        while (box_->count() > 0)
            delete box_->takeAt(0);
        box_->addStretch(1);
        box_->addWidget(icon_, 0, Qt::AlignHCenter);
        box_->addWidget(title_, 0, Qt::AlignHCenter);
        box_->addWidget(description_, 0, Qt::AlignHCenter);
        for (QWidget *w : Reconciler::widgetsOf(list))
            box_->addWidget(w, 0, Qt::AlignHCenter);
        box_->addStretch(1);
    }

private:
    QVBoxLayout *box_;
    IconLabel *icon_;
    QLabel *title_, *description_;
};

class SkeletonView final : public ComponentView {
public:
    explicit SkeletonView(QWidget *parent) : ComponentView(new QWidget(parent)) {
        box_ = column(widget(), 6);
        // 0.3 and 0.15 and back, a second each way, for as long as the view lives.
        pulse_ = new QVariantAnimation(widget());
        pulse_->setStartValue(0.3);
        pulse_->setKeyValueAt(0.5, 0.15);
        pulse_->setEndValue(0.3);
        pulse_->setDuration(2000);
        pulse_->setEasingCurve(QEasingCurve::InOutQuad);
        pulse_->setLoopCount(-1);
        QObject::connect(pulse_, &QVariantAnimation::valueChanged, widget(),
                         [this](const QVariant &v) { tint(v.toDouble()); });
        pulse_->start();
    }

    void applyProps(const Object &props, const std::vector<std::string> &) override {
        const auto p = props::SkeletonProps::decode(props);
        const int n = skeletonBars(p.lines);
        const bool circle = p.shape == "circle";
        while (int(bars_.size()) > n) {
            delete bars_.back();
            bars_.pop_back();
        }
        while (int(bars_.size()) < n) {
            auto *bar = new TintFrame(widget(), true);
            markPart(bar, "bar");
            box_->addWidget(bar, 0, Qt::AlignLeft);
            bars_.push_back(bar);
        }
        // Sizes in pixels, within what a widget can be.
        auto px = [](const std::optional<double> &v) {
            return v ? std::optional<int>(int(propInteger(*v, 0, QWIDGETSIZE_MAX))) : std::nullopt;
        };
        const auto width = px(p.width), height = px(p.height);
        // Without a width the bars are as wide as the container, so the view takes its width.
        QSizePolicy::Policy hp = width ? QSizePolicy::Preferred : QSizePolicy::Expanding;
        if (widget()->sizePolicy().horizontalPolicy() != hp)
            widget()->setSizePolicy(hp, QSizePolicy::Preferred);
        for (TintFrame *bar : bars_) {
            bar->setRadius(circle ? 999 : 4);
            bar->setFixedHeight(height ? *height : circle ? 32 : 12);
            if (width) {
                bar->setFixedWidth(*width);
                box_->setAlignment(bar, Qt::AlignLeft);
            } else {
                bar->setMinimumWidth(0);
                bar->setMaximumWidth(QWIDGETSIZE_MAX);
                bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
                box_->setAlignment(bar, Qt::Alignment());
            }
        }
        tint(pulse_->currentValue().isValid() ? pulse_->currentValue().toDouble() : 0.3);
    }

private:
    void tint(double alpha) {
        for (TintFrame *bar : bars_)
            bar->setFill(secondary(alpha));
    }
    QVBoxLayout *box_;
    std::vector<TintFrame *> bars_;
    QVariantAnimation *pulse_;
};

} // namespace

void registerCardViews(DispatchTable &table) {
    table.registerFactory("Card", factoryOf<CardView>());
    table.registerFactory("EmptyState", factoryOf<EmptyStateView>());
    table.registerFactory("Skeleton", factoryOf<SkeletonView>());
}

} // namespace tovra::native
