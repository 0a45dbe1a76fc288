#include "TovraNativeRuntime/widgets/overlays.h"

#include "TovraNativeRuntime/core/theme.h"
#include "TovraNativeRuntime/core/toast_store.h"
#include "TovraNativeRuntime/widgets/style_modifiers.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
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

std::string textAt(const Object &o, std::string_view name, std::string_view dflt) {
    const Value *v = o.find(name);
    return v && v->isString() ? v->asString() : std::string(dflt);
}

} // namespace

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
    auto *col = new QVBoxLayout(card_);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    title_ = new QLabel(card_);
    desc_ = new QLabel(card_);
    for (QLabel *l : {title_, desc_}) {
        l->setAlignment(Qt::AlignHCenter);
        l->setWordWrap(true);
        texts->addWidget(l);
    }
    QFont tf = title_->font();
    tf.setPixelSize(17);
    tf.setWeight(QFont::DemiBold);
    title_->setFont(tf);
    QFont df = desc_->font();
    df.setPixelSize(15);
    desc_->setFont(df);
    col->addLayout(texts);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    cancel_ = new QPushButton(card_);
    ok_ = new QPushButton(card_);
    row->addWidget(cancel_, 1);
    row->addWidget(ok_, 1);
    col->addLayout(row);
    connect(cancel_, &QPushButton::clicked, this, [this] { send("app.confirm.dismiss"); });
    connect(ok_, &QPushButton::clicked, this, [this] { send("app.confirm.accept"); });
    for (QWidget *w : {backdrop_, card_})
        w->setProperty("tovraType", "confirm");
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

void ConfirmOverlay::refresh(const NodePtr &confirmNode) {
    Object st;
    const Value *ui = scope_->state().find("_ui");
    if (ui && ui->isObject())
        if (const Value *c = ui->find("_confirm"); c && c->isObject())
            st = c->asObject();
    const Value *shown = st.find("show");
    if (!shown || !shown->isBool() || !shown->asBool()) {
        hide();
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

    std::string color = textAt(st, "color", "primary");
    auto fill = TvTheme::token(color == "danger" ? "danger" : color == "success" ? "success"
                                                   : color == "warning"           ? "warning"
                                                                                  : "accent");
    card_->setStyleSheet(QString("#confirm\\:card { background: %1; border: 1px solid %2; border-radius: 16px; }")
                             .arg(css(TvTheme::token("surface")), css(TvTheme::token("border"), 0.5)));
    cancel_->setStyleSheet(QString("QPushButton { background: %1; color: %2; border-radius: 10px; padding: 9px; }")
                               .arg(css(TvTheme::token("surface-2")), css(TvTheme::token("fg"))));
    ok_->setStyleSheet(
        QString("QPushButton { background: %1; color: white; border-radius: 10px; padding: 9px; }").arg(css(fill)));

    setGeometry(parentWidget()->rect());
    backdrop_->setGeometry(rect());
    int w = std::min(320, std::max(0, width() - 64));
    card_->setFixedWidth(w);
    card_->adjustSize();
    card_->move((width() - card_->width()) / 2, (height() - card_->height()) / 2);
    show();
    raise();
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

ToastOverlay::ToastOverlay(std::string appId, QWidget *parent) : QWidget(parent), appId_(std::move(appId)) {
    installToastTimer();
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    sink_ = ToastStore::shared().changed.subscribe([this] { refresh(); });
    refresh();
}

void ToastOverlay::resizeEvent(QResizeEvent *e) {
    QWidget::resizeEvent(e);
    place();
}

bool ToastOverlay::eventFilter(QObject *o, QEvent *e) {
    if (e->type() == QEvent::MouseButtonRelease) {
        int64_t id = o->property("toastId").toLongLong();
        // Removal announces a change that deletes this banner: do it after the event.
        QTimer::singleShot(0, this, [id] { ToastStore::shared().remove(id); });
        return true;
    }
    return QWidget::eventFilter(o, e);
}

void ToastOverlay::refresh() {
    std::map<int64_t, const ToastEntry *> mine;
    for (const auto &e : ToastStore::shared().toasts())
        if (e.appId == appId_)
            mine[e.id] = &e;
    for (auto it = banners_.begin(); it != banners_.end();) {
        if (!mine.contains(it->first)) {
            delete it->second;
            it = banners_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto &[id, e] : mine) {
        // A toast at no known position is not drawn, though it keeps its place in the store.
        bool known = std::find(ToastStore::kPositions.begin(), ToastStore::kPositions.end(), e->position) !=
                     ToastStore::kPositions.end();
        if (banners_.contains(id) || !known)
            continue;
        auto *b = new QLabel(this);
        b->setObjectName(QString("toast:%1").arg(id));
        b->setProperty("tovraType", "toast");
        b->setProperty("toastId", qlonglong(id));
        QString text = QString::fromStdString(e->title);
        if (!e->desc.empty())
            text += (text.isEmpty() ? "" : "\n") + QString::fromStdString(e->desc);
        b->setText(text);
        const std::string &c = e->color;
        auto tint = c == "success"                  ? systemColorByName("systemGreen")
                    : c == "warning"                ? systemColorByName("systemOrange")
                    : c == "danger" || c == "error" ? systemColorByName("systemRed")
                    : c == "primary"                ? TvTheme::token("accent")
                                                    : TvTheme::token("fg-muted");
        b->setStyleSheet(QString("QLabel { background: %1; border: 1px solid %2; border-radius: 18px;"
                                 " padding: 10px 14px; color: %3; }")
                             .arg(css(TvTheme::token("surface")), css(tint, 0.25), css(TvTheme::token("fg"))));
        b->installEventFilter(this);
        b->adjustSize();
        b->show();
        banners_[id] = b;
    }
    place();
    raise();
}

void ToastOverlay::place() {
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    for (std::string_view pos : ToastStore::kPositions) {
        auto group = ToastStore::shared().group(appId_, pos);
        bool top = pos.starts_with("top");
        // Top groups stack down from the top edge; bottom ones up from the bottom edge, the
        // newest nearest to it.
        int y = top ? 12 : height() - 12;
        auto order = group;
        if (!top)
            std::reverse(order.begin(), order.end());
        for (const auto &e : order) {
            QWidget *b = banners_.count(e.id) ? banners_[e.id] : nullptr;
            if (!b)
                continue;
            int x = pos.ends_with("start") ? 12 : pos.ends_with("end") ? width() - 12 - b->width()
                                                                       : (width() - b->width()) / 2;
            if (top) {
                b->move(x, y);
                y += b->height() + 8;
            } else {
                y -= b->height();
                b->move(x, y);
                y -= 8;
            }
        }
    }
    // Only the banners take clicks; everywhere else they reach the content below.
    QRegion region;
    for (const auto &[id, b] : banners_)
        region += b->geometry();
    setAttribute(Qt::WA_TransparentForMouseEvents, banners_.empty());
    if (region.isEmpty())
        clearMask();
    else
        setMask(region);
}

} // namespace tovra::native
