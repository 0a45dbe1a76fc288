#include "Tovra/SettingsView/settings_view_qt.h"

#include "Tovra/Launcher/prefs_test_support.h"
#include "Tovra/Launcher/qt_test_app.h"
#include "Tovra/Launcher/recorder_field_qt.h"
#include "Tovra/Onboarding/onboarding_view_qt.h"
#include "Tovra/SettingsView/general_settings.h"
#include "Tovra/SettingsView/settings_test_support.h"
#include "Tovra/Runtime/notification_center.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QUrl>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace tovra::host {
namespace {

using testing::RecordingClient;
using testing::savePicture;
using testing::testApp;
using testing::waitUntil;

using testing::MemoryPrefs;

// Preferences in the test's hands and no tables: the texts are the English keys.
struct Prefs {
    std::map<std::string, std::string> stored;
    Prefs() {
        L10nPlatform p;
        p.environmentLocale = [] { return std::nullopt; };
        p.storedPreference = [this]() -> std::optional<std::string> {
            auto it = stored.find("preferredLocale");
            return it == stored.end() ? std::nullopt : std::optional(it->second);
        };
        p.storePreference = [this](const std::string &v) { stored["preferredLocale"] = v; };
        p.systemLanguage = [] { return "en"; };
        p.setProcessLanguages = [](const std::vector<std::string> &) {};
        L10n::configure(std::move(p));
    }
    ~Prefs() { L10n::configure({}); }
};

template <typename W> W *find(QWidget &root, const char *name) { return root.findChild<W *>(name); }

const double kNow = nowUnixMs();

std::string jobsReply() {
    auto ms = [](double offsetS) { return std::to_string(int64_t(kNow + offsetS * 1000)); };
    return R"({"ok":true,"data":{"jobs":[)"
           R"({"app_id":"wx","job_id":"refresh","trigger_kind":"interval","handler":"tick","while_cond":"always",)"
           R"("next_fire_at_ms":)" + ms(300) + R"(,"last_fire_at_ms":)" + ms(-120) +
           R"(,"last_status":"ok","app_name":"Weather","paused":false,"bg_active":true},)"
           R"({"app_id":"mail","job_id":"sync","trigger_kind":"cron","handler":"sync","while_cond":"always",)"
           R"("next_fire_at_ms":)" + ms(3600) + R"(,"last_fire_at_ms":)" + ms(-7200) +
           R"(,"last_status":"err","app_name":"Mail","paused":true,"bg_active":false},)"
           R"({"app_id":"notes","job_id":"index","trigger_kind":"event","handler":"reindex","while_cond":"window_open",)"
           R"("next_fire_at_ms":0,"last_fire_at_ms":0,"last_status":"never","app_name":"Notes"}]}})";
}

std::string runsReply() {
    auto ms = [](double offsetS) { return std::to_string(int64_t(kNow + offsetS * 1000)); };
    return R"({"ok":true,"data":{"runs":[)"
           R"({"started_at_ms":)" + ms(-60) + R"(,"finished_at_ms":)" + ms(-58.75) +
           R"(,"status":"ok","reason":"","output":"  fetched 12 items\n"},)"
           R"({"started_at_ms":)" + ms(-3600) + R"(,"finished_at_ms":)" + ms(-3599.5) +
           R"(,"status":"err","reason":"network unreachable","output":""}]}})";
}

struct Window {
    Prefs prefs;
    MemoryPrefs hotkeys;
    std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>([](const RecordingClient::Call &c) {
        if (c.request.find("scheduler.list") != std::string::npos)
            return std::optional(jobsReply());
        if (c.request.find("scheduler.runs") != std::string::npos)
            return std::optional(runsReply());
        return std::optional<std::string>(R"({"ok":true,"data":{}})");
    });
    std::unique_ptr<SettingsView> view;
    explicit Window(bool withClient = true) {
        testApp();
        auto c = client;
        SettingsView::Setup s;
        s.userClient = [c, withClient]() -> std::shared_ptr<TovraClient> { return withClient ? c : nullptr; };
        s.hotkeys = &hotkeys;
        view = std::make_unique<SettingsView>(std::move(s));
        view->show();
    }
    ~Window() {
        view.reset();
        // Requests still on the pool end before the client's script goes.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    void tap(const char *name) {
        auto *b = view->findChild<QAbstractButton *>(name);
        ASSERT_NE(b, nullptr) << name;
        b->click();
        QCoreApplication::processEvents();
    }
};

TEST(SettingsWindow, OpensOnGeneralAndEachSectionReadsThePreferencesAgain) {
    Window w;
    EXPECT_EQ(w.view->section(), SettingsView::Section::general);
    auto *picker = find<QComboBox>(*w.view, "general.language");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentText(), "Follow System");
    EXPECT_TRUE(w.prefs.stored.empty()); // showing the pane stored nothing
    EXPECT_EQ(find<QLabel>(*w.view, "general.version")->text().toStdString(), hostVersionLabel());

    w.prefs.stored["preferredLocale"] = "zh"; // changed elsewhere
    w.tap("settings.launcher");
    w.tap("settings.general");
    picker = find<QComboBox>(*w.view, "general.language");
    EXPECT_EQ(picker->currentText(), "中文");
    savePicture(w.view->grab(), "settings_general.png");

    int posts = 0;
    auto token = NotificationCenter::shared().observe(kLocaleChanged, [&](const Notification &) { ++posts; });
    picker->setCurrentIndex(3);
    EXPECT_EQ(w.prefs.stored["preferredLocale"], "ja");
    EXPECT_EQ(posts, 1);
    NotificationCenter::shared().remove(token);
    // The pane is rebuilt a turn later in the new language, with the new choice shown.
    ASSERT_TRUE(waitUntil([&] {
        auto *p = find<QComboBox>(*w.view, "general.language");
        return p && p != picker && p->currentText() == "日本語";
    }));
}

TEST(SettingsWindow, ClearShortcutRemovesBothNumbers) {
    Window w;
    HotkeyPreference::write(w.hotkeys, HotkeyValue{49, kModCommand | kModShift});
    int changed = 0;
    HotkeyPreference::setChangedHandler([&] { ++changed; });
    w.tap("settings.launcher");
    auto *clear = find<QToolButton>(*w.view, "launcher.clear");
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(clear->isVisible());
    auto *recorder = static_cast<RecorderField *>(w.view->findChild<QWidget *>("hotkey.recorder"));
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->labelText(), QString::fromStdString(HotkeyPreference::describe({49, kModCommand | kModShift})));
    savePicture(w.view->grab(), "settings_launcher.png");
    w.tap("launcher.clear");
    EXPECT_TRUE(w.hotkeys.values.empty());
    EXPECT_EQ(changed, 1);
    EXPECT_FALSE(clear->isVisible());

    // Recording one shows the button again and stores it at once.
    recorder->setFocus();
    recorder->model().focusIn();
    QTest::keyClick(recorder, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(HotkeyPreference::read(w.hotkeys).has_value());
    EXPECT_TRUE(clear->isVisible());
    HotkeyPreference::setChangedHandler(nullptr);
}

TEST(SettingsWindow, ActivityListsJobsAndAJobsPageRunsAndSwitches) {
    Window w;
    w.tap("settings.activity");
    ASSERT_TRUE(waitUntil([&] { return find<QPushButton>(*w.view, "activity.wx::refresh") != nullptr; }));
    EXPECT_NE(find<QPushButton>(*w.view, "activity.mail::sync"), nullptr);
    EXPECT_EQ(w.client->requests().front(), R"({"id":"settings-sched","action":"scheduler.list","params":{}})");
    w.view->resize(760, 500);
    QCoreApplication::processEvents();
    savePicture(w.view->grab(), "settings_activity.png");

    w.tap("activity.mail::sync");
    auto *page = qobject_cast<JobDetailView *>(w.view->stack()->currentWidget());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return page->model().runs().has_value(); }));
    EXPECT_NE(find<QCheckBox>(*page, "job.background"), nullptr);
    EXPECT_NE(find<QLabel>(*page, "job.footer"), nullptr);
    QCoreApplication::processEvents();
    savePicture(w.view->grab(), "settings_job.png");

    size_t before = w.client->calls().size();
    w.tap("job.background");
    ASSERT_TRUE(waitUntil([&] { return find<QLabel>(*page, "job.footer") == nullptr; }));
    w.tap("job.run");
    ASSERT_TRUE(waitUntil([&] { return w.client->calls().size() >= before + 3; }));
    // The switch and the run go on workers of their own, in either order; the history is
    // fetched after the run's answer.
    auto reqs = w.client->requests();
    std::vector<std::string> sent(reqs.begin() + before, reqs.end());
    const std::string bg = R"({"id":"sched-bg","action":"scheduler.set_background","params":{"app_id":"mail","active":true}})";
    const std::string run =
        R"({"id":"sched-run","action":"scheduler.run_job","params":{"app_id":"mail","job_id":"sync","handler":"sync","launch":true}})";
    const std::string runs = R"({"id":"sched-runs","action":"scheduler.runs","params":{"app_id":"mail","job_id":"sync"}})";
    auto at = [&](const std::string &r) { return std::find(sent.begin(), sent.end(), r) - sent.begin(); };
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_LT(at(bg), 3);
    EXPECT_LT(at(run), at(runs));
    EXPECT_LT(at(runs), 3);

    // A job that needs its window: no background switch, no footer.
    w.tap("job.back");
    ASSERT_TRUE(waitUntil([&] { return find<QPushButton>(*w.view, "activity.notes::index") != nullptr; }));
    w.tap("activity.notes::index");
    page = qobject_cast<JobDetailView *>(w.view->stack()->currentWidget());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(find<QCheckBox>(*page, "job.background"), nullptr);
    EXPECT_EQ(find<QLabel>(*page, "job.footer"), nullptr);
    EXPECT_NE(find<QCheckBox>(*page, "job.paused"), nullptr);
    EXPECT_EQ(w.client->onMainThread(), 0);
}

// Rows are kept per job across refreshes, follow the reply's order, and go with their job.
TEST(SettingsWindow, ARefreshReordersKeepsAndDropsRows) {
    Prefs prefs;
    testApp();
    std::mutex m;
    std::string reply = jobsReply();
    auto client = std::make_shared<RecordingClient>([&](const RecordingClient::Call &) {
        std::lock_guard lock(m);
        return std::optional(reply);
    });
    BackgroundActivitySection pane(qtSchedContext([client] { return client; }));
    pane.show();
    ASSERT_TRUE(waitUntil([&] { return pane.model().jobs().size() == 3; }));
    QCoreApplication::processEvents();
    // The rows shown, from the top down.
    auto order = [&] {
        std::vector<std::pair<int, std::string>> rows;
        for (auto *b : pane.findChildren<QPushButton *>())
            if (b->property("jobRow").toBool() && b->isVisibleTo(&pane))
                rows.emplace_back(b->mapTo(&pane, QPoint(0, 0)).y(), b->objectName().toStdString());
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> names;
        for (auto &r : rows)
            names.push_back(r.second);
        return names;
    };
    EXPECT_EQ(order(), (std::vector<std::string>{"activity.wx::refresh", "activity.mail::sync", "activity.notes::index"}));
    QPushButton *kept = find<QPushButton>(pane, "activity.notes::index");
    {
        std::lock_guard lock(m);
        reply = R"({"ok":true,"data":{"jobs":[{"app_id":"notes","job_id":"index","paused":true},)"
                R"({"app_id":"wx","job_id":"refresh","last_status":"err"}]}})";
    }
    pane.model().load();
    ASSERT_TRUE(waitUntil([&] { return pane.model().jobs().size() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(order(), (std::vector<std::string>{"activity.notes::index", "activity.wx::refresh"}));
    EXPECT_EQ(find<QPushButton>(pane, "activity.notes::index"), kept);
    EXPECT_EQ(find<QPushButton>(pane, "activity.mail::sync"), nullptr);
    {
        std::lock_guard lock(m);
        reply = R"({"ok":false})";
    }
    pane.model().load();
    ASSERT_TRUE(waitUntil([&] { return pane.model().loadError().has_value(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(order().empty()); // the error alone shows
    QThreadPool::globalInstance()->waitForDone();
}

// Many jobs come in one refresh: only the rows in view are built and laid out, not the whole
// list (which kept the main thread busy for seconds at a thousand jobs); the others are built
// as they scroll into view.
TEST(SettingsWindow, ManyJobsAreLaidOutOnce) {
    Prefs prefs;
    testApp();
    constexpr int kJobs = 300;
    std::string reply = R"({"ok":true,"data":{"jobs":[)";
    for (int i = 0; i < kJobs; ++i)
        reply += (i ? "," : "") + std::string(R"({"app_id":"a","job_id":"j)") + std::to_string(i) + R"("})";
    reply += "]}}";
    auto client = std::make_shared<RecordingClient>([&](const RecordingClient::Call &) { return std::optional(reply); });
    struct Counter : QObject {
        int geometryChanges = 0;
        bool eventFilter(QObject *o, QEvent *e) override {
            if ((e->type() == QEvent::Move || e->type() == QEvent::Resize) && o->property("jobRow").toBool())
                ++geometryChanges;
            return false;
        }
    } counter;
    BackgroundActivitySection pane(qtSchedContext([client] { return client; }));
    pane.resize(560, 480);
    pane.show();
    QCoreApplication::processEvents();
    qApp->installEventFilter(&counter);
    ASSERT_TRUE(waitUntil([&] { return pane.model().jobs().size() == size_t(kJobs); }));
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&counter);
    EXPECT_NE(find<QPushButton>(pane, "activity.a::j0"), nullptr);
    EXPECT_EQ(find<QPushButton>(pane, "activity.a::j299"), nullptr) << "out of view: not built";
    int built = 0;
    for (auto *b : pane.findChildren<QPushButton *>())
        built += b->property("jobRow").toBool();
    EXPECT_LT(built, 30);
    EXPECT_LE(counter.geometryChanges, 4 * built);
    auto *scroll = pane.findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    ASSERT_NE(find<QPushButton>(pane, "activity.a::j299"), nullptr);
    EXPECT_TRUE(find<QPushButton>(pane, "activity.a::j299")->isVisibleTo(&pane));
    EXPECT_FALSE(find<QPushButton>(pane, "activity.a::j0")->isVisibleTo(&pane)) << "scrolled away: no longer shown";
    QThreadPool::globalInstance()->waitForDone();
}

// Each row shows its two lines whole: the row is as high as both, and the second line (next run,
// last run, the bolt or "Only when open") lies below the first, inside the row.
TEST(SettingsWindow, EachJobRowShowsBothLinesWhole) {
    Prefs prefs;
    testApp();
    auto client = std::make_shared<RecordingClient>([&](const RecordingClient::Call &) { return std::optional(jobsReply()); });
    BackgroundActivitySection pane(qtSchedContext([client] { return client; }));
    pane.resize(560, 480);
    pane.show();
    ASSERT_TRUE(waitUntil([&] { return pane.model().jobs().size() == 3; }));
    QCoreApplication::processEvents();
    int rows = 0;
    for (auto *row : pane.findChildren<QPushButton *>()) {
        if (!row->property("jobRow").toBool() || !row->isVisibleTo(&pane))
            continue;
        ++rows;
        int line1Bottom = 0, line2Top = row->height();
        const SchedJob *job = nullptr;
        for (const SchedJob &j : pane.model().jobs())
            if (row->objectName().toStdString() == "activity." + j.id)
                job = &j;
        ASSERT_NE(job, nullptr);
        std::set<QString> line1{QString::fromStdString(job->name), QString::fromStdString(job->jobId),
                                QString::fromStdString(job->triggerKind), "\u2705", "\u274C", "\u23F3"};
        for (auto *l : row->findChildren<QLabel *>()) {
            if (!l->isVisibleTo(row) || l->text().isEmpty())
                continue;
            QRect r(l->mapTo(row, QPoint(0, 0)), l->size());
            EXPECT_GE(r.top(), 0) << l->text().toStdString();
            EXPECT_LE(r.bottom(), row->height()) << l->text().toStdString();
            EXPECT_GE(l->height(), l->fontMetrics().height()) << "clipped: " << l->text().toStdString();
            if (line1.contains(l->text()))
                line1Bottom = std::max(line1Bottom, r.bottom());
            else
                line2Top = std::min(line2Top, r.top());
        }
        EXPECT_LT(line1Bottom, line2Top) << row->objectName().toStdString();
        EXPECT_GE(row->height(), 2 * row->fontMetrics().height()) << row->objectName().toStdString();
    }
    EXPECT_EQ(rows, 3);
    QThreadPool::globalInstance()->waitForDone();
}

TEST(SettingsWindow, ActivityWithoutARuntimeSaysSoAndSendsNothing) {
    Window w(false);
    w.tap("settings.activity");
    QCoreApplication::processEvents();
    bool found = false;
    for (QLabel *l : w.view->findChildren<QLabel *>())
        found |= l->text() == "Background service isn't ready.";
    EXPECT_TRUE(found);
    EXPECT_TRUE(w.client->calls().empty());
}

// Catches the desktop's opening of file addresses.
class FileOpener : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> opened;
public slots:
    void open(const QUrl &u) { opened.push_back(u); }
};

TEST(SettingsWindow, RevealWithoutAFileManagerOpensTheDirectory) {
    testApp();
    FileOpener opener;
    QDesktopServices::setUrlHandler("file", &opener, "open");
    // No file manager answers ShowItems on the test's bus (or there is no bus): the directory
    // itself opens.
    revealInFileManager("/srv/tovra data");
    ASSERT_TRUE(waitUntil([&] { return !opener.opened.empty(); }));
    EXPECT_EQ(opener.opened[0], QUrl::fromLocalFile("/srv/tovra data"));
    QDesktopServices::unsetUrlHandler("file");
}

TEST(Onboarding, ThreeStepsMarkAndLater) {
    testApp();
    Prefs prefs;
    int finished = 0, marks = 0;
    std::function<void(bool)> answer;
    OnboardingModel::Actions a;
    a.onFinish = [&] { ++finished; };
    a.onOpenStore = [] {};
    a.requestPermission = [&](std::function<void(bool)> done) { answer = std::move(done); };
    a.markInitialized = [&] { ++marks; };
    OnboardingView view(a);
    view.show();
    QCoreApplication::processEvents();
    savePicture(view.grab(), "onboarding_welcome.png");
    // The step number is drawn as a keycap, not left to a font without one.
    auto *keycap = view.findChild<QWidget *>("onboarding.keycap");
    ASSERT_NE(keycap, nullptr);
    EXPECT_EQ(keycap->accessibleName(), "1");
    EXPECT_GT(keycap->width(), 10);
    QTest::keyClick(&view, Qt::Key_Return); // the default button
    ASSERT_TRUE(waitUntil([&] { return bool(answer); }));
    EXPECT_EQ(marks, 0);
    EXPECT_EQ(view.model().step(), OnboardingModel::Step::requestNotif);
    savePicture(view.grab(), "onboarding_request.png");
    answer(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(marks, 1);
    auto *result = find<QLabel>(view, "onboarding.result");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->text(),
              "Notifications not granted (you can enable in System Settings). The menubar entry is ready.");
    savePicture(view.grab(), "onboarding_done.png");
    find<QPushButton>(view, "onboarding.later")->click();
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
}

} // namespace
} // namespace tovra::host

#include "settings_view_qt_test.moc"
