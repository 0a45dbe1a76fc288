#include "TovraNativeRuntime/widgets/style_modifiers.h"

#include "TovraNativeRuntime/widgets/style_effect.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace tovra::native {

Appearance currentAppearance() {
    QColor window = QApplication::palette().color(QPalette::Window);
    return window.lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}

std::optional<TextStyleMetrics> textStyleByName(std::string_view name) {
    if (auto s = textStyleNamed(name))
        return textStyleMetrics(*s);
    return std::nullopt;
}

QFont textStyleFont(QFont f, std::string_view name, std::optional<QFont::Weight> weight) {
    auto m = textStyleByName(name);
    if (m)
        f.setPixelSize(m->px);
    f.setWeight(weight ? *weight : m ? m->weight : QFont::Normal);
    return f;
}

QMargins styleInsets(const TovraStyle &s) {
    uint32_t base = s.p.value_or(0);
    auto px = [](uint32_t units) { return int(std::min<uint32_t>(units, 100000) * 4); };
    return QMargins(px(s.pl.value_or(base)), px(s.pt.value_or(base)), px(s.pr.value_or(base)),
                    px(s.pb.value_or(base)));
}

namespace {

std::optional<int> length(const std::optional<TovraDimension> &d) {
    if (!d)
        return std::nullopt;
    if (d->kind == TovraDimension::Case::spacing)
        return int(std::min<uint32_t>(d->spacing, 100000) * 4);
    if (d->kind == TovraDimension::Case::px)
        return int(std::clamp(d->px, 0.0, double(QWIDGETSIZE_MAX)));
    return std::nullopt;
}

QString css(const Rgba &c) {
    return QString("rgba(%1,%2,%3,%4)")
        .arg(int(c.r * 255 + 0.5))
        .arg(int(c.g * 255 + 0.5))
        .arg(int(c.b * 255 + 0.5))
        .arg(int(c.a * 255 + 0.5));
}

int cssWeight(std::optional<uint16_t> w) {
    if (!w || *w == 400)
        return QFont::Normal;
    switch (*w) {
    case 100: return QFont::Thin;
    case 200: return QFont::ExtraLight;
    case 300: return QFont::Light;
    case 500: return QFont::Medium;
    case 600: return QFont::DemiBold;
    case 700: return QFont::Bold;
    case 800: return QFont::ExtraBold;
    default: return QFont::Black;
    }
}

// The one style sheet of a widget, selected by a property of this widget alone so that
// nothing cascades to the children; a pill's radius is half its shorter side at its size now.
void setOwnSheet(QWidget *w, const QString &body, bool pill) {
    QString sheet = body;
    if (pill)
        sheet += QString("border-radius:%1px;").arg(std::min(w->width(), w->height()) / 2);
    QString tag = QString::number(quintptr(w));
    if (w->property("tovraStyled").toString() != tag)
        w->setProperty("tovraStyled", tag);
    QString full = sheet.isEmpty() ? QString() : QString("*[tovraStyled=\"%1\"]{%2}").arg(tag, sheet);
    if (w->styleSheet() != full)
        w->setStyleSheet(full);
    if (!sheet.isEmpty())
        w->setAttribute(Qt::WA_StyledBackground, true);
}

// Follows a pill's size: a style sheet's radius beyond half the shorter side gives square
// corners, so the radius is set anew as the widget is resized.
class PillRadius final : public QObject {
public:
    static void follow(QWidget *w, std::optional<QString> body) {
        PillRadius *f = nullptr;
        for (QObject *c : w->children())
            if ((f = dynamic_cast<PillRadius *>(c)))
                break;
        if (!body) {
            delete f;
            return;
        }
        if (!f) {
            f = new PillRadius(w);
            w->installEventFilter(f);
        }
        f->body_ = std::move(*body);
    }
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Resize)
            setOwnSheet(static_cast<QWidget *>(o), body_, true);
        return false;
    }

private:
    using QObject::QObject;
    QString body_;
};

void setPadding(QWidget *w, const QMargins &in) {
    if (QLayout *l = w->layout())
        l->setContentsMargins(in);
    else
        w->setContentsMargins(in);
}

} // namespace

void setOwnPadding(QWidget *w, const QMargins &own) {
    w->setProperty("tovraOwnPadding", QVariant::fromValue(own));
    setPadding(w, own + w->property("tovraClassPadding").value<QMargins>());
}

void applyTovraStyle(QWidget *w, const TovraStyle &s) {
    Appearance ap = currentAppearance();

    // Font: a named text style, else the record's size, else 17 px; the record's weight or
    // regular either way.
    QFont f = w->font();
    auto named = s.fontSizeSemantic ? textStyleByName(*s.fontSizeSemantic) : std::nullopt;
    f.setPixelSize(named ? named->px : s.fontSize ? std::max(1, int(s.fontSize->sizePx + 0.5)) : 17);
    f.setWeight(QFont::Weight(cssWeight(s.fontWeight)));
    w->setFont(f);

    // Colours and shape through one style sheet on this widget only.
    QString sheet;
    auto fg = resolveColor(s.fg, s.fgSemantic ? std::optional<std::string_view>(*s.fgSemantic) : std::nullopt, ap);
    if (fg)
        sheet += "color:" + css(*fg) + ";";
    auto bg = resolveColor(s.bg, s.bgSemantic ? std::optional<std::string_view>(*s.bgSemantic) : std::nullopt, ap);
    if (s.gradient) {
        if (auto g = linearGradient(*s.gradient)) {
            QString stops;
            for (size_t i = 0; i < g->colors.size(); ++i)
                stops += QString(",stop:%1 %2").arg(double(i) / double(g->colors.size() - 1)).arg(css(g->colors[i]));
            sheet += QString("background:qlineargradient(x1:%1,y1:%2,x2:%3,y2:%4%5);")
                         .arg(g->start.x)
                         .arg(g->start.y)
                         .arg(g->end.x)
                         .arg(g->end.y)
                         .arg(stops);
            bg.reset();
        }
    }
    if (bg)
        sheet += "background:" + css(*bg) + ";";
    const bool pill = s.rounded && s.rounded->isPill;
    if (s.rounded && !pill)
        sheet += QString("border-radius:%1px;").arg(int(s.rounded->px));
    // Padding lies inside the frame, around the view's own. A frame without a layout (a label)
    // sets its own contents margins whenever it is polished, so it takes its padding from the
    // style sheet; any other widget from its layout's margins or its contents margins.
    QMargins in = styleInsets(s);
    const QMargins own = w->property("tovraOwnPadding").value<QMargins>();
    const bool sheetPadding = !w->layout() && qobject_cast<QFrame *>(w);
    if (sheetPadding && !(in + own).isNull()) {
        QMargins all = in + own;
        sheet += QString("padding:%1px %2px %3px %4px;")
                     .arg(all.top())
                     .arg(all.right())
                     .arg(all.bottom())
                     .arg(all.left());
    }
    setOwnSheet(w, sheet, pill);
    PillRadius::follow(w, pill ? std::optional<QString>(sheet) : std::nullopt);

    if (auto *label = qobject_cast<QLabel *>(w)) {
        Qt::Alignment a = Qt::AlignLeft | Qt::AlignVCenter;
        if (s.textAlign == "center")
            a = Qt::AlignHCenter | Qt::AlignVCenter;
        else if (s.textAlign == "right")
            a = Qt::AlignRight | Qt::AlignVCenter;
        label->setAlignment(a);
        label->setWordWrap(!s.truncate);
        // A label whose style sheet holds a padding counts it as a frame, and would indent its
        // text by half an "x" more on each side.
        label->setIndent(sheetPadding && !(in + own).isNull() ? 0 : -1);
    }

    w->setProperty("tovraClassPadding", QVariant::fromValue(in));
    if (!sheetPadding)
        setPadding(w, in + own);

    // Frame: fixed lengths, then the bounds.
    int minW = 0, maxW = QWIDGETSIZE_MAX, minH = 0, maxH = QWIDGETSIZE_MAX;
    if (auto v = length(s.w))
        minW = maxW = *v;
    if (auto v = length(s.h))
        minH = maxH = *v;
    if (auto v = length(s.minW))
        minW = *v;
    if (auto v = length(s.maxW))
        maxW = *v;
    if (auto v = length(s.minH))
        minH = *v;
    if (auto v = length(s.maxH))
        maxH = *v;
    w->setMinimumSize(minW, minH);
    w->setMaximumSize(std::max(minW, maxW), std::max(minH, maxH));

    // The shadow follows the clipped shape; opacity acts on it all. Both live in the one
    // effect a widget may carry, which goes away when neither is asked for.
    std::optional<ShadowMetrics> shadow = s.shadow && s.shadow->radius > 0 ? s.shadow : std::nullopt;
    qreal opacity = s.opacity ? std::max(0.0, double(*s.opacity) / 100.0) : 1.0;
    if (shadow || opacity < 1) {
        StyleEffect *eff = StyleEffect::of(w);
        eff->setShadow(shadow);
        eff->setOpacity(opacity);
    } else if (qobject_cast<StyleEffect *>(w->graphicsEffect())) {
        w->setGraphicsEffect(nullptr);
    }

    // Hidden keeps its place in the layout.
    QSizePolicy sp = w->sizePolicy();
    sp.setRetainSizeWhenHidden(true);
    w->setSizePolicy(sp);
    // Explicitly: a layout shows the widgets it is given unless they were hidden on purpose,
    // and leaves a new widget that is not hidden to show with its parent.
    bool explicitHide = w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->isHidden();
    if (s.hidden && !explicitHide)
        w->setVisible(false);
    else if (!s.hidden && explicitHide)
        w->setVisible(true);
}

} // namespace tovra::native
