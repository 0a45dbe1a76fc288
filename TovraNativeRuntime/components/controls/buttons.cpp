// Button: a painted button with its chrome table (variant, colour, size, the pressed look) or,
// with a className, the class style, on a tinted circle when it floats. A click sends the
// node's raw onClick with the state tree as it is then, and then runs the trigger action of
// the overlay whose trigger holds the button.
#include "TovraNativeRuntime/components/controls/buttons.h"

#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/controls/controls.h"
#include "TovraNativeRuntime/components/controls/field_chrome.h"
#include "TovraNativeRuntime/components/display/display_rules.h"
#include "TovraNativeRuntime/core/props.h"
#include "TovraNativeRuntime/resources/icons/icons.h"
#include "TovraNativeRuntime/widgets/style_modifiers.h"
#include "TovraNativeRuntime/widgets/text_label.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>

#include <cmath>

namespace tovra::native {

namespace {

QColor qcolor(const Rgba &c) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a)); }

QColor badge(std::string_view color) { return qcolor(badgeColor(color).resolve(currentAppearance())); }

} // namespace

std::optional<TovraColor> tovraColorForButtonColor(std::string_view color) {
    std::optional<DynamicColor> c;
    if (color == "success")
        c = systemColorByName("systemGreen");
    else if (color == "warning")
        c = systemColorByName("systemOrange");
    else if (color == "danger" || color == "destructive")
        c = systemColorByName("systemRed");
    else if (color == "secondary")
        c = systemColorByName("systemGray");
    else
        c = TvTheme::token("accent");
    if (!c)
        return std::nullopt;
    Rgba v = c->resolve(currentAppearance());
    auto byte = [](double x) { return uint8_t(std::lround(std::clamp(x, 0.0, 1.0) * 255.0)); };
    return TovraColor{byte(v.r), byte(v.g), byte(v.b), 255};
}

ButtonChrome buttonChrome(std::string_view variant, std::string_view color, bool pressed, std::string_view size) {
    ButtonChrome c;
    if (size == "sm")
        c.hPad = 10, c.vPad = 5;
    else if (size == "lg")
        c.hPad = 18, c.vPad = 11;
    if (pressed) {
        QColor accent = tokenColor("accent");
        c.fill = accent;
        c.fill.setAlphaF(0.15f);
        c.text = accent;
        c.border = accent;
        c.border.setAlphaF(0.35f);
        return c;
    }
    bool plain = color.empty() || color == "default";
    QColor tint = badge(color);
    if (variant == "bordered" || variant == "ghost") {
        c.fill = Qt::transparent;
        c.text = plain ? tokenColor("fg") : tint;
        c.border = plain ? tokenColor("border") : tint;
    } else if (variant == "flat") {
        if (plain) {
            c.fill = tokenColor("surface-2");
        } else {
            c.fill = tint;
            c.fill.setAlphaF(0.14f);
        }
        c.text = plain ? tokenColor("fg") : tint;
        c.border = Qt::transparent;
    } else if (variant == "light") {
        c.fill = Qt::transparent;
        c.text = plain ? tokenColor("fg") : tint;
        c.border = Qt::transparent;
    } else {
        c.fill = plain ? tokenColor("surface-2") : tint;
        c.text = plain ? tokenColor("fg") : QColor(Qt::white);
        c.border = Qt::transparent;
    }
    return c;
}

ButtonClassLook buttonClassLook(std::string_view color, std::string_view variant, const TovraStyle &style) {
    bool plain = color.empty() || color == "default";
    bool classBackground = style.bg || style.bgSemantic || style.gradient;
    bool fixed = style.position && *style.position == "fixed";
    ButtonClassLook look;
    if (plain || variant != "solid")
        return look;
    if (fixed) {
        look.whiteText = true;
        look.floating = true;
    } else if (!classBackground) {
        look.whiteText = true;
        look.background = tovraColorForButtonColor(color);
    }
    return look;
}

namespace {

class ButtonWidget final : public QAbstractButton {
public:
    explicit ButtonWidget(QWidget *parent) : QAbstractButton(parent), press_(this) {
        // Its label wraps in the width it gets: as high as its lines there (a fixed height
        // would hold it to one line where a layout gives it what it asks at most).
        QSizePolicy sp(QSizePolicy::Maximum, QSizePolicy::Preferred);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
        setCursor(Qt::PointingHandCursor);
        spin_.setInterval(80);
        QObject::connect(&spin_, &QTimer::timeout, this, [this] {
            spinStep_ = (spinStep_ + 1) % 12;
            update();
        });
    }

    std::string label, leading, trailing, color;
    bool loading = false, hasClass = false;
    // On one line ending in an ellipsis where it is cut (a "truncate" class above or its own).
    bool oneLine = false;
    ButtonChrome chrome;
    ButtonClassLook look;
    TovraStyle style;

    void setLoading(bool on) {
        loading = on;
        if (on)
            spin_.start();
        else
            spin_.stop();
    }

    QSize sizeHint() const override {
        QFontMetrics fm(font());
        int icon = iconSide();
        int w = 0, parts = 0;
        if (loading || !leading.empty())
            w += icon, ++parts;
        // One pixel over the rounded advance: laid out at it, the line never wraps.
        if (!label.empty())
            w += fm.horizontalAdvance(QString::fromStdString(label)) + 1, ++parts;
        if (!trailing.empty())
            w += icon, ++parts;
        w += std::max(0, parts - 1) * 6;
        int h = std::max(fm.height(), parts > 0 && (loading || !leading.empty() || !trailing.empty()) ? icon : 0);
        QMargins m = padding();
        return QSize(w + m.left() + m.right(), h + m.top() + m.bottom());
    }
    QSize minimumSizeHint() const override {
        // The label wraps between its words (or ends in an ellipsis on one line): as narrow as
        // its longest word, one line high. A longer word still breaks where the button is
        // given less, its class width or the column it stands in.
        QSize hint = sizeHint();
        if (label.empty())
            return hint;
        const QString text = QString::fromStdString(label);
        // Measured once per label and font: layouts ask often.
        if (!narrowest_ || narrowest_->text != text || narrowest_->font != font() || narrowest_->oneLine != oneLine) {
            const QFontMetrics fm(font());
            int word = 0;
            if (!oneLine)
                for (const QString &w : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    word = std::max(word, fm.horizontalAdvance(w));
            const int narrow = std::max(word, fm.horizontalAdvance(QStringLiteral("xx\u2026")));
            const int full = fm.horizontalAdvance(text) + 1;
            narrowest_ = Narrowest{text, font(), oneLine, full - std::min(full, narrow)};
        }
        return QSize(hint.width() - narrowest_->saved, hint.height());
    }
    bool hasHeightForWidth() const override { return !label.empty(); }
    int heightForWidth(int w) const override {
        w = std::clamp(w, minimumWidth(), std::max(minimumWidth(), maximumWidth()));
        const QString text = QString::fromStdString(label);
        if (measured_ && measured_->width == w && measured_->text == text && measured_->font == font() &&
            measured_->oneLine == oneLine && measured_->padding == padding())
            return measured_->height;
        QTextLayout layout;
        const int lines = layOutText(layout, text, font(), textWidthAt(w), Qt::AlignHCenter, !oneLine);
        const bool icons = loading || !leading.empty() || !trailing.empty();
        const QMargins m = padding();
        const int h = std::max(lines, icons ? iconSide() : 0) + m.top() + m.bottom();
        measured_ = Measured{w, text, font(), oneLine, m, h};
        return h;
    }

    QColor textColor() const {
        if (!hasClass)
            return chrome.text;
        return look.whiteText ? QColor(Qt::white) : tokenColor("fg");
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        press_.apply(p);
        QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (!hasClass) {
            QPainterPath shape;
            shape.addRoundedRect(r, 8, 8);
            p.fillPath(shape, chrome.fill);
            if (chrome.border.alpha() > 0) {
                p.setPen(QPen(chrome.border, 1));
                p.drawPath(shape);
            }
        } else if (look.floating) {
            double d = std::min(r.width(), r.height());
            QPainterPath circle;
            circle.addRoundedRect(r, d / 2, d / 2);
            p.fillPath(circle, badge(color));
        } else if (look.background) {
            double radius = style.rounded ? (style.rounded->isPill ? r.height() / 2 : style.rounded->px) : 0;
            QPainterPath shape;
            shape.addRoundedRect(r, radius, radius);
            const TovraColor &c = *look.background;
            p.fillPath(shape, QColor(c.r, c.g, c.b, c.a));
        }
        drawContent(p, rect().marginsRemoved(padding()));
    }

private:
    int iconSide() const { return QFontMetrics(font()).height(); }
    int iconsWidth() const {
        const int n = int(loading || !leading.empty()) + int(!trailing.empty());
        return n * (iconSide() + 6);
    }
    // The width the label's text has in a button w wide, beside its icons.
    int textWidthAt(int w) const {
        const QMargins m = padding();
        return std::max(1, w - m.left() - m.right() - iconsWidth());
    }
    QMargins padding() const {
        return hasClass ? contentsMargins() : QMargins(chrome.hPad, chrome.vPad, chrome.hPad, chrome.vPad);
    }

    void drawContent(QPainter &p, const QRect &box) {
        QColor fg = textColor();
        QFontMetrics fm(font());
        int icon = iconSide();
        QString text = QString::fromStdString(label);
        int w = std::min(box.width(), sizeHint().width() - padding().left() - padding().right());
        int x = box.left() + std::max(0, (box.width() - w) / 2);
        int cy = box.center().y();
        auto drawIcon = [&](const std::string &name) {
            QString symbol = QString::fromUtf8(sfSymbol(name).data());
            QPixmap pm = icons::iconPixmap(symbol, icon, fg, devicePixelRatioF());
            p.drawPixmap(QRect(x, cy - icon / 2, icon, icon), pm);
            x += icon + 6;
        };
        if (loading) {
            p.save();
            p.setPen(QPen(fg, 2, Qt::SolidLine, Qt::RoundCap));
            QRectF arc(x + 2, cy - icon / 2 + 2, icon - 4, icon - 4);
            p.drawArc(arc, -spinStep_ * 30 * 16, 270 * 16);
            p.restore();
            x += icon + 6;
        } else if (!leading.empty()) {
            drawIcon(leading);
        }
        if (!text.isEmpty()) {
            // Wrapped (or cut with an ellipsis) in what the icons leave of the width, the lines
            // centred, the block in the middle of the height.
            const int room = std::max(1, box.width() - iconsWidth());
            const int tw = std::min(fm.horizontalAdvance(text) + 1, room);
            QTextLayout layout;
            const int th = layOutText(layout, text, font(), tw, Qt::AlignHCenter, !oneLine);
            p.setPen(fg);
            layout.draw(&p, QPointF(x, box.top() + (box.height() - th) / 2));
            x += tw + 6;
        }
        if (!trailing.empty())
            drawIcon(trailing);
    }

    // The last height measured and what it was measured with: a layout asks again and again.
    struct Measured {
        int width;
        QString text;
        QFont font;
        bool oneLine;
        QMargins padding;
        int height;
    };
    mutable std::optional<Measured> measured_;
    // How much narrower than its hint the label lets the button be, and for what.
    struct Narrowest {
        QString text;
        QFont font;
        bool oneLine;
        int saved;
    };
    mutable std::optional<Narrowest> narrowest_;
    PressFeedback press_;
    QTimer spin_;
    int spinStep_ = 0;
};

std::string firstIcon(const std::optional<std::string> &a, const std::optional<std::string> &b) {
    if (a && !a->empty())
        return *a;
    if (b && !b->empty())
        return *b;
    return {};
}

class ButtonView final : public WidgetView<ButtonWidget> {
public:
    explicit ButtonView(QWidget *parent) : WidgetView(parent) {
        QObject::connect(w(), &QAbstractButton::clicked, w(), [this] { click(); });
    }

    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        auto p = props::ButtonProps::decode(props);
        ButtonWidget *b = w();
        b->label = p.label.value_or("");
        b->hasClass = p.className && !p.className->empty();
        b->label = inheritedCase(context(), b->label);
        b->oneLine = context().truncate;
        markOwnText(b, b->label); // painted by the button itself
        b->leading = firstIcon(p.leftIcon, p.icon);
        b->trailing = firstIcon(p.rightIcon, std::nullopt);
        b->color = p.color;
        b->setLoading(p.loading);
        inactive_ = p.disabled || p.loading;
        if (b->hasClass) {
            b->style = classStyle(props);
            b->look = buttonClassLook(p.color, p.variant, b->style);
            applyClassStyle(b, props, changed, TextStyle::body);
        } else {
            b->chrome = buttonChrome(p.variant, p.color, p.pressed, p.size);
            if (changedIn(changed, "className")) {
                b->style = TovraStyle{};
                applyTovraStyle(b, b->style);
            }
            QFont f = textFont(TextStyle::callout, b->font());
            f.setWeight(QFont::Medium);
            if (f != b->font())
                b->setFont(f);
        }
        markForeground(b, b->textColor());
        b->setEnabled(!inactive_);
        // Drawn at half opacity while it cannot be clicked (over any opacity of its class).
        double base = b->style.opacity ? *b->style.opacity / 100.0 : 1.0;
        double opacity = base * (inactive_ ? 0.5 : 1.0);
        auto *eff = qobject_cast<QGraphicsOpacityEffect *>(b->graphicsEffect());
        if (opacity < 1.0) {
            if (!eff) {
                eff = new QGraphicsOpacityEffect(b);
                b->setGraphicsEffect(eff);
            }
            eff->setOpacity(opacity);
        } else if (eff) {
            b->setGraphicsEffect(nullptr);
        }
        b->setProperty("tovraOpacity", opacity);
        b->updateGeometry();
        b->update();
    }

    void renderChildren(Reconciler &, const Node &node, const Object &) override {
        // The handler as written: expressions in it reach the host unevaluated.
        const Value *h = rawProp(node, "onClick");
        onClick_ = h ? std::optional<Value>(*h) : std::nullopt;
    }

private:
    void click() {
        if (inactive_)
            return;
        RenderContext ctx = context();
        dispatchHandler(ctx, onClick_);
        if (ctx.triggerAction)
            ctx.triggerAction();
    }

    std::optional<Value> onClick_;
    bool inactive_ = false;
};

} // namespace

void registerButtons(DispatchTable &table) { table.registerFactory("Button", factoryOf<ButtonView>()); }

} // namespace tovra::native
