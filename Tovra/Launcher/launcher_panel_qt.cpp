#include "Tovra/Launcher/launcher_panel_qt.h"

#include "Tovra/Runtime/host_log.h"
#include "Tovra/SettingsView/host_label_qt.h"
#include "Tovra/Shell/l10n.h"
#include "TovraNativeRuntime/resources/icons/icons.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace tovra::host {

namespace {

// The tertiary text style: the search symbol, a row's id and its Return mark.
constexpr double kTertiary = 0.42;

// One result: the tovra's symbol, its name over its id (small, monospaced, faint) and, on the
// selected row, the Return mark. The names are plain text.
class LauncherRow final : public QWidget {
public:
    LauncherRow(const TovraEntry &e, QWidget *parent) : QWidget(parent) {
        setObjectName(QString::fromStdString("launcher.row." + e.id));
        auto *h = new QHBoxLayout(this);
        h->setContentsMargins(12, 6, 12, 6);
        h->setSpacing(10);
        auto *symbol = new QLabel(this);
        symbol->setObjectName("launcher.row.symbol");
        symbol->setPixmap(icons::iconPixmap("app.dashed", 22, QApplication::palette().color(QPalette::Highlight)));
        symbol->setFixedWidth(22);
        h->addWidget(symbol, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        QLabel *name = plainLabel(QString::fromStdString(e.displayName()), this);
        name->setObjectName("launcher.row.name");
        QFont nf = name->font();
        nf.setPointSize(14);
        nf.setWeight(QFont::Medium);
        name->setFont(nf);
        QLabel *id = plainLabel(QString::fromStdString(e.id), this);
        id->setObjectName("launcher.row.id");
        QFont idf = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        idf.setPointSize(11);
        id->setFont(idf);
        faint(id);
        texts->addWidget(name);
        texts->addWidget(id);
        h->addLayout(texts, 1);
        mark_ = plainLabel(QStringLiteral("\u21a9"), this);
        mark_->setObjectName("launcher.row.return");
        QFont mf = mark_->font();
        mf.setPointSize(12);
        mark_->setFont(mf);
        faint(mark_);
        mark_->hide();
        h->addWidget(mark_, 0, Qt::AlignVCenter);
    }
    void setSelected(bool on) { mark_->setVisible(on); }

private:
    static void faint(QLabel *l) { fadeText(l, kTertiary); }
    QLabel *mark_;
};

} // namespace

class LauncherView : public QWidget {
public:
    explicit LauncherView(LauncherPanel::Source *source) : source_(source) {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setObjectName("launcher");
        setFixedSize(640, 380);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 0, 16, 8);
        layout->setSpacing(0);
        auto *searchRow = new QHBoxLayout;
        searchRow->setSpacing(8);
        auto *glass = new QLabel(this);
        glass->setObjectName("launcher.search.symbol");
        QColor tertiary = palette().color(QPalette::WindowText);
        tertiary.setAlphaF(kTertiary);
        glass->setPixmap(icons::iconPixmap("magnifyingglass", 18, tertiary));
        searchRow->addWidget(glass, 0, Qt::AlignVCenter);
        search_ = new QLineEdit(this);
        search_->setObjectName("launcher.search");
        search_->setFixedHeight(52);
        search_->setFrame(false);
        QFont f = search_->font();
        f.setPointSize(18);
        search_->setFont(f);
        searchRow->addWidget(search_, 1);
        list_ = new QListWidget(this);
        list_->setObjectName("launcher.list");
        list_->setFocusPolicy(Qt::NoFocus);
        // The selected row is tinted with the accent colour, its texts keep theirs.
        QPalette lp = list_->palette();
        QColor tint = lp.color(QPalette::Highlight);
        tint.setAlphaF(0.15);
        lp.setColor(QPalette::Highlight, tint);
        lp.setColor(QPalette::HighlightedText, lp.color(QPalette::Text));
        list_->setPalette(lp);
        empty_ = new QLabel(this);
        empty_->setObjectName("launcher.empty");
        empty_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        empty_->setContentsMargins(0, 32, 0, 0);
        layout->addLayout(searchRow);
        layout->addWidget(list_, 1);
        layout->addWidget(empty_, 1);
        search_->installEventFilter(this);
        QObject::connect(search_, &QLineEdit::textChanged, this, [this](const QString &q) {
            model_.setQuery(q.toStdString());
            refresh();
        });
        QObject::connect(search_, &QLineEdit::returnPressed, this, [this] { activate(); });
        QObject::connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
            model_.selected = size_t(list_->row(item));
            activate();
        });
    }

    // Every show starts over, in the interface language of that moment.
    void reset() {
        search_->setPlaceholderText(QString::fromStdString(L10n::t("Search tovras\u2026")));
        empty_->setText(QString::fromStdString(L10n::t("No matches")));
        model_ = LauncherModel{};
        search_->blockSignals(true);
        search_->clear();
        search_->blockSignals(false);
        refresh();
    }
    void focusSearch() {
        activateWindow();
        search_->setFocus();
    }
    const LauncherModel &model() const { return model_; }

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (o == search_ && e->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(e);
            switch (k->key()) {
            case Qt::Key_Down:
                model_.down(matches_.size());
                select();
                return true;
            case Qt::Key_Up:
                model_.up();
                select();
                return true;
            case Qt::Key_Escape:
                LauncherPanel::shared().hide();
                return true;
            default: break;
            }
        }
        return QWidget::eventFilter(o, e);
    }
    void changeEvent(QEvent *e) override {
        // Another window took the focus: the panel goes, as a click outside it would.
        if (e->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible())
            QTimer::singleShot(0, this, [this] {
                if (!isActiveWindow())
                    LauncherPanel::shared().hide();
            });
        QWidget::changeEvent(e);
    }

private:
    void refresh() {
        entries_ = source_->tovras ? source_->tovras() : std::vector<TovraEntry>{};
        static const TovraMRU none;
        matches_ = launcherMatches(entries_, model_.query, source_->mru ? source_->mru() : none);
        list_->clear();
        for (size_t i : matches_) {
            const TovraEntry &e = entries_[i];
            auto *item = new QListWidgetItem(list_);
            item->setData(Qt::UserRole, QString::fromStdString(e.id));
            item->setData(Qt::AccessibleTextRole, QString::fromStdString(e.displayName()));
            auto *row = new LauncherRow(e, list_);
            item->setSizeHint(QSize(0, row->sizeHint().height()));
            list_->setItemWidget(item, row);
        }
        list_->setVisible(!matches_.empty());
        empty_->setVisible(matches_.empty());
        select();
    }
    void select() {
        if (matches_.empty())
            return;
        int current = int(std::min(model_.selected, matches_.size() - 1));
        list_->setCurrentRow(current);
        for (int i = 0; i < list_->count(); ++i)
            if (auto *row = static_cast<LauncherRow *>(list_->itemWidget(list_->item(i))))
                row->setSelected(i == current);
        list_->scrollToItem(list_->currentItem(), QAbstractItemView::PositionAtCenter);
    }
    void activate() {
        auto row = model_.activateRow(matches_.size());
        if (!row)
            return;
        std::string id = entries_[matches_[*row]].id;
        LauncherPanel::shared().hide();
        auto open = source_->open;
        QTimer::singleShot(0, qApp, [open, id] {
            hostLog("[launcher] open " + id);
            if (open)
                open(id);
        });
    }

    LauncherPanel::Source *source_;
    LauncherModel model_;
    std::vector<TovraEntry> entries_;
    std::vector<size_t> matches_;
    QLineEdit *search_;
    QListWidget *list_;
    QLabel *empty_;
};

LauncherPanel &LauncherPanel::shared() {
    static LauncherPanel p;
    return p;
}

void LauncherPanel::setSource(Source s) { source_ = std::move(s); }

void LauncherPanel::show() {
    if (!source_.runtimeReady || !source_.runtimeReady()) {
        QApplication::beep();
        hostLog("[launcher] no user runtime: beep");
        return;
    }
    if (!view_)
        view_ = std::make_unique<LauncherView>(&source_);
    view_->reset();
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r = screen->availableGeometry();
        view_->move(r.center().x() - 320, r.top() + int(0.2 * r.height()));
    }
    view_->show();
    view_->raise();
    QTimer::singleShot(0, view_.get(), [v = view_.get()] { v->focusSearch(); });
    hostLog("[launcher] shown");
}

void LauncherPanel::hide() {
    if (!view_ || !view_->isVisible())
        return;
    view_->hide();
    hostLog("[launcher] hidden");
}

void LauncherPanel::toggle() {
    if (visible())
        hide();
    else
        show();
}

bool LauncherPanel::visible() const { return view_ && view_->isVisible(); }

QWidget *LauncherPanel::widget() const { return view_.get(); }

} // namespace tovra::host
