#include "TovraNativeRuntime/widgets/overlays.h"

#include "TovraNativeRuntime/components/display/display_rules.h"
#include "TovraNativeRuntime/core/theme.h"
#include "TovraNativeRuntime/core/toast_store.h"
#include "TovraNativeRuntime/widgets/style_effect.h"
#include "TovraNativeRuntime/widgets/style_modifiers.h"
#include "TovraNativeRuntime/widgets/symbol_icon.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tovra::native {

namespace {

QString css(const std::optional<DynamicColor> &c, double alpha = 1) {
    Rgba v = c ? c->resolve(currentAppearance()) : Rgba{0.5, 0.5, 0.5, 1};
    return QString("rgba(%1,%2,%3,%4)")
        .arg(int(v.r * 255 + 0.5))
        .arg(int(v.g * 255 + 0.5))
        .arg(int(v.b * 255 + 0.5))
        .arg(int(v.a * alpha * 255 + 0.5));
}

// The transitions' lengths and their ease-out curve.
constexpr int kToastMs = 220;
constexpr int kConfirmMs = 150;
constexpr QEasingCurve::Type kEaseOut = QEasingCurve::OutCubic;
bool animationsOn = true;

// Runs step(t) for t from 0 to 1 over ms on an ease-out curve, then done; with animations
// off, step(1) and done at once. The animation belongs to owner and replaces its last one.
// Ends the owner's running transition where it stands, without its end.
void stopTransition(QObject *owner) {
    auto *last = owner->findChild<QVariantAnimation *>("tovra-transition", Qt::FindDirectChildrenOnly);
    if (last) {
        last->setObjectName({});
        last->disconnect(owner);
        last->stop();
        last->deleteLater();
    }
}

void animate(QObject *owner, int ms, std::function<void(double)> step, std::function<void()> done = {}) {
    stopTransition(owner);
    if (!animationsOn) {
        step(1);
        if (done)
            done();
        return;
    }
    auto *a = new QVariantAnimation(owner);
    a->setObjectName("tovra-transition");
    a->setStartValue(0.0);
    a->setEndValue(1.0);
    a->setDuration(ms);
    a->setEasingCurve(kEaseOut);
    QObject::connect(a, &QVariantAnimation::valueChanged, owner, [step](const QVariant &v) { step(v.toDouble()); });
    QObject::connect(a, &QVariantAnimation::finished, owner, [a, done] {
        a->deleteLater();
        if (done)
            done();
    });
    step(0);
    a->start();
}

QColor qcolor(const std::optional<DynamicColor> &c) {
    Rgba v = c ? c->resolve(currentAppearance()) : Rgba{0.5, 0.5, 0.5, 1};
    return QColor::fromRgbF(float(v.r), float(v.g), float(v.b), float(v.a));
}

std::string textAt(const Object &o, std::string_view name, std::string_view dflt) {
    const Value *v = o.find(name);
    return v && v->isString() ? v->asString() : std::string(dflt);
}

} // namespace

void setOverlayAnimations(bool on) { animationsOn = on; }
bool overlayAnimations() { return animationsOn; }

// ---- confirm ----

ConfirmOverlay::ConfirmOverlay(std::shared_ptr<ScopeRegistry> scope, ActionDispatcher *dispatcher, QWidget *parent)
    : QWidget(parent), scope_(std::move(scope)), dispatcher_(dispatcher) {
    backdrop_ = new QWidget(this);
    backdrop_->setObjectName("confirm:backdrop");
    backdrop_->setAttribute(Qt::WA_StyledBackground, true);
    backdrop_->setStyleSheet("background: rgba(0,0,0,82);");
    backdrop_->installEventFilter(this);
    card_ = new QWidget(this);
    card_->setObjectName("confirm:card");
    card_->setAttribute(Qt::WA_StyledBackground, true);
    card_->setMaximumWidth(320);
    StyleEffect::of(card_)->setShadow(ShadowMetrics{24, 8, 0.25});
    auto *col = new QVBoxLayout(card_);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    title_ = new QLabel(card_);
    desc_ = new QLabel(card_);
    for (QLabel *l : {title_, desc_}) {
        // The tovra's texts, shown as written: a label that guessed rich text would load what
        // an <img> names.
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignHCenter);
        l->setWordWrap(true);
        texts->addWidget(l);
    }
    title_->setFont(textStyleFont(title_->font(), "headline"));
    desc_->setFont(textStyleFont(desc_->font(), "subheadline"));
    col->addLayout(texts);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    cancel_ = new QPushButton(card_);
    ok_ = new QPushButton(card_);
    for (QPushButton *b : {cancel_, ok_}) {
        b->setFont(textStyleFont(b->font(), "callout", QFont::DemiBold));
        row->addWidget(b, 1);
    }
    col->addLayout(row);
    connect(cancel_, &QPushButton::clicked, this, [this] { send("app.confirm.dismiss"); });
    connect(ok_, &QPushButton::clicked, this, [this] { send("app.confirm.accept"); });
    for (QWidget *w : {backdrop_, card_})
        w->setProperty("tovraType", "confirm");
    // The card is what the census lists of the dialog while it shows, as the web page does.
    card_->setProperty("tovraCensusKey", "confirm");
    card_->setProperty("tovraCensusType", "Confirm");
    hide();
}

void ConfirmOverlay::send(const char *action) {
    Object a;
    a.append("action", Value(action));
    EvalCtx ctx;
    ctx.state = Value(scope_->stateTree());
    if (dispatcher_)
        dispatcher_->dispatch(Value(List{Value(std::move(a))}), ctx);
}

bool ConfirmOverlay::eventFilter(QObject *o, QEvent *e) {
    if (o == backdrop_ && e->type() == QEvent::MouseButtonRelease) {
        send("app.confirm.dismiss");
        return true;
    }
    return QWidget::eventFilter(o, e);
}

void ConfirmOverlay::fade(bool in) {
    // The effect lives only while the dialog fades: an effect that draws its widget as it
    // is would stand over the card's own, and Qt draws such nested effects badly.
    auto *effect = qobject_cast<StyleEffect *>(graphicsEffect());
    double from = effect ? effect->opacity() : in ? 0 : 1, to = in ? 1 : 0;
    animate(
        this, kConfirmMs,
        [this, from, to](double t) {
            if (t < 1)
                StyleEffect::of(this)->setOpacity(from + (to - from) * t);
        },
        [this, in] {
            setGraphicsEffect(nullptr);
            if (!in)
                hide();
        });
}

void ConfirmOverlay::refresh(const NodePtr &confirmNode) {
    Object st;
    const Value *ui = scope_->state().find("_ui");
    if (ui && ui->isObject())
        if (const Value *c = ui->find("_confirm"); c && c->isObject())
            st = c->asObject();
    const Value *shown = st.find("show");
    if (!shown || !shown->isBool() || !shown->asBool()) {
        if (shown_) {
            shown_ = false;
            fade(false);
        }
        return;
    }
    std::string title = textAt(st, "title", ""), desc = textAt(st, "description", "");
    title_->setText(QString::fromStdString(title));
    title_->setVisible(!title.empty());
    desc_->setText(QString::fromStdString(desc));
    desc_->setVisible(!desc.empty());
    cancel_->setText(QString::fromStdString(textAt(st, "cancelLabel", "Cancel")));
    ok_->setText(QString::fromStdString(textAt(st, "confirmLabel", "Confirm")));

    // The buttons are named by the template's nodes, so automation finds them by path.
    auto pathOf = [&](const char *id) {
        NodePtr n = confirmNode ? findNode(confirmNode, [id](const Node &x) { return x.id && *x.id == id; }) : nullptr;
        return QString::fromStdString(n && n->axPath() ? *n->axPath() : "");
    };
    cancel_->setObjectName(pathOf("__confirm_cancel"));
    ok_->setObjectName(pathOf("__confirm_ok"));
    cancel_->setProperty("tovraType", "confirm");
    ok_->setProperty("tovraType", "confirm");

    std::optional<DynamicColor> fill = confirmTint(textAt(st, "color", "primary"));
    card_->setStyleSheet(QString("#confirm\\:card { background: %1; border: 1px solid %2; border-radius: 16px; }")
                             .arg(css(TvTheme::token("surface")), css(TvTheme::token("border"), 0.5)));
    title_->setStyleSheet(QString("QLabel { color: %1; }").arg(css(TvTheme::token("fg"))));
    desc_->setStyleSheet(QString("QLabel { color: %1; }").arg(css(TvTheme::token("fg-muted"))));
    cancel_->setStyleSheet(QString("QPushButton { background: %1; color: %2; border-radius: 10px; padding: 9px; }")
                               .arg(css(TvTheme::token("surface-2")), css(TvTheme::token("fg"))));
    ok_->setStyleSheet(
        QString("QPushButton { background: %1; color: white; border-radius: 10px; padding: 9px; }").arg(css(fill)));

    setGeometry(parentWidget()->rect());
    backdrop_->setGeometry(rect());
    int w = std::min(320, std::max(0, width() - 64));
    card_->setFixedWidth(w);
    // Wrapped texts need the height for this width, which a size hint does not know.
    QLayout *l = card_->layout();
    l->activate();
    card_->resize(w, l->hasHeightForWidth() ? l->totalHeightForWidth(w) : card_->sizeHint().height());
    card_->move((width() - card_->width()) / 2, (height() - card_->height()) / 2);
    raise();
    if (!shown_) {
        shown_ = true;
        show();
        fade(true);
    }
}

// ---- toasts ----

void installToastTimer() {
    static bool done = false;
    if (done)
        return;
    done = true;
    ToastStore::shared().setScheduler([](double ms, std::function<void()> fire) {
        QTimer::singleShot(int(std::min(ms, 2.0e9)), QCoreApplication::instance(), std::move(fire));
    });
}

// One toast: its symbol, then its title over its description, in a capsule with a shadow.
class ToastBanner : public QWidget {
public:
    ToastBanner(const ToastEntry &e, QWidget *host) : QWidget(host), id(e.id), top(e.position.starts_with("top")) {
        setObjectName(QString("toast:%1").arg(e.id));
        setProperty("tovraType", "toast");
        setProperty("toastId", qlonglong(e.id));
        setAttribute(Qt::WA_StyledBackground, true);
        effect = StyleEffect::of(this);
        effect->setShadow(ShadowMetrics{10, 3, 0.18});

        const std::string &c = e.color;
        std::optional<DynamicColor> tint = c == "success"                  ? systemColorByName("systemGreen")
                                           : c == "warning"                ? systemColorByName("systemOrange")
                                           : c == "danger" || c == "error" ? systemColorByName("systemRed")
                                           : c == "primary"                ? TvTheme::token("accent")
                                                                           : systemColorByName("secondaryLabelColor");
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(9);
        row->setSizeConstraint(QLayout::SetFixedSize);
        auto *icon = new QLabel(this);
        icon->setObjectName("toast-icon");
        icon->setPixmap(symbolPixmap(toastSymbol(e.icon, e.color), 17, qcolor(tint), devicePixelRatioF()));
        row->addWidget(icon, 0, Qt::AlignVCenter);
        auto *col = new QVBoxLayout;
        col->setSpacing(1);
        auto line = [&](const std::string &text, const char *style, std::optional<QFont::Weight> weight,
                        const char *token) {
            if (text.empty())
                return;
            auto *l = new QLabel(this);
            l->setTextFormat(Qt::PlainText);
            l->setText(QString::fromStdString(text));
            l->setFont(textStyleFont(l->font(), style, weight));
            l->setStyleSheet(QString("QLabel { color: %1; background: transparent; }").arg(css(TvTheme::token(token))));
            col->addWidget(l);
        };
        line(e.title, "callout", QFont::DemiBold, "fg");
        line(e.desc, "caption1", std::nullopt, "fg-muted");
        row->addLayout(col);
        for (QLabel *l : findChildren<QLabel *>())
            l->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        QString text = QString::fromStdString(e.title);
        if (!e.desc.empty())
            text += (text.isEmpty() ? "" : "\n") + QString::fromStdString(e.desc);
        setProperty("tovraText", text);
        adjustSize();
        // A capsule: the radius is half the height.
        setStyleSheet(QString("#toast\\:%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
                          .arg(e.id)
                          .arg(css(TvTheme::token("surface")), css(tint, 0.25))
                          .arg(height() / 2));
    }

    // Moves to target, fading to opacity; animated it starts from `from` (else where it is).
    void glide(QPoint target, double opacity, std::optional<QPoint> from, std::function<void()> done = {}) {
        QPoint start = from.value_or(pos());
        double startOpacity = from ? 1 - opacity : effect->opacity();
        // Before the transition: its end may delete the banner.
        goal = target;
        animate(
            this, kToastMs,
            [this, start, target, startOpacity, opacity](double t) {
                move(start + (target - start) * t);
                effect->setOpacity(startOpacity + (opacity - startOpacity) * t);
            },
            std::move(done));
    }

    int64_t id;
    bool top;
    bool placed = false;
    QPoint goal;
    StyleEffect *effect;
};

ToastOverlay::ToastOverlay(std::string appId, QWidget *host) : QObject(host), appId_(std::move(appId)), host_(host) {
    installToastTimer();
    sink_ = ToastStore::shared().changed.subscribe([this] { refresh(); });
    refresh();
}

ToastOverlay::~ToastOverlay() {
    sink_.reset();
    for (auto &[id, b] : banners_)
        delete b.data();
}

bool ToastOverlay::eventFilter(QObject *o, QEvent *e) {
    if (e->type() == QEvent::MouseButtonRelease) {
        int64_t id = o->property("toastId").toLongLong();
        // Removal announces a change that deletes this banner: do it after the event.
        QTimer::singleShot(0, this, [id] { ToastStore::shared().remove(id); });
        return true;
    }
    return QObject::eventFilter(o, e);
}

void ToastOverlay::refresh() {
    std::map<int64_t, const ToastEntry *> mine;
    for (const auto &e : ToastStore::shared().toasts())
        if (e.appId == appId_)
            mine[e.id] = &e;
    bool changed = false;
    for (auto it = banners_.begin(); it != banners_.end();) {
        if (mine.contains(it->first)) {
            ++it;
            continue;
        }
        changed = true;
        // A leaving banner is no toast any more: it takes no click and is nobody's key.
        QPointer<ToastBanner> b = it->second;
        it = banners_.erase(it);
        if (!b)
            continue;
        b->setProperty("tovraType", QVariant());
        b->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        QPoint edge(b->pos().x(), b->top ? -b->height() : host_->height());
        // Later: the end of the banner's own transition calls this.
        b->glide(edge, 0, std::nullopt, [b] {
            if (b)
                b->deleteLater();
        });
    }
    for (const auto &[id, e] : mine) {
        // A toast at no known position is not drawn, though it keeps its place in the store.
        bool known = std::find(ToastStore::kPositions.begin(), ToastStore::kPositions.end(), e->position) !=
                     ToastStore::kPositions.end();
        if (banners_.contains(id) || !known)
            continue;
        auto *b = new ToastBanner(*e, host_);
        b->installEventFilter(this);
        banners_[id] = b;
        changed = true;
    }
    if (changed)
        layout(true);
}

void ToastOverlay::place() { layout(false); }

void ToastOverlay::raise() {
    for (auto &[id, b] : banners_)
        if (b)
            b->raise();
}

void ToastOverlay::layout(bool animated) {
    const int w = host_->width(), h = host_->height();
    for (std::string_view pos : ToastStore::kPositions) {
        bool top = pos.starts_with("top");
        // Top groups stack down from the top edge; bottom ones up from the bottom edge, the
        // newest nearest to it.
        int y = top ? 12 : h - 12;
        auto order = ToastStore::shared().group(appId_, pos);
        if (!top)
            std::reverse(order.begin(), order.end());
        for (const auto &e : order) {
            auto it = banners_.find(e.id);
            ToastBanner *b = it == banners_.end() ? nullptr : it->second.data();
            if (!b)
                continue;
            int x = pos.ends_with("start") ? 12 : pos.ends_with("end") ? w - 12 - b->width() : (w - b->width()) / 2;
            if (!top)
                y -= b->height();
            QPoint target(x, y);
            y = top ? y + b->height() + 8 : y - 8;
            if (!b->placed) {
                // A new banner comes in from its edge.
                b->placed = true;
                b->show();
                b->glide(target, 1, animated ? std::optional(QPoint(x, top ? -b->height() : h)) : std::nullopt);
            } else if (b->goal != target) {
                if (animated) {
                    b->glide(target, 1, std::nullopt);
                } else {
                    // A resize puts it in its place at once.
                    stopTransition(b);
                    b->move(target);
                    b->effect->setOpacity(1);
                    b->goal = target;
                }
            }
        }
    }
    raise();
}

} // namespace tovra::native
