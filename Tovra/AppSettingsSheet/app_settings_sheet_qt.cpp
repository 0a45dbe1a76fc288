#include "Tovra/AppSettingsSheet/app_settings_sheet_qt.h"

#include "Tovra/AppSettingsSheet/form_platform_qt.h"
#include "Tovra/AppSettingsSheet/settings_rows_qt.h"
#include "Tovra/Automation/object_reach_qt.h"
#include "Tovra/SettingsView/host_label_qt.h"
#include "Tovra/Shell/l10n.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tovra::host {

namespace {

constexpr int kWidth = 460;
// The Done row, the title bar and a margin, which a sheet as tall as the screen must leave.
constexpr int kChromeHeight = 140;
constexpr int kMinFormHeight = 120;

// A sheet grown to its form is moved up where its bottom (and Done) would leave the screen.
void keepOnScreen(QWidget *w) {
    QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect room = screen->availableGeometry(), at = w->frameGeometry();
    int dy = std::min(0, room.bottom() - at.bottom());
    int dx = std::min(0, room.right() - at.right());
    QPoint to(std::max(room.left(), at.left() + dx), std::max(room.top(), at.top() + dy));
    if (to != at.topLeft())
        w->move(to);
}

QString q(const std::string &s) { return QString::fromStdString(s); }

} // namespace

AppSettingsView::AppSettingsView(std::string appId, std::string displayName, std::shared_ptr<TovraClient> client,
                                 bool asSheet, QWidget *parent)
    : AppSettingsView(SettingsForm::make(std::move(appId), std::move(client), qtFormPlatform()),
                      std::move(displayName), asSheet, parent) {}

AppSettingsView::AppSettingsView(std::shared_ptr<SettingsForm> form, std::string displayName, bool asSheet,
                                 QWidget *parent)
    : QWidget(parent), form_(std::move(form)), displayName_(std::move(displayName)), asSheet_(asSheet) {
    markHostControls(this);
    setFixedWidth(kWidth);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(body_);
    auto *spin = new QProgressBar(this);
    spin->setRange(0, 0);
    spin->setTextVisible(false);
    spin->setMaximumWidth(120);
    spinner_ = new QWidget(this);
    spinner_->setMinimumHeight(90);
    auto *sl = new QHBoxLayout(spinner_);
    sl->addWidget(spin, 0, Qt::AlignCenter);
    body_->addWidget(spinner_);
    if (asSheet_) {
        auto *line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        outer->addWidget(line);
        auto *row = new QHBoxLayout;
        row->setContentsMargins(20, 12, 20, 12);
        row->addStretch(1);
        auto *done = new QPushButton(hostText("Done"), this);
        done->setObjectName("sheet.done");
        done->setDefault(true);
        connect(done, &QPushButton::clicked, this, &AppSettingsView::doneClicked);
        row->addWidget(done);
        outer->addLayout(row);
    }
    QPointer<AppSettingsView> self(this);
    form_->changed = [self] {
        if (self)
            self->changed();
    };
    form_->load();
}

AppSettingsView::~AppSettingsView() {
    // A view destroyed with its window (never hidden first) still writes what changed.
    form_->changed = nullptr;
    form_->flush();
}

QString AppSettingsView::title() const {
    return q(form_->resolvedTitle().empty() ? displayName_ : form_->resolvedTitle());
}

void AppSettingsView::changed() {
    // Rows show the form's state as they are made: the first load needs no second pass.
    if (!form_->loading() && !built_)
        build();
    else
        for (SettingsRow *r : rows_)
            r->refresh();
    emit titleChanged(title());
}

void AppSettingsView::build() {
    built_ = true;
    spinner_->hide();
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    groups_ = new QWidget(scroll);
    auto *v = new QVBoxLayout(groups_);
    v->setContentsMargins(16, 12, 16, 12);
    v->setSpacing(10);
    for (const FormGroup &g : form_->groups()) {
        auto *box = new QGroupBox(g.title ? literalTitle(q(g.title->s)) : QString(), groups_);
        auto *rows = new QVBoxLayout(box);
        rows->setSpacing(4);
        for (const FormField &f : g.fields) {
            SettingsRow *row = makeSettingsRow(form_, f, box);
            rows_.push_back(row);
            rows->addWidget(row);
        }
        v->addWidget(box);
        if (g.help) {
            QLabel *help = plainLabel(q(g.help->s), groups_);
            help->setWordWrap(true);
            help->setForegroundRole(QPalette::PlaceholderText);
            QFont f = help->font();
            f.setPointSizeF(f.pointSizeF() * 0.85);
            help->setFont(f);
            v->addWidget(help);
        }
    }
    v->addStretch(1);
    scroll->setWidget(groups_);
    // As tall as the form, within reason and within the screen, with room left for the Done
    // row and the title bar; longer forms scroll.
    int room = 640;
    if (QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        room = std::min(room, screen->availableGeometry().height() - kChromeHeight);
    int form = groups_->hasHeightForWidth() ? groups_->heightForWidth(kWidth) : groups_->sizeHint().height();
    scroll->setMinimumHeight(std::max(kMinFormHeight, std::min(form, room)));
    body_->addWidget(scroll);
    if (QWidget *w = window(); w && w != this)
        w->adjustSize();
}

AppSettingsSheet::AppSettingsSheet(std::string appId, std::string displayName, std::shared_ptr<TovraClient> client,
                                   QWidget *window)
    : QDialog(window) {
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("sheet");
    markHostControls(this);
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    view_ = new AppSettingsView(std::move(appId), std::move(displayName), std::move(client), true, this);
    l->addWidget(view_);
    setWindowTitle(view_->title());
    connect(view_, &AppSettingsView::titleChanged, this, &QWidget::setWindowTitle);
    connect(view_, &AppSettingsView::doneClicked, this, [this] {
        view_->form()->flush();
        accept();
    });
    connect(this, &QDialog::finished, this, [this] {
        if (onClosed)
            onClosed();
        // Done and Escape only hide a dialog; a closed sheet is not kept.
        deleteLater();
    });
}

void AppSettingsSheet::reject() {
    view_->form()->flush();
    QDialog::reject();
}

void AppSettingsSheet::resizeEvent(QResizeEvent *e) {
    QDialog::resizeEvent(e);
    // Placed over its window as it shows, the sheet grows when its form has loaded: kept on the
    // screen each time.
    if (isVisible())
        keepOnScreen(this);
}

void AppSettingsSheet::hideEvent(QHideEvent *e) {
    // Leaving the screen writes what changed; after Done's flush nothing is left to write.
    view_->form()->flush();
    QDialog::hideEvent(e);
}

std::string tovraSettingsDisplayName(const std::string &appId, const std::vector<TovraEntry> &tovras) {
    for (const TovraEntry &e : tovras)
        if (e.id == appId)
            return e.displayName();
    return appId;
}

TovraSettingsWindowContent::TovraSettingsWindowContent(std::string appId, std::string displayName,
                                                       std::shared_ptr<TovraClient> client) {
    markHostControls(this);
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    view_ = new AppSettingsView(std::move(appId), std::move(displayName), std::move(client), false, this);
    l->addWidget(view_);
    setWindowTitle(view_->title());
    connect(view_, &AppSettingsView::titleChanged, this, &QWidget::setWindowTitle);
}

void TovraSettingsWindowContent::closeEvent(QCloseEvent *e) {
    view_->form()->flush();
    QWidget::closeEvent(e);
}

void TovraSettingsWindowContent::hideEvent(QHideEvent *e) {
    view_->form()->flush();
    QWidget::hideEvent(e);
}

void TovraSettingsWindowContent::keyPressEvent(QKeyEvent *e) {
    // Escape does not close the settings window.
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

QWidget *makeTovraSettingsWindow(const std::string &scopedKey, const TovraSettingsWindowSources &sources) {
    ScopedKey k = splitScopedKey(scopedKey);
    std::shared_ptr<TovraClient> client = k.appId.empty() || !sources.client ? nullptr : sources.client(k.appId, k.scope);
    if (!client) {
        auto *clear = new QWidget();
        clear->setAttribute(Qt::WA_TranslucentBackground);
        clear->setFixedSize(1, 1);
        return clear;
    }
    std::string name = tovraSettingsDisplayName(k.appId, sources.tovras ? sources.tovras() : std::vector<TovraEntry>{});
    auto *w = new TovraSettingsWindowContent(k.appId, name, std::move(client));
    w->adjustSize();
    // Sized to its content, centred on the screen.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        w->move(screen->availableGeometry().center() - w->rect().center());
    return w;
}

} // namespace tovra::host
