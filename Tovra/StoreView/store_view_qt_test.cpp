#include "Tovra/StoreView/store_view_qt.h"

#include "Tovra/Runtime/notification_center.h"
#include "Tovra/Runtime/test_support.h"
#include "Tovra/StoreView/store_qt_test_support.h"
#include "Tovra/StoreView/store_test_support.h"
#include "Tovra/StoreView/store_widgets_qt.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QResizeEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>

namespace tovra::store {
namespace {

using host::TovraEntry;
using host::testing::FakeClient;
using host::testing::testApp;
using host::testing::waitUntil;
using testing::installed;

std::string ok(const std::string &data) { return R"({"id":"store","ok":true,"data":)" + data + "}"; }

// The pictures go to TOVRA_STORE_PICTURES when it is set (to look at them); otherwise the view
// is still drawn, and nothing is left behind.
void savePicture(QWidget *w, const char *name) {
    const QPixmap picture = w->grab();
    EXPECT_FALSE(picture.isNull());
    const QString dir = qEnvironmentVariable("TOVRA_STORE_PICTURES");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    EXPECT_TRUE(picture.save(dir + "/" + name + ".png"));
}

class StoreWindow : public ::testing::Test {
protected:
    void SetUp() override {
        testApp();
        testing::useLanguage("en");
        server_.set("/icon.png", {200, testing::png(64, 64), {}});
        server_.set("/shot1.png", {200, testing::png(704, 440), {}});
        server_.set("/shot2.png", {200, testing::png(440, 704), {}});
        client_ = std::make_shared<FakeClient>();
        // A request thread may outlive the test's views: it holds the registry, not the fixture.
        client_->reply = [shared = shared_](const std::string &r) {
            std::lock_guard lock(shared->mutex);
            shared->requests.push_back(r);
            if (r.find("tovra.registry_index") != std::string::npos)
                return r.find("plugins") != std::string::npos ? ok(R"({"plugins":[{"id":"maps","latest":"2.1.0"}]})")
                                                              : shared->index;
            if (r.find("plugins.list") != std::string::npos)
                return ok(R"({"plugins":[{"namespace":"maps","version":"2.0.0"}]})");
            return shared->action;
        };
    }

    std::string entryJson(const std::string &id, const std::string &name, const std::string &category,
                          const std::string &latest, const std::string &extra = "") {
        return R"({"id":")" + id + R"(","name":")" + name + R"(","category":")" + category + R"(","latest":")" +
               latest + R"(","platforms":["apple"])" + extra + "}";
    }

    void useDefaultIndex() {
        std::string icon = server_.url("/icon.png").toStdString();
        setIndex(ok(R"({"tovras":[)" +
                    entryJson("weather", "Weather", "utilities", "1.10.0",
                              R"(,"icon":")" + icon + R"(","description":"Forecasts for the places you keep, hour by hour.",)"
                              R"("author":{"name":"Ann","url":"https://ann.example"},"keywords":["forecast","rain"],)"
                              R"("license":"MIT","homepage":"https://weather.example","repository":"file:///src",)"
                              R"("updated_at":"2024-05-01T10:00:00Z","screenshots":[)"
                              R"({"url":")" + server_.url("/shot1.png").toStdString() + R"(","caption":"Today"},)"
                              R"({"url":")" + server_.url("/shot2.png").toStdString() + R"(","caption":""}])") +
                    "," + entryJson("notes", "Notes", "productivity", "3.0.0", R"(,"author":"Bo")") + "," +
                    entryJson("trail", "Trail Maps", "media", "1.0.0", R"(,"keywords":["hiking"])") + "," +
                    entryJson("clock", "Clock", "utilities", "1.0.0") + "]}"));
    }

    std::unique_ptr<StoreView> makeView() {
        StoreViewPlatform p;
        p.catalog.userClient = [shared = shared_, client = client_] {
            return shared->clientPresent ? client : nullptr;
        };
        p.catalog.postToMain = [](std::function<void()> w) {
            QMetaObject::invokeMethod(qApp, std::move(w), Qt::QueuedConnection);
        };
        p.catalog.installedChanged = [shared = shared_] { ++shared->reloads; };
        p.installed = [this] { return installed_; };
        p.openEntry = [this](const TovraEntry &e) { opened_.push_back(e.id); };
        p.openUrl = [this](const QUrl &u) { links_.push_back(u.toString().toStdString()); };
        auto view = std::make_unique<StoreView>(p);
        view->resize(960, 660);
        return view;
    }

    std::vector<std::string> requests() {
        std::lock_guard lock(shared_->mutex);
        return shared_->requests;
    }
    void setIndex(std::string text) {
        std::lock_guard lock(shared_->mutex);
        shared_->index = std::move(text);
    }
    void setAction(std::string text) {
        std::lock_guard lock(shared_->mutex);
        shared_->action = std::move(text);
    }
    bool sawRequest(const std::string &part) {
        for (auto &r : requests())
            if (r.find(part) != std::string::npos)
                return true;
        return false;
    }
    template <class T = QWidget> T *find(QWidget *root, const char *name) {
        return root->findChild<T *>(QString::fromLatin1(name));
    }
    // The page shows once the refresh that showing started has ended (no request thread is
    // left running when the test ends).
    bool showsPage(StoreView &v, const char *page) {
        return waitUntil([&] { return !v.catalog().state().loading && (v.settle(), v.page() == page); });
    }

    testing::PictureServer server_;
    struct Shared {
        std::mutex mutex;
        std::vector<std::string> requests;
        std::string index;
        std::string action = ok("{}");
        bool clientPresent = true; // main thread
        int reloads = 0;           // main thread
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::shared_ptr<FakeClient> client_;
    std::vector<TovraEntry> installed_;
    std::vector<std::string> opened_, links_;
};

TEST_F(StoreWindow, ListsTheCatalogueWithInstalledAndUpdatableEntries) {
    useDefaultIndex();
    installed_ = {installed("weather", "1.2.0"), installed("notes", "3.0.0"),
                  installed("trail", "1.0.0", std::vector<TovraEntry::PluginRequire>{{"maps", "^2.0.0"}})};
    auto view = makeView();
    view->show();
    ASSERT_TRUE(showsPage(*view, "list"));
    view->settle();
    // Sidebar: All, Installed, then the categories in code-point order.
    for (const char *name : {"store.filter.all", "store.filter.installed", "store.filter.media",
                             "store.filter.productivity", "store.filter.utilities"})
        EXPECT_NE(find(view.get(), name), nullptr) << name;
    EXPECT_NE(find(view.get(), "store.card.weather.update"), nullptr); // 1.2.0 < 1.10.0
    EXPECT_NE(find(view.get(), "store.card.notes.open"), nullptr);
    EXPECT_EQ(find(view.get(), "store.card.notes.update"), nullptr);
    EXPECT_NE(find(view.get(), "store.card.trail.update"), nullptr); // its plugin maps has 2.1.0
    EXPECT_NE(find(view.get(), "store.card.clock.install"), nullptr);
    waitUntil([&] { return false; }, 500); // the icon arrives
    savePicture(view.get(), "store-list");

    // The query narrows the list; the counts stay.
    auto countOf = [&](const char *row) {
        auto *b = find(view.get(), row);
        auto labels = b->findChildren<QLabel *>();
        return labels.back()->text();
    };
    EXPECT_EQ(countOf("store.filter.utilities"), "2");
    find<QLineEdit>(view.get(), "store.search")->setText("FORECAST");
    view->settle();
    EXPECT_EQ(countOf("store.filter.utilities"), "2");
    EXPECT_EQ(countOf("store.filter.all"), "4");
    EXPECT_TRUE(find(view.get(), "store.card.weather")->isVisible());
    EXPECT_FALSE(find(view.get(), "store.card.clock") && find(view.get(), "store.card.clock")->isVisible());
    find<QLineEdit>(view.get(), "store.search")->setText("nothing like it");
    view->settle();
    EXPECT_EQ(view->page(), "noResults");
    find<QLineEdit>(view.get(), "store.search")->setText("");
    find<QPushButton>(view.get(), "store.filter.installed")->click();
    view->settle();
    EXPECT_FALSE(find(view.get(), "store.card.clock")->isVisible());

    // Open goes to the shell's opener with the installed entry.
    find<QPushButton>(view.get(), "store.card.notes.open")->click();
    EXPECT_EQ(opened_, std::vector<std::string>{"notes"});
}

TEST_F(StoreWindow, DetailViewerAndLinks) {
    useDefaultIndex();
    installed_ = {installed("weather", "1.2.0")};
    auto view = makeView();
    view->show();
    ASSERT_TRUE(showsPage(*view, "list"));
    view->settle();
    QWidget *card = find(view.get(), "store.card.weather");
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(200, 20));
    ASSERT_EQ(view->page(), "detail");
    EXPECT_EQ(view->columnTitle(), "Weather");
    EXPECT_EQ(view->columnSubtitle(), "v1.10.0");
    EXPECT_NE(find(view.get(), "detail.update"), nullptr);
    EXPECT_NE(find(view.get(), "detail.uninstall"), nullptr);
    // The repository's file address is not a link, so its row is left out.
    EXPECT_NE(find(view.get(), "detail.meta.Homepage"), nullptr);
    EXPECT_EQ(find(view.get(), "detail.meta.Repository"), nullptr);
    waitUntil([&] { return false; }, 600);
    savePicture(view.get(), "store-detail");

    QTest::mouseClick(find(view.get(), "detail.shot.0"), Qt::LeftButton);
    ASSERT_EQ(view->page(), "viewer");
    EXPECT_EQ(view->columnTitle(), "Today");
    EXPECT_EQ(view->columnSubtitle(), "1 / 2");
    QPushButton *prev = find<QPushButton>(view.get(), "viewer.prev");
    QPushButton *next = find<QPushButton>(view.get(), "viewer.next");
    EXPECT_FALSE(prev->isEnabled());
    waitUntil([&] { return false; }, 600);
    savePicture(view.get(), "store-viewer");
    next->click();
    EXPECT_EQ(view->columnSubtitle(), "2 / 2");
    EXPECT_EQ(view->columnTitle(), "Screenshot"); // an empty caption
    EXPECT_FALSE(next->isEnabled());
    find<QPushButton>(view.get(), "store.back")->click();
    EXPECT_EQ(view->page(), "detail");
    find<QPushButton>(view.get(), "store.back")->click();
    EXPECT_EQ(view->page(), "list");

    // A language change drops the pushed pages and reads the catalogue again.
    QTest::mouseClick(find(view.get(), "store.card.weather"), Qt::LeftButton, {}, QPoint(200, 20));
    ASSERT_EQ(view->page(), "detail");
    size_t before = requests().size();
    host::NotificationCenter::shared().post({std::string(host::kLocaleChanged), nullptr, ""});
    EXPECT_EQ(view->page(), "list");
    EXPECT_TRUE(waitUntil([&] { return requests().size() >= before + 3; }));
    EXPECT_TRUE(showsPage(*view, "list"));
}

TEST_F(StoreWindow, UninstallAsksFirstAndAFailureRaisesTheAlert) {
    useDefaultIndex();
    installed_ = {installed("notes", "3.0.0")};
    auto view = makeView();
    view->show();
    ASSERT_TRUE(showsPage(*view, "list"));
    view->settle();
    auto *uninstall = find<QAction>(view.get(), "store.card.notes.uninstall");
    ASSERT_NE(uninstall, nullptr);
    uninstall->trigger();
    auto *box = find<QMessageBox>(view.get(), "store.uninstall");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Uninstall Notes?");
    find<QPushButton>(box, "store.uninstall.cancel")->click();
    waitUntil([&] { return false; }, 200);
    EXPECT_FALSE(sawRequest("tovra.uninstall"));

    setAction(R"({"ok":false,"error":{"code":"INTERNAL","message":"disk full"}})");
    find<QAction>(view.get(), "store.card.notes.uninstall")->trigger();
    box = find<QMessageBox>(view.get(), "store.uninstall");
    ASSERT_NE(box, nullptr);
    find<QPushButton>(box, "store.uninstall.confirm")->click();
    ASSERT_TRUE(waitUntil([&] { return find(view.get(), "store.alert") != nullptr; }));
    EXPECT_TRUE(sawRequest(R"("action":"tovra.uninstall","params":{"app_id":"notes"})"));
    auto *alert = find<QMessageBox>(view.get(), "store.alert");
    EXPECT_EQ(alert->informativeText(), "Couldn't complete the request.\n\ndisk full");
    find<QPushButton>(alert, "store.alert.ok")->click();
    EXPECT_FALSE(view->catalog().state().actionError);
    EXPECT_EQ(shared_->reloads, 0);

    setAction(ok("{}"));
    find<QPushButton>(view.get(), "store.card.clock.install")->click();
    ASSERT_TRUE(waitUntil([&] { return shared_->reloads == 1; }));
    EXPECT_TRUE(sawRequest(R"({"name":"clock","version":"1.0.0"})"));
}

TEST_F(StoreWindow, ErrorAndEmptyStates) {
    setIndex(R"({"id":"store","ok":false,"error":{"code":"REGISTRY_FETCH","message":"registry returned HTTP 404"}})");
    auto view = makeView();
    view->show();
    ASSERT_TRUE(showsPage(*view, "error"));
    savePicture(view.get(), "store-error");
    waitUntil([] { return false; }, 300);
    size_t indexRequests = 0;
    for (auto &r : requests())
        indexRequests += r.find("tovra.registry_index") != std::string::npos;
    EXPECT_EQ(indexRequests, 1u); // one refresh per showing
    shared_->clientPresent = false;
    auto noRuntime = makeView();
    noRuntime->show();
    ASSERT_TRUE(showsPage(*noRuntime, "error"));
    EXPECT_EQ(noRuntime->catalog().state().error, "user runtime not ready");
    shared_->clientPresent = true;
    setIndex(ok(R"({"tovras":[]})"));
    auto empty = makeView();
    empty->show();
    ASSERT_TRUE(showsPage(*empty, "empty"));
}

TEST_F(StoreWindow, CardsAreBuiltAsTheyScrollIntoView) {
    std::string entries;
    for (int i = 0; i < 300; ++i)
        entries += (i ? "," : "") + entryJson("t" + std::to_string(1000 + i), "Tovra " + std::to_string(1000 + i), "data", "1.0.0");
    setIndex(ok(R"({"tovras":[)" + entries + "]}"));
    auto view = makeView();
    view->show();
    ASSERT_TRUE(showsPage(*view, "list"));
    view->settle();
    int first = view->cardsBuilt();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 20);
    auto *list = view->findChild<QScrollArea *>("store.list");
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    EXPECT_LT(view->cardsBuilt(), 40);
    EXPECT_NE(find(view.get(), "store.card.t1299"), nullptr);
}

TEST_F(StoreWindow, ACatalogueReplacedUnderTheListIsNeverReadStale) {
    // Between a refresh's answer replacing the catalogue and the view's next pass, the list
    // still moves: it scrolls, it is laid out again (as a change of language does).
    auto indexOf = [&](const char *prefix, int count) {
        std::string entries;
        for (int i = 0; i < count; ++i)
            entries += (i ? "," : "") + entryJson(prefix + std::to_string(1000 + i), prefix + std::to_string(i), "data", "1.0.0");
        return ok(R"({"tovras":[)" + entries + "]}");
    };
    setIndex(indexOf("a", 300));
    auto view = makeView();
    view->show();
    ASSERT_TRUE(showsPage(*view, "list"));
    auto *list = view->findChild<QScrollArea *>("store.list");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        setIndex(indexOf(round % 2 ? "a" : "b", 300 - 50 * round));
        bool done = false;
        view->catalog().refresh([&] {
            list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / (round + 2));
            view->resize(900 + 20 * round, 640);
            QResizeEvent resized(list->widget()->size() + QSize(1, 0), list->widget()->size());
            QApplication::sendEvent(list->widget(), &resized);
            done = true;
        });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        // A locale change in the same window: its list is emptied and loaded again.
        host::NotificationCenter::shared().post({std::string(host::kLocaleChanged), nullptr, ""});
        ASSERT_TRUE(showsPage(*view, "list"));
        list->verticalScrollBar()->setValue(0);
        const std::string first = (round % 2 ? "a" : "b") + std::string("1000");
        EXPECT_TRUE(waitUntil([&] { return find(view.get(), ("store.card." + first).c_str()) != nullptr; }));
    }
}

} // namespace
} // namespace tovra::store

namespace tovra::store {
namespace {

// The dark appearance is a palette whose window colour is darker than its text; the detail page
// then shows the dark screenshots.
TEST(StoreAppearance, DarkIsAWindowDarkerThanItsText) {
    host::testing::testApp();
    QWidget light;
    QPalette pal = light.palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    light.setPalette(pal);
    EXPECT_FALSE(isDarkAppearance(&light));
    QWidget dark;
    pal.setColor(QPalette::Window, QColor(30, 30, 30));
    pal.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setPalette(pal);
    EXPECT_TRUE(isDarkAppearance(&dark));
}

} // namespace
} // namespace tovra::store
