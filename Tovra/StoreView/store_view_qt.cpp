#include "Tovra/StoreView/store_view_qt.h"

#include "Tovra/Runtime/notification_center.h"
#include "Tovra/Shell/l10n.h"
#include "Tovra/StoreView/store_detail_qt.h"
#include "Tovra/StoreView/store_widgets_qt.h"
#include "core/base/log.h"
#include "TovraNativeRuntime/resources/icons/icons.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <set>

namespace tovra::store {

namespace {

QString q(const std::string &s) { return QString::fromStdString(s); }

std::set<StoreView *> &liveViews() {
    static std::set<StoreView *> views;
    return views;
}

} // namespace

// The list's column of cards: every row has the card's height, so the column knows its size
// without building cards, and builds a card only when its row comes into view. Built cards stay
// while their entry is listed.
class LazyCardColumn : public QWidget {
public:
    using Make = std::function<StoreCard *(const StoreApp &, QWidget *parent)>;
    using Flags = std::function<EntryFlags(const StoreApp &)>;

    LazyCardColumn(QScrollArea *scroll, Make make, Flags flags)
        : QWidget(scroll), scroll_(scroll), make_(std::move(make)), flags_(std::move(flags)) {
        connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fill(); });
    }

    void setApps(std::vector<const StoreApp *> apps) {
        apps_ = std::move(apps);
        std::set<std::string> listed;
        for (auto *a : apps_)
            listed.insert(a->id);
        for (auto it = cards_.begin(); it != cards_.end();) {
            if (!listed.contains(it->first)) {
                it->second->hide();
                it->second->deleteLater();
                it = cards_.erase(it);
            } else
                (it++)->second->hide();
        }
        setFixedHeight(static_cast<int>(apps_.size()) * kRow);
        fill();
        update();
    }

    // Later flags for the built cards.
    void refreshFlags() {
        for (auto *a : apps_)
            if (auto it = cards_.find(a->id); it != cards_.end())
                it->second->setFlags(flags_(*a));
    }

    int built() const { return static_cast<int>(cards_.size()); }

protected:
    void resizeEvent(QResizeEvent *e) override {
        QWidget::resizeEvent(e);
        fill();
    }
    void showEvent(QShowEvent *e) override {
        QWidget::showEvent(e);
        fill();
    }
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setPen(toneColour(this, Tone::secondary, 0.25));
        for (size_t i = 0; i < apps_.size(); ++i) {
            int y = static_cast<int>(i) * kRow + StoreCard::kHeight;
            p.drawLine(88, y, width(), y);
        }
    }

private:
    static constexpr int kRow = StoreCard::kHeight + 1; // a card and its divider

    void fill() {
        if (!isVisible() && !scroll_->isVisible())
            return;
        int top = scroll_->verticalScrollBar()->value();
        int bottom = top + std::max(scroll_->viewport()->height(), 1);
        int first = std::max(0, top / kRow);
        int last = std::min(static_cast<int>(apps_.size()) - 1, bottom / kRow);
        for (int i = first; i <= last; ++i) {
            const StoreApp &app = *apps_[static_cast<size_t>(i)];
            StoreCard *&card = cards_[app.id];
            if (!card)
                card = make_(app, this);
            card->setGeometry(0, i * kRow, width(), StoreCard::kHeight);
            card->show();
        }
    }

    QScrollArea *scroll_;
    Make make_;
    Flags flags_;
    std::vector<const StoreApp *> apps_;
    std::map<std::string, StoreCard *> cards_;
};

StoreView::StoreView(StoreViewPlatform platform, QWidget *parent) : QWidget(parent), platform_(std::move(platform)) {
    setObjectName(QStringLiteral("store"));
    setMinimumSize(880, 600);
    setWindowTitle(storeText("Tovras"));
    CatalogPlatform cp = platform_.catalog;
    catalog_ = StoreCatalog::create(cp);
    QPointer<StoreView> self(this);
    catalog_->setOnChange([self] {
        if (!self)
            return;
        // The list points into the catalogue: a new one is let go of now, not at the next
        // pass, since the list may scroll or be laid out before that.
        self->dropStaleList();
        self->schedule();
    });
    if (platform_.installed)
        installed_ = platform_.installed();

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Horizontal, this);
    outer->addWidget(split);

    // Sidebar: the search field and the filter rows.
    auto *sidebar = new QWidget(split);
    sidebar->setMinimumWidth(200);
    sidebar->setMaximumWidth(280);
    auto *side = new QVBoxLayout(sidebar);
    side->setContentsMargins(10, 10, 10, 10);
    side->setSpacing(6);
    search_ = new QLineEdit(sidebar);
    search_->setObjectName(QStringLiteral("store.search"));
    search_->setPlaceholderText(storeText("Search tovras"));
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString &text) {
        query_ = text;
        schedule();
    });
    side->addWidget(search_);
    sidebarRows_ = new QVBoxLayout();
    sidebarRows_->setSpacing(2);
    side->addLayout(sidebarRows_);
    side->addStretch(1);
    filterGroup_ = new QButtonGroup(this);
    filterGroup_->setExclusive(true);

    // Detail column: the bar with back and titles, over the navigation stack.
    auto *column = new QWidget(split);
    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *bar = new QHBoxLayout();
    bar->setContentsMargins(12, 8, 12, 8);
    back_ = new QPushButton(column);
    back_->setObjectName(QStringLiteral("store.back"));
    back_->setFlat(true);
    back_->setIcon(icons::iconFor(QStringLiteral("chevron.left"), toneColour(this, Tone::primary)));
    back_->setToolTip(storeText("Back"));
    connect(back_, &QPushButton::clicked, this, [this] { pop(); });
    bar->addWidget(back_);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(0);
    title_ = textLabel(storeText("Tovras"), FontRole::headline, Tone::primary, column);
    subtitle_ = textLabel(QString(), FontRole::caption, Tone::secondary, column);
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    bar->addLayout(titles, 1);
    col->addLayout(bar);
    stack_ = new QStackedWidget(column);
    col->addWidget(stack_, 1);

    root_ = new QStackedWidget(stack_);
    stack_->addWidget(root_);
    rootPages_["loading"] = messagePage("store.loading", {}, storeText("Loading registry…"), QString(), true);
    rootPages_["error"] = messagePage("store.error", "exclamationmark.triangle", storeText("Couldn't load registry"), " ", false);
    errorMessage_ = rootPages_["error"]->findChild<QLabel *>(QStringLiteral("message"));
    rootPages_["empty"] = messagePage("store.empty", "tray", storeText("Registry is empty"), QString(), false);
    rootPages_["noResults"] = messagePage("store.noResults", "magnifyingglass", storeText("No Results"), " ", false);
    noResults_ = rootPages_["noResults"]->findChild<QLabel *>(QStringLiteral("message"));
    listScroll_ = new QScrollArea(root_);
    listScroll_->setObjectName(QStringLiteral("store.list"));
    listScroll_->setFrameShape(QFrame::NoFrame);
    listScroll_->setWidgetResizable(true);
    listScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cards_ = new LazyCardColumn(
        listScroll_,
        [this](const StoreApp &app, QWidget *parent) {
            StoreListing listing(catalog_->state(), installed_);
            std::string id = app.id;
            return new StoreCard(app, flagsOf(listing, app), actionsOf(id),
                                 [this, id] { push({id, nullptr}); }, parent);
        },
        [this](const StoreApp &app) { return flagsOf(StoreListing(catalog_->state(), installed_), app); });
    listScroll_->setWidget(cards_);
    rootPages_["list"] = listScroll_;
    for (auto &[name, page] : rootPages_)
        root_->addWidget(page);

    split->addWidget(sidebar);
    split->addWidget(column);
    split->setStretchFactor(1, 1);
    split->setSizes({220, 660});

    localeObserver_ = host::NotificationCenter::shared().observe(host::kLocaleChanged, [self](const host::Notification &) {
        if (!self)
            return;
        // Everything is built again in the new language; pushed pages are dropped.
        self->popToRoot();
        self->shownFilters_.clear();
        self->cards_->setApps({});
        if (self->isVisible())
            self->catalog_->refresh();
        self->schedule();
    });
    liveViews().insert(this);
    pass();
}

StoreView::~StoreView() {
    liveViews().erase(this);
    host::NotificationCenter::shared().remove(localeObserver_);
}

void StoreView::installedListChanged() {
    for (StoreView *v : liveViews())
        v->installedChanged();
}

QWidget *StoreView::messagePage(const QString &name, std::string_view symbol, const QString &title,
                                const QString &message, bool withSpinner) {
    auto *page = new QWidget(root_);
    page->setObjectName(name);
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(40, 40, 40, 40);
    v->setSpacing(10);
    v->addStretch(1);
    if (withSpinner)
        v->addWidget(spinner(page, 24), 0, Qt::AlignHCenter);
    if (!symbol.empty()) {
        auto *s = symbolLabel(symbol, 36, Tone::secondary, 1.0, page);
        if (symbol == "exclamationmark.triangle")
            s->setPixmap(icons::iconPixmap(QStringLiteral("exclamationmark.triangle"), 36, QColor(0xff, 0x95, 0x00)));
        v->addWidget(s, 0, Qt::AlignHCenter);
    }
    auto *t = textLabel(title, FontRole::headline, Tone::primary, page);
    t->setAlignment(Qt::AlignCenter);
    v->addWidget(t);
    if (!message.isNull()) {
        auto *m = textLabel(message, FontRole::callout, Tone::secondary, page);
        m->setObjectName(QStringLiteral("message"));
        m->setAlignment(Qt::AlignCenter);
        m->setWordWrap(true);
        v->addWidget(m);
    }
    v->addStretch(1);
    return page;
}

void StoreView::showEvent(QShowEvent *e) {
    QWidget::showEvent(e);
    if (!e->spontaneous())
        catalog_->refresh();
}

void StoreView::installedChanged() {
    if (platform_.installed)
        installed_ = platform_.installed();
    schedule();
}

void StoreView::schedule() {
    if (pending_)
        return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] { pass(); });
}

void StoreView::settle() {
    if (pending_)
        pass();
}

void StoreView::dropStaleList() {
    if (appsGeneration_ == catalog_->state().appsGeneration)
        return;
    appsGeneration_ = catalog_->state().appsGeneration;
    cards_->setApps({}); // a new catalogue: its cards are built again
}

void StoreView::pass() {
    pending_ = false;
    dropStaleList();
    const auto &state = catalog_->state();
    // The search texts of a new catalogue are made at its first query, not for the first paint.
    if (!query_.isEmpty() && indexedGeneration_ != state.appsGeneration) {
        searchIndex_.rebuild(state.apps);
        indexedGeneration_ = state.appsGeneration;
    }
    StoreListing listing(state, installed_);
    rebuildSidebar(listing);
    updateRoot(listing);
    updatePushed(listing);
    updateTitles();
    if (state.actionError && !alert_)
        showActionError();
}

void StoreView::rebuildSidebar(const StoreListing &listing) {
    if (listing.sidebar() != shownFilters_) {
        for (QAbstractButton *b : filterGroup_->buttons()) {
            filterGroup_->removeButton(b);
            b->hide();
            b->deleteLater();
        }
        countLabels_.clear();
        shownFilters_ = listing.sidebar();
        int at = 0;
        for (const CategoryFilter &f : shownFilters_) {
            auto *row = new QPushButton(this);
            row->setObjectName(q(f.objectName()));
            row->setCheckable(true);
            row->setFlat(true);
            row->setMinimumHeight(28);
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(8, 2, 8, 2);
            h->setSpacing(8);
            h->addWidget(symbolLabel(f.systemImage(), 16, Tone::secondary, 1.0, row));
            h->addWidget(textLabel(storeText(f.title()), FontRole::body, Tone::primary, row));
            h->addStretch(1);
            auto *count = textLabel(QString(), FontRole::caption, Tone::tertiary, row);
            QFont digits = count->font();
            digits.setStyleHint(QFont::Monospace);
            count->setFont(digits);
            h->addWidget(count);
            countLabels_[f.objectName()] = count;
            for (QLabel *l : row->findChildren<QLabel *>())
                l->setAttribute(Qt::WA_TransparentForMouseEvents);
            connect(row, &QPushButton::clicked, this, [this, f] {
                selection_ = f;
                schedule();
            });
            filterGroup_->addButton(row);
            sidebarRows_->insertWidget(at++, row);
        }
    }
    for (size_t i = 0; i < shownFilters_.size(); ++i) {
        const CategoryFilter &f = shownFilters_[i];
        countLabels_[f.objectName()]->setText(storeText("%lld", QString::number(listing.count(f))));
        auto *b = filterGroup_->buttons().value(static_cast<int>(i));
        if (b)
            b->setChecked(f == selection_);
    }
}

void StoreView::updateRoot(const StoreListing &listing) {
    const auto &state = catalog_->state();
    QString page;
    if (state.loading && state.apps.empty())
        page = "loading";
    else if (state.error && state.apps.empty()) {
        page = "error";
        if (errorMessage_->text() != q(*state.error)) {
            errorMessage_->setText(q(*state.error));
            // What the user reads, in the log too.
            log::info("host", "[store] Couldn't load registry: " + *state.error);
        }
    } else if (!state.apps.empty()) {
        auto apps = listing.filtered(selection_, query_.toStdString(),
                                     indexedGeneration_ == state.appsGeneration ? &searchIndex_ : nullptr);
        if (apps.empty()) {
            page = "noResults";
            noResults_->setText(storeText("Check the spelling or try a new search.") + "\n\u201c" + query_ + "\u201d");
        } else
            page = "list";
        cards_->setApps(std::move(apps));
        cards_->refreshFlags();
    } else
        page = "empty";
    root_->setCurrentWidget(rootPages_[page]);
}

EntryFlags StoreView::flagsOf(const StoreListing &listing, const StoreApp &app) const {
    const auto &state = catalog_->state();
    return {listing.isInstalled(app.id), listing.updateAvailable(app), state.installing.contains(app.id),
            state.uninstalling.contains(app.id)};
}

const StoreApp *StoreView::appById(const std::string &id) const {
    for (const auto &a : catalog_->state().apps)
        if (a.id == id)
            return &a;
    return nullptr;
}

EntryActions StoreView::actionsOf(const std::string &appId) {
    QPointer<StoreView> self(this);
    auto catalog = catalog_;
    EntryActions a;
    a.install = [catalog, self, appId] {
        // The entry's latest version as the catalogue has it now.
        if (!self)
            return;
        if (const StoreApp *app = self->appById(appId))
            catalog->install(appId, app->latest);
    };
    a.update = [catalog, appId] { catalog->update(appId); };
    a.open = [self, appId] {
        if (self)
            self->openApp(appId);
    };
    a.uninstall = [self, appId] {
        if (!self)
            return;
        if (const StoreApp *app = self->appById(appId))
            self->askUninstall(*app);
    };
    return a;
}

void StoreView::openApp(const std::string &appId) {
    for (const auto &e : installed_)
        if (e.id == appId) {
            if (platform_.openEntry)
                platform_.openEntry(e);
            return;
        }
}

void StoreView::updatePushed(const StoreListing &listing) {
    // A page whose entry left the catalogue stays as it was built; the others take new flags.
    for (auto &p : pushed_) {
        if (!p.page)
            continue;
        const std::string &id = std::holds_alternative<std::string>(p.target) ? std::get<std::string>(p.target)
                                                                               : std::get<ShotViewerContext>(p.target).appId;
        const StoreApp *app = appById(id);
        if (!app)
            continue;
        EntryFlags f = flagsOf(listing, *app);
        if (auto *d = qobject_cast<StoreDetail *>(p.page.data()))
            d->setFlags(f);
        else if (auto *v = qobject_cast<ScreenshotViewer *>(p.page.data()))
            v->setFlags(f);
    }
}

void StoreView::push(Pushed p) {
    StoreListing listing(catalog_->state(), installed_);
    if (auto *id = std::get_if<std::string>(&p.target)) {
        const StoreApp *app = appById(*id);
        if (!app)
            return;
        QPointer<StoreView> self(this);
        auto *detail = new StoreDetail(
            *app, flagsOf(listing, *app), actionsOf(*id), isDarkAppearance(this), host::L10n::effectiveLanguage(),
            [self](const ShotViewerContext &c) {
                if (self)
                    self->push({c, nullptr});
            },
            platform_.openUrl, stack_);
        p.page = detail;
    } else {
        const auto &context = std::get<ShotViewerContext>(p.target);
        const StoreApp *app = appById(context.appId);
        if (!app)
            return;
        auto *viewer = new ScreenshotViewer(context, flagsOf(listing, *app), app->latest, actionsOf(app->id), stack_);
        connect(viewer, &ScreenshotViewer::titleChanged, this, [this] { updateTitles(); });
        p.page = viewer;
    }
    stack_->addWidget(p.page);
    stack_->setCurrentWidget(p.page);
    p.page->setFocus();
    pushed_.push_back(std::move(p));
    updateTitles();
}

void StoreView::pop() {
    if (pushed_.empty())
        return;
    if (QWidget *page = pushed_.back().page) {
        stack_->removeWidget(page);
        page->deleteLater();
    }
    pushed_.pop_back();
    stack_->setCurrentWidget(pushed_.empty() || !pushed_.back().page ? static_cast<QWidget *>(root_)
                                                                     : pushed_.back().page.data());
    updateTitles();
}

void StoreView::popToRoot() {
    while (!pushed_.empty())
        pop();
}

void StoreView::updateTitles() {
    back_->setVisible(!pushed_.empty());
    QWidget *top = pushed_.empty() ? nullptr : pushed_.back().page.data();
    if (auto *d = qobject_cast<StoreDetail *>(top)) {
        title_->setText(d->title());
        subtitle_->setText(d->subtitle());
    } else if (auto *v = qobject_cast<ScreenshotViewer *>(top)) {
        title_->setText(v->title());
        subtitle_->setText(v->subtitle());
    } else {
        title_->setText(storeText("Tovras"));
        subtitle_->clear();
    }
    subtitle_->setVisible(!subtitle_->text().isEmpty());
}

namespace {
// The tovra's name and the registry's error are plain characters in the store's alerts.
void plainTexts(QMessageBox &box) {
    box.setTextFormat(Qt::PlainText);
    for (QLabel *l : box.findChildren<QLabel *>())
        l->setTextFormat(Qt::PlainText);
}
} // namespace

void StoreView::askUninstall(const StoreApp &app) {
    if (confirm_)
        confirm_->close();
    auto *box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("store.uninstall"));
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(storeText("Uninstall"));
    box->setText(storeText("Uninstall %@?", q(app.displayName())));
    box->setInformativeText(storeText("This removes the tovra and all its local data from SQLite."));
    QPushButton *yes = box->addButton(storeText("Uninstall"), QMessageBox::DestructiveRole);
    yes->setObjectName(QStringLiteral("store.uninstall.confirm"));
    QPushButton *no = box->addButton(storeText("Cancel"), QMessageBox::RejectRole);
    no->setObjectName(QStringLiteral("store.uninstall.cancel"));
    box->setDefaultButton(no);
    box->setEscapeButton(no);
    plainTexts(*box);
    std::string id = app.id;
    auto catalog = catalog_;
    connect(box, &QMessageBox::buttonClicked, this, [catalog, yes, id](QAbstractButton *b) {
        if (b == yes)
            catalog->uninstall(id);
    });
    confirm_ = box;
    box->open();
}

void StoreView::showActionError() {
    auto *box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("store.alert"));
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(storeText("Installation failed"));
    box->setText(storeText("Installation failed"));
    box->setInformativeText(q(*catalog_->state().actionError));
    QPushButton *ok = box->addButton(storeText("OK"), QMessageBox::RejectRole);
    ok->setObjectName(QStringLiteral("store.alert.ok"));
    box->setEscapeButton(ok);
    plainTexts(*box);
    auto catalog = catalog_;
    // Dismissed by any means: the error is read.
    connect(box, &QMessageBox::finished, this, [catalog] { catalog->clearActionError(); });
    alert_ = box;
    box->open();
}

QString StoreView::page() const {
    QWidget *top = pushed_.empty() ? nullptr : pushed_.back().page.data();
    if (qobject_cast<StoreDetail *>(top))
        return "detail";
    if (qobject_cast<ScreenshotViewer *>(top))
        return "viewer";
    for (auto &[name, p] : rootPages_)
        if (root_->currentWidget() == p)
            return name;
    return {};
}

QString StoreView::columnTitle() const { return title_->text(); }
QString StoreView::columnSubtitle() const { return subtitle_->text(); }
int StoreView::cardsBuilt() const { return cards_->built(); }

} // namespace tovra::store
