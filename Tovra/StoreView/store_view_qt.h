// The store window's content: a sidebar of category filters with counts and the search field,
// and a column holding a navigation stack whose root lists the matching entries as cards (built
// as they scroll into view) and onto which the detail page and the screenshot viewer are pushed.
// It derives installed state and updates from the shell's installed list in one pass per change,
// asks before an uninstall and shows failed actions in an alert, both opened with open(). The
// catalogue does the requests. Object names: "store.search", "store.filter.*", "store.back",
// "store.uninstall.confirm", "store.uninstall.cancel", "store.alert.ok". Main thread.
#pragma once

#include "Tovra/Shell/tovra_entry.h"
#include "Tovra/StoreView/store_card_qt.h"
#include "Tovra/StoreView/store_catalog.h"
#include "Tovra/StoreView/store_listing.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <variant>
#include <vector>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tovra::store {

class LazyCardColumn;
class StoreDetail;
class ScreenshotViewer;

struct StoreViewPlatform {
    CatalogPlatform catalog;
    // The shell's installed list (AppDelegate::tovras), read on the main thread.
    std::function<std::vector<host::TovraEntry>()> installed;
    // Opens an installed tovra: its menubar item, or its window through the registry's own
    // opening for the scope "default".
    std::function<void(const host::TovraEntry &)> openEntry;
    // Hands a web link to the system's browser.
    std::function<void(const QUrl &)> openUrl;
};

class StoreView : public QWidget {
    Q_OBJECT
public:
    explicit StoreView(StoreViewPlatform platform, QWidget *parent = nullptr);
    ~StoreView() override;

    // The shell's installed list changed.
    void installedChanged();
    // Tells every open store window that the installed list changed.
    static void installedListChanged();
    StoreCatalog &catalog() { return *catalog_; }
    // What the column shows: "loading", "error", "empty", "list", "noResults", "detail", "viewer".
    QString page() const;
    QString columnTitle() const;
    QString columnSubtitle() const;
    // Runs the pending pass now (tests).
    void settle();
    int cardsBuilt() const;

protected:
    void showEvent(QShowEvent *e) override;

private:
    struct Pushed {
        std::variant<std::string, ShotViewerContext> target; // an app id, or a viewer's context
        QPointer<QWidget> page;
    };

    void schedule();
    void pass();
    // Empties the list when the catalogue it points into was replaced.
    void dropStaleList();
    void rebuildSidebar(const StoreListing &listing);
    void updateRoot(const StoreListing &listing);
    void updatePushed(const StoreListing &listing);
    void updateTitles();
    void push(Pushed p);
    void pop();
    void popToRoot();
    void askUninstall(const StoreApp &app);
    void showActionError();
    EntryFlags flagsOf(const StoreListing &listing, const StoreApp &app) const;
    EntryActions actionsOf(const std::string &appId);
    const StoreApp *appById(const std::string &id) const;
    void openApp(const std::string &appId);
    QWidget *messagePage(const QString &name, std::string_view symbol, const QString &title, const QString &message,
                         bool spinner);

    StoreViewPlatform platform_;
    std::shared_ptr<StoreCatalog> catalog_;
    std::vector<host::TovraEntry> installed_;
    SearchIndex searchIndex_;
    size_t indexedGeneration_ = SIZE_MAX;
    size_t appsGeneration_ = 0;
    CategoryFilter selection_;
    QString query_;
    bool pending_ = false;

    QLineEdit *search_ = nullptr;
    QVBoxLayout *sidebarRows_ = nullptr;
    QButtonGroup *filterGroup_ = nullptr;
    std::vector<CategoryFilter> shownFilters_;
    std::map<std::string, QLabel *> countLabels_;
    QPushButton *back_ = nullptr;
    QLabel *title_ = nullptr;
    QLabel *subtitle_ = nullptr;
    QStackedWidget *stack_ = nullptr;
    QStackedWidget *root_ = nullptr;
    std::map<QString, QWidget *> rootPages_;
    QLabel *errorMessage_ = nullptr;
    QLabel *noResults_ = nullptr;
    LazyCardColumn *cards_ = nullptr;
    QScrollArea *listScroll_ = nullptr;
    std::vector<Pushed> pushed_;
    QPointer<QMessageBox> confirm_;
    QPointer<QMessageBox> alert_;
    uint64_t localeObserver_ = 0;
};

} // namespace tovra::store
