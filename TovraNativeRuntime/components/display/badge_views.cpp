// Icon, Badge, Tag and Alert: a symbol of the icon set, and tinted boxes in one colour rule
// (badgeColor): the fill at a low opacity under text and icons in the full colour.
#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/display/display_rules.h"
#include "TovraNativeRuntime/components/display/display_support.h"
#include "TovraNativeRuntime/components/display/display_views.h"
#include "TovraNativeRuntime/components/display/tint_frame.h"
#include "TovraNativeRuntime/components/texts/live_text.h"
#include "TovraNativeRuntime/core/props.h"
#include "TovraNativeRuntime/resources/icons/icons.h"
#include "TovraNativeRuntime/widgets/style_modifiers.h"

#include <QBoxLayout>
#include <QToolButton>

namespace tovra::native {

namespace {

constexpr int kSmallIconPx = 11;

std::optional<Value> copyOf(const Value *v) {
    return v ? std::optional<Value>(*v) : std::nullopt;
}

// The small plain "xmark" button of tags and alerts.
QToolButton *closeButton(QWidget *parent, std::string_view part) {
    auto *b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setStyleSheet("QToolButton { border: none; padding: 0; background: transparent; }");
    b->setCursor(Qt::PointingHandCursor);
    b->setAccessibleName(part == "remove" ? "Remove" : "Dismiss");
    markPart(b, part);
    return b;
}

void tintClose(QToolButton *b, const QColor &c) {
    b->setIcon(QIcon(tovra::icons::iconPixmap("xmark", kSmallIconPx, c)));
    b->setIconSize(QSize(kSmallIconPx, kSmallIconPx));
}

std::string iconSymbolOf(const std::optional<std::string> &icon) {
    return icon && !icon->empty() ? std::string(sfSymbol(*icon)) : std::string();
}

class IconView final : public WidgetView<IconLabel> {
public:
    using WidgetView::WidgetView;
    void applyProps(const Object &props, const std::vector<std::string> &) override {
        const auto p = props::IconProps::decode(props);
        if (p.symbol.empty()) {
            w()->setIcon("", 0, std::nullopt);
            return;
        }
        auto c = iconColor(p.color);
        std::optional<QColor> colour;
        if (c)
            colour = toQColor(*c);
        w()->setIcon(sfSymbol(p.symbol), iconPixelSize(p.size), colour);
        if (colour)
            markForeground(w(), *colour);
    }
};

// The capsule of badges and tags: [icon] text [button].
class Capsule : public WidgetView<TintFrame> {
public:
    Capsule(QWidget *parent, double fillAlpha) : WidgetView(parent), fillAlpha_(fillAlpha) {
        w()->setRadius(-1);
        setOwnPadding(w(), QMargins(8, 3, 8, 3));
        w()->box()->setSpacing(4);
        icon_ = new IconLabel(w());
        text_ = makePlainLabel(w());
        w()->box()->addWidget(icon_);
        w()->box()->addWidget(text_);
        w()->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paint(const std::string &color, const std::optional<std::string> &icon) {
        colour_ = toQColor(badgeColor(color));
        QColor fill = colour_;
        fill.setAlphaF(fill.alphaF() * fillAlpha_);
        w()->setFill(fill);
        markForeground(text_, colour_);
        markForeground(w(), colour_);
        icon_->setIcon(iconSymbolOf(icon), kSmallIconPx, colour_);
    }
    IconLabel *icon_;
    QLabel *text_;
    QColor colour_;

private:
    double fillAlpha_;
};

class BadgeView final : public Capsule {
public:
    explicit BadgeView(QWidget *parent) : Capsule(parent, 0.18), live_(new LiveText(text_)) {
        text_->setFont(textFont(TextStyle::caption, text_->font()));
        QFont f = text_->font();
        f.setWeight(QFont::DemiBold);
        text_->setFont(f);
    }
    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        const auto p = props::BadgeProps::decode(props);
        // The style first: a record without sizes resets them, and the dot has its own.
        applyClassStyle(w(), props, changed, TextStyle::caption);
        paint(p.color, p.icon);
        icon_->setVisible(!p.dot);
        text_->setVisible(!p.dot);
        if (p.dot) {
            setOwnPadding(w(), QMargins());
            w()->setFill(colour_);
            w()->setFixedSize(8, 8);
            dot_ = true;
        } else {
            setOwnPadding(w(), QMargins(8, 3, 8, 3));
            // The dot's size goes; the width and height its classes give stay. Its text keeps
            // to one line, ending in an ellipsis in a width too short for it.
            if (dot_)
                applyStyleOver(w(), classStyle(props), TextStyle::caption);
            dot_ = false;
        }
        if (changedIn(changed, "content") || changedIn(changed, "className") || changedIn(changed, kInheritedTextChanged)) {
            live_->setTextCase(textCaseOf(context().textTransform));
            live_->set(copyOf(props.find("content")), p.content);
        }
    }

private:
    LiveText *live_;
    bool dot_ = false;
};

class TagView final : public Capsule {
public:
    explicit TagView(QWidget *parent) : Capsule(parent, 0.15) {
        text_->setFont(textFont(TextStyle::caption, text_->font()));
        remove_ = closeButton(w(), "remove");
        w()->box()->addWidget(remove_);
        QObject::connect(remove_, &QToolButton::clicked, w(), [this] { dispatchHandler(context(), onRemove_); });
    }
    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        const auto p = props::TagProps::decode(props);
        paint(p.color, p.icon);
        setPlainText(text_, inheritedCase(context(), p.label));
        // Its label wraps in the width its classes give, unless a "truncate" keeps it on one line.
        followTruncation(text_, context());
        remove_->setVisible(p.removable);
        tintClose(remove_, colour_);
        applyClassStyle(w(), props, changed, TextStyle::caption);
    }
    void renderChildren(Reconciler &, const Node &node, const Object &) override {
        onRemove_ = copyOf(rawProp(node, "onRemove"));
    }

private:
    QToolButton *remove_;
    std::optional<Value> onRemove_;
};

class AlertView final : public WidgetView<TintFrame> {
public:
    explicit AlertView(QWidget *parent) : WidgetView(parent) {
        w()->setRadius(6);
        setOwnPadding(w(), QMargins(10, 10, 10, 10));
        w()->box()->setSpacing(10);
        icon_ = new IconLabel(w());
        auto *texts = new QWidget(w());
        auto *col = new QVBoxLayout(texts);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(2);
        title_ = makePlainLabel(texts);
        title_->setWordWrap(true);
        QFont tf = textFont(TextStyle::subheadline, title_->font());
        tf.setWeight(QFont::Bold);
        title_->setFont(tf);
        description_ = makePlainLabel(texts);
        description_->setWordWrap(true);
        description_->setFont(textFont(TextStyle::caption, description_->font()));
        col->addWidget(title_);
        col->addWidget(description_);
        dismiss_ = closeButton(w(), "dismiss");
        w()->box()->addWidget(icon_, 0, Qt::AlignTop);
        w()->box()->addWidget(texts, 1, Qt::AlignTop);
        w()->box()->addWidget(dismiss_, 0, Qt::AlignTop);
        // Across its container, the dismiss button at the trailing edge.
        w()->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        QObject::connect(dismiss_, &QToolButton::clicked, w(), [this] {
            // Hidden at once, whether or not a handler follows; the flag lives on the widget.
            w()->setProperty("dismissed", true);
            w()->hide();
            dispatchHandler(context(), onDismiss_);
        });
    }
    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        const auto p = props::AlertProps::decode(props);
        const QColor c = toQColor(badgeColor(p.color));
        QColor fill = c, line = c;
        fill.setAlphaF(c.alphaF() * 0.12);
        line.setAlphaF(c.alphaF() * 0.3);
        w()->setFill(fill);
        w()->setOutline(line);
        // The texts keep the surrounding colour; the colour is the icon's.
        w()->setProperty("tovraFg", c.name());
        markForeground(icon_, c);
        // An icon prop, even an empty one, replaces the colour's default icon.
        const std::string name = props.find("icon") && props.find("icon")->isString()
                                     ? props.find("icon")->asString()
                                     : std::string(defaultAlertIcon(p.color));
        icon_->setIcon(name.empty() ? "" : sfSymbol(name), 16, c);
        setPlainText(title_, inheritedCase(context(), p.title.value_or("")));
        followTruncation(title_, context());
        title_->setVisible(p.title && !p.title->empty());
        setPlainText(description_, inheritedCase(context(), p.description.value_or("")));
        description_->setVisible(p.description && !p.description->empty());
        dismiss_->setVisible(p.dismissable);
        tintClose(dismiss_, w()->palette().color(QPalette::WindowText));
        applyClassStyle(w(), props, changed, TextStyle::body);
        if (w()->property("dismissed").toBool())
            w()->hide();
    }
    void renderChildren(Reconciler &, const Node &node, const Object &) override {
        onDismiss_ = copyOf(rawProp(node, "onDismiss"));
        if (w()->property("dismissed").toBool() && w()->isVisible())
            w()->hide();
    }

private:
    IconLabel *icon_;
    QLabel *title_, *description_;
    QToolButton *dismiss_;
    std::optional<Value> onDismiss_;
};

} // namespace

void registerBadgeViews(DispatchTable &table) {
    table.registerFactory("Icon", factoryOf<IconView>());
    table.registerFactory("Badge", factoryOf<BadgeView>());
    table.registerFactory("Tag", factoryOf<TagView>());
    table.registerFactory("Alert", factoryOf<AlertView>());
}

} // namespace tovra::native
