#include "Tovra/StoreView/store_card_qt.h"

#include "Tovra/SettingsView/host_label_qt.h"
#include "Tovra/StoreView/remote_image_qt.h"
#include "Tovra/StoreView/store_widgets_qt.h"
#include "TovraNativeRuntime/resources/icons/icons.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tovra::store {

namespace {

QPushButton *button(const QString &text, bool prominent, const QString &name, const std::function<void()> &action,
                    QWidget *parent) {
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    if (prominent)
        host::makeProminent(b);
    QObject::connect(b, &QPushButton::clicked, b, [action] {
        if (action)
            action();
    });
    return b;
}

QWidget *progressRow(const QString &text, FontRole role, QWidget *parent) {
    auto *w = new QWidget(parent);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(spinner(w, 14), 0, Qt::AlignVCenter);
    row->addWidget(textLabel(text, role, Tone::secondary, w), 0, Qt::AlignVCenter);
    return w;
}

} // namespace

QWidget *actionControlWidget(ActionStyle style, EntryFlags flags, const std::string &latest,
                             const EntryActions &actions, const QString &prefix, QWidget *parent) {
    ActionControl control = style == ActionStyle::viewer ? viewerActionControl(flags) : actionControl(flags);
    FontRole progressFont = style == ActionStyle::card ? FontRole::caption : FontRole::callout;
    QString version = QString::fromStdString(latest);
    switch (control) {
    case ActionControl::uninstalling: return progressRow(storeText("Uninstalling…"), progressFont, parent);
    case ActionControl::installing:
        if (style == ActionStyle::viewer)
            return spinner(parent, 16);
        return progressRow(storeText("Installing…"), progressFont, parent);
    default: break;
    }
    auto *w = new QWidget(parent);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(style == ActionStyle::detail ? 10 : 6);
    if (control == ActionControl::install) {
        row->addWidget(button(storeText("Install"), true, prefix + ".install", actions.install, w));
        return w;
    }
    if (control == ActionControl::updateAndOpen) {
        auto *update = button(storeText("Update"), true, prefix + ".update", actions.update, w);
        update->setToolTip(storeText("Update to v%@", version));
        row->addWidget(update);
    }
    row->addWidget(button(storeText("Open"), control == ActionControl::open, prefix + ".open", actions.open, w));
    if (style == ActionStyle::detail) {
        auto *uninstall = button(storeText("Uninstall…"), false, prefix + ".uninstall", actions.uninstall, w);
        QPalette pal = uninstall->palette();
        pal.setColor(QPalette::ButtonText, QColor(0xd7, 0x3a, 0x3a));
        uninstall->setPalette(pal);
        row->addWidget(uninstall);
    } else if (style == ActionStyle::card) {
        auto *more = new QToolButton(w);
        more->setObjectName(prefix + ".more");
        more->setAutoRaise(true);
        more->setIcon(icons::iconFor(QStringLiteral("ellipsis"), toneColour(w, Tone::secondary)));
        more->setToolTip(storeText("More actions"));
        more->setPopupMode(QToolButton::InstantPopup);
        more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
        auto *menu = new QMenu(more);
        QAction *uninstall = menu->addAction(storeText("Uninstall…"));
        uninstall->setObjectName(prefix + ".uninstall");
        QObject::connect(uninstall, &QAction::triggered, menu, [fn = actions.uninstall] {
            if (fn)
                fn();
        });
        more->setMenu(menu);
        row->addWidget(more);
    }
    return w;
}

StoreCard::StoreCard(const StoreApp &app, EntryFlags flags, EntryActions actions, std::function<void()> onDetail,
                     QWidget *parent)
    : QWidget(parent), id_(app.id), latest_(app.latest), flags_(flags), actions_(std::move(actions)),
      onDetail_(std::move(onDetail)) {
    setObjectName(QString::fromStdString("store.card." + app.id));
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(16, 12, 16, 12);
    row_->setSpacing(14);

    auto *icon = new RemoteImage(app.icon ? std::optional<QString>(QString::fromStdString(*app.icon)) : std::nullopt,
                                 iconTile(12, 22), this);
    icon->setFixedSize(56, 56);
    icon->setCornerRadius(12);
    row_->addWidget(icon, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout();
    column->setSpacing(4);
    auto *title = new QHBoxLayout();
    title->setSpacing(8);
    title->addWidget(textLabel(QString::fromStdString(app.displayName()), FontRole::headline, Tone::primary, this));
    if (app.category)
        title->addWidget(chip(QString::fromStdString(*app.category), FontRole::caption2, 0.15, 6, 2, {}, this));
    title->addWidget(textLabel(storeText("v%@", QString::fromStdString(app.latest)), FontRole::caption, Tone::tertiary, this));
    title->addStretch(1);
    column->addLayout(title);
    if (auto description = app.displayDescription()) {
        auto *d = textLabel(QString::fromStdString(*description), FontRole::callout, Tone::secondary, this);
        d->setWordWrap(true);
        d->setMaximumHeight(QFontMetrics(d->font()).lineSpacing() * 2 + 2); // two lines at most
        d->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(d);
    }
    if (auto meta = cardMetaLine(app)) {
        auto *m = textLabel(QString::fromStdString(*meta), FontRole::caption, Tone::tertiary, this);
        m->setMinimumWidth(1);
        m->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // one line, cut when longer
        column->addWidget(m);
    }
    column->addStretch(1);
    row_->addLayout(column, 1);
    buildAction();
}

void StoreCard::buildAction() {
    if (action_) {
        row_->removeWidget(action_);
        action_->deleteLater();
        action_->hide();
    }
    action_ = actionControlWidget(ActionStyle::card, flags_, latest_, actions_,
                                  QString::fromStdString("store.card." + id_), this);
    row_->addWidget(action_, 0, Qt::AlignTop);
}

void StoreCard::setFlags(EntryFlags flags) {
    if (flags.isInstalled == flags_.isInstalled && flags.updateAvailable == flags_.updateAvailable &&
        flags.isInstalling == flags_.isInstalling && flags.isUninstalling == flags_.isUninstalling)
        return;
    flags_ = flags;
    buildAction();
}

void StoreCard::mouseReleaseEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onDetail_)
        onDetail_();
    QWidget::mouseReleaseEvent(e);
}

} // namespace tovra::store
