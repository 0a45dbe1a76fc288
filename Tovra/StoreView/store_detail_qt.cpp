#include "Tovra/StoreView/store_detail_qt.h"

#include "Tovra/StoreView/remote_image_qt.h"
#include "Tovra/StoreView/store_widgets_qt.h"
#include "TovraNativeRuntime/resources/icons/icons.h"

#include <QFontDatabase>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace tovra::store {

namespace {

QString q(const std::string &s) { return QString::fromStdString(s); }

// A label that is a link only for web addresses; the click goes to the window's opener.
QLabel *linkLabel(const QString &text, const std::string &url, FontRole role,
                  const std::function<void(const QUrl &)> &openUrl, QWidget *parent) {
    auto *l = textLabel(text, role, Tone::link, parent);
    l->setCursor(Qt::PointingHandCursor);
    QUrl target(q(url), QUrl::StrictMode);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    l->setToolTip(target.toString());
    struct Opener : QObject {
        QUrl url;
        std::function<void(const QUrl &)> open;
        bool eventFilter(QObject *, QEvent *e) override {
            if (e->type() == QEvent::MouseButtonRelease && open)
                open(url);
            return false;
        }
    };
    auto *opener = new Opener;
    opener->url = target;
    opener->open = openUrl;
    opener->setParent(l);
    l->installEventFilter(opener);
    return l;
}

// A thumbnail: the picture framed 352 by 220 with the "photo" tile behind it, and the caption.
QWidget *screenshotCell(const Screenshot &shot, const QString &name, std::function<void()> onClick, QWidget *parent) {
    struct Cell : QWidget {
        std::function<void()> click;
        using QWidget::QWidget;
        void mouseReleaseEvent(QMouseEvent *e) override {
            if (e->button() == Qt::LeftButton && click)
                click();
        }
    };
    auto *cell = new Cell(parent);
    cell->click = std::move(onClick);
    cell->setObjectName(name);
    cell->setCursor(Qt::PointingHandCursor);
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *image = new RemoteImage(q(shot.url), pictureTile("photo", 28, false), cell);
    image->setFixedSize(352, 220);
    image->setCornerRadius(12);
    column->addWidget(image);
    if (shot.caption && !shot.caption->empty()) {
        auto *c = textLabel(q(*shot.caption), FontRole::caption, Tone::secondary, cell);
        c->setFixedWidth(352);
        c->setText(QFontMetrics(c->font()).elidedText(q(*shot.caption), Qt::ElideRight, 352));
        column->addWidget(c);
    }
    return cell;
}

} // namespace

StoreDetail::StoreDetail(const StoreApp &app, EntryFlags flags, EntryActions actions, bool dark,
                         std::string_view language, std::function<void(const ShotViewerContext &)> onShot,
                         std::function<void(const QUrl &)> openUrl, QWidget *parent)
    : QWidget(parent), app_(app), flags_(flags), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("store.detail"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *page = new QWidget(scroll);
    scroll->setWidget(page);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);

    // Header.
    auto *header = new QHBoxLayout();
    header->setSpacing(20);
    auto *icon = new RemoteImage(app.icon ? std::optional<QString>(q(*app.icon)) : std::nullopt, iconTile(24, 44), page);
    icon->setFixedSize(112, 112);
    icon->setCornerRadius(24);
    auto *shadow = new QGraphicsDropShadowEffect(icon);
    shadow->setColor(QColor(0, 0, 0, 20));
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    icon->setGraphicsEffect(shadow);
    header->addWidget(icon, 0, Qt::AlignTop);
    auto *info = new QVBoxLayout();
    info->setSpacing(6);
    info->addWidget(textLabel(title(), FontRole::largeTitle, Tone::primary, page));
    if (app.author) {
        QString by = q(byAuthor(*app.author));
        if (auto link = authorLink(*app.author))
            info->addWidget(linkLabel(by, *link, FontRole::callout, openUrl, page));
        else
            info->addWidget(textLabel(by, FontRole::callout, Tone::secondary, page));
    }
    auto *chips = new QHBoxLayout();
    chips->setSpacing(8);
    if (app.category)
        chips->addWidget(chip(q(capitalizedWords(*app.category)), FontRole::caption, 0.12, 8, 3,
                              CategoryFilter::category(*app.category).systemImage(), page));
    if (app.license)
        chips->addWidget(textLabel(q(*app.license), FontRole::caption2, Tone::tertiary, page));
    chips->addStretch(1);
    info->addLayout(chips);
    info->addSpacing(8);
    actionRow_ = new QHBoxLayout();
    actionRow_->setSpacing(10);
    actionRow_->addStretch(1);
    info->addLayout(actionRow_);
    info->addStretch(1);
    header->addLayout(info, 1);
    column->addLayout(header);
    buildAction();

    // Screenshots, when this host has any.
    auto shots = app.storeScreenshots(dark, language);
    if (!shots.empty()) {
        auto *strip = new QVBoxLayout();
        strip->setSpacing(8);
        strip->addWidget(textLabel(storeText("Screenshots"), FontRole::headline, Tone::primary, page));
        auto *row = new QScrollArea(page);
        row->setFrameShape(QFrame::NoFrame);
        row->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        row->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        row->setWidgetResizable(true);
        auto *cells = new QWidget(row);
        auto *cellRow = new QHBoxLayout(cells);
        cellRow->setContentsMargins(0, 0, 0, 0);
        cellRow->setSpacing(12);
        for (size_t i = 0; i < shots.size(); ++i) {
            ShotViewerContext context{shots, i, app.id};
            cellRow->addWidget(screenshotCell(shots[i], QStringLiteral("detail.shot.%1").arg(i),
                                              [onShot, context] { onShot(context); }, cells));
        }
        cellRow->addStretch(1);
        row->setWidget(cells);
        row->setFixedHeight(cells->sizeHint().height() + 4);
        strip->addWidget(row);
        column->addLayout(strip);
    }

    if (auto description = app.displayDescription()) {
        auto *d = textLabel(q(*description), FontRole::body, Tone::primary, page);
        d->setWordWrap(true);
        column->addWidget(d);
    }
    auto *divider = new QFrame(page);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);

    auto *grid = new QGridLayout();
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    grid->setColumnMinimumWidth(0, 100);
    int r = 0;
    for (const MetaRow &row : detailMetaRows(app)) {
        auto *label = textLabel(storeText(row.labelKey), FontRole::callout, Tone::secondary, page);
        label->setFixedWidth(100);
        label->setObjectName(q("detail.meta." + row.labelKey));
        grid->addWidget(label, r, 0, Qt::AlignLeft | Qt::AlignTop);
        QWidget *value = nullptr;
        if (row.isLink)
            value = linkLabel(q(row.value), row.value, FontRole::callout, openUrl, page);
        else if (row.labelKey == "Keywords") {
            value = new QWidget(page);
            auto *kw = new QHBoxLayout(value);
            kw->setContentsMargins(0, 0, 0, 0);
            kw->setSpacing(6);
            for (const auto &k : row.chips)
                kw->addWidget(chip(q(k), FontRole::caption, 0.12, 6, 2, {}, value));
            kw->addStretch(1);
        } else if (row.labelKey == "Category")
            value = textLabel(storeText(row.value), FontRole::callout, Tone::primary, page);
        else {
            auto *l = textLabel(q(row.value), FontRole::callout,
                                row.labelKey == "Updated" ? Tone::secondary : Tone::primary, page);
            if (row.labelKey == "ID" || row.labelKey == "Version") {
                QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
                mono.setPointSizeF(l->font().pointSizeF());
                l->setFont(mono);
            }
            value = l;
        }
        grid->addWidget(value, r, 1, Qt::AlignLeft | Qt::AlignTop);
        ++r;
    }
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    column->addStretch(1);
}

QString StoreDetail::title() const { return q(app_.displayName()); }
QString StoreDetail::subtitle() const { return storeText("v%@", q(app_.latest)); }

void StoreDetail::buildAction() {
    if (action_) {
        actionRow_->removeWidget(action_);
        action_->hide();
        action_->deleteLater();
    }
    action_ = actionControlWidget(ActionStyle::detail, flags_, app_.latest, actions_, QStringLiteral("detail"),
                                  actionRow_->parentWidget() ? actionRow_->parentWidget() : this);
    actionRow_->insertWidget(0, action_);
}

void StoreDetail::setFlags(EntryFlags flags) {
    if (flags.isInstalled == flags_.isInstalled && flags.updateAvailable == flags_.updateAvailable &&
        flags.isInstalling == flags_.isInstalling && flags.isUninstalling == flags_.isUninstalling)
        return;
    flags_ = flags;
    buildAction();
}

ScreenshotViewer::ScreenshotViewer(const ShotViewerContext &context, EntryFlags flags, std::string latest,
                                   EntryActions actions, QWidget *parent)
    : QWidget(parent), shots_(context.screenshots), appId_(context.appId), latest_(std::move(latest)),
      position_(context.screenshots.size(), context.index), flags_(flags), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("store.viewer"));
    setFocusPolicy(Qt::StrongFocus);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    actionRow_ = new QHBoxLayout();
    actionRow_->addStretch(1);
    column->addLayout(actionRow_);
    pictureRow_ = new QHBoxLayout();
    pictureRow_->setSpacing(12);
    auto nav = [this](const char *symbol, const char *name, int delta) {
        auto *b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setFlat(true);
        b->setFixedSize(44, 44);
        b->setIconSize(QSize(22, 22));
        b->setIcon(icons::iconFor(QString::fromLatin1(symbol), toneColour(this, Tone::primary)));
        connect(b, &QPushButton::clicked, this, [this, delta] { go(delta); });
        return b;
    };
    prev_ = nav("chevron.left", "viewer.prev", -1);
    next_ = nav("chevron.right", "viewer.next", 1);
    pictureRow_->addWidget(prev_);
    pictureRow_->addWidget(next_);
    column->addLayout(pictureRow_, 1);
    caption_ = textLabel(QString(), FontRole::callout, Tone::secondary, this);
    caption_->setAlignment(Qt::AlignCenter);
    column->addWidget(caption_);
    showCurrent();
    buildAction();
}

QString ScreenshotViewer::title() const { return q(viewerTitle(shots_[position_.index()])); }

QString ScreenshotViewer::subtitle() const {
    QString format = storeText("%lld / %lld");
    format.replace(format.indexOf(QStringLiteral("%lld")), 4, QString::number(position_.index() + 1));
    format.replace(format.indexOf(QStringLiteral("%lld")), 4, QString::number(shots_.size()));
    return format;
}

void ScreenshotViewer::go(int delta) {
    if (position_.go(delta))
        showCurrent();
}

void ScreenshotViewer::showCurrent() {
    const Screenshot &shot = shots_[position_.index()];
    // A new picture per address, so changing screenshots starts a new load.
    if (picture_) {
        pictureRow_->removeWidget(picture_);
        picture_->deleteLater();
        picture_->hide();
    }
    auto *image = new RemoteImage(q(shot.url), pictureTile({}, 0, true), this);
    image->setObjectName(QStringLiteral("viewer.picture"));
    image->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    image->setMinimumSize(120, 80);
    image->setCornerRadius(12);
    auto *fade = new QGraphicsOpacityEffect(image);
    image->setGraphicsEffect(fade);
    auto *animation = new QPropertyAnimation(fade, "opacity", image);
    animation->setDuration(180);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    picture_ = image;
    pictureRow_->insertWidget(1, image, 1);
    bool hasCaption = shot.caption && !shot.caption->empty();
    caption_->setText(hasCaption ? q(*shot.caption) : QString());
    caption_->setVisible(hasCaption);
    prev_->setEnabled(position_.canGoBack());
    next_->setEnabled(position_.canGoForward());
    prev_->setIcon(icons::iconFor(QStringLiteral("chevron.left"),
                                  toneColour(this, position_.canGoBack() ? Tone::primary : Tone::secondary,
                                             position_.canGoBack() ? 1.0 : 0.3)));
    next_->setIcon(icons::iconFor(QStringLiteral("chevron.right"),
                                  toneColour(this, position_.canGoForward() ? Tone::primary : Tone::secondary,
                                             position_.canGoForward() ? 1.0 : 0.3)));
    emit titleChanged();
}

void ScreenshotViewer::buildAction() {
    if (action_) {
        actionRow_->removeWidget(action_);
        action_->hide();
        action_->deleteLater();
    }
    action_ = actionControlWidget(ActionStyle::viewer, flags_, latest_, actions_, QStringLiteral("viewer"), this);
    actionRow_->addWidget(action_);
}

void ScreenshotViewer::setFlags(EntryFlags flags) {
    if (flags.isInstalled == flags_.isInstalled && flags.updateAvailable == flags_.updateAvailable &&
        flags.isInstalling == flags_.isInstalling)
        return;
    flags_ = flags;
    buildAction();
}

void ScreenshotViewer::keyPressEvent(QKeyEvent *e) {
    if (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier) {
        if (e->key() == Qt::Key_Left) {
            go(-1);
            return;
        }
        if (e->key() == Qt::Key_Right) {
            go(1);
            return;
        }
    }
    QWidget::keyPressEvent(e);
}

void ScreenshotViewer::mousePressEvent(QMouseEvent *e) {
    dragStart_ = e->position();
    QWidget::mousePressEvent(e);
}

void ScreenshotViewer::mouseReleaseEvent(QMouseEvent *e) {
    if (dragStart_) {
        QPointF d = e->position() - *dragStart_;
        dragStart_.reset();
        // A drag starts past 30 points; only its end's horizontal travel counts.
        if (std::hypot(d.x(), d.y()) >= 30 && position_.dragEnded(d.x()))
            showCurrent();
    }
    QWidget::mouseReleaseEvent(e);
}

} // namespace tovra::store
