// The host view's loading: callbacks off the GUI thread, results back on it, reload and
// state notifications filtered by tovra, and the frames of drawn nodes by path.
#include "TovraNativeRuntime/core/hit_frames.h"
#include "TovraNativeRuntime/widgets/native_host_view.h"
#include "TovraNativeRuntime/widgets/native_notifications.h"
#include "TovraNativeRuntime/widgets/test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace tovra::native;

namespace {

QLabel *labelAt(QWidget *root, const QString &path) {
    for (QLabel *l : root->findChildren<QLabel *>())
        if (l->property("tovraAxPath").toString() == path)
            return l;
    return nullptr;
}

} // namespace

TEST(NativeHostView, FetchFailureShowsTheErrorUntilAReloadSucceeds) {
    std::atomic<int> calls{0};
    std::atomic<bool> offGui{true};
    QThread *gui = QThread::currentThread();
    auto source = [&]() -> std::optional<std::string> {
        if (QThread::currentThread() == gui)
            offGui = false;
        if (calls++ == 0)
            return std::nullopt;
        return std::string(R"({"type":"TestText","props":{"content":"loaded"}})");
    };
    NativeHostView v("fetch-app", "Fetch", std::nullopt, source, nullptr, nullptr, nullptr, nullptr);
    v.resize(300, 200);
    v.show();
    ASSERT_TRUE(waitFor([&] { return v.loadError().has_value(); }));
    EXPECT_EQ(*v.loadError(), "uiSource returned nil");
    // Another tovra's reload is ignored; one for this tovra fetches again.
    NativeNotifications::shared().postHostReload("someone-else");
    QCoreApplication::processEvents();
    NativeNotifications::shared().postHostReload("fetch-app");
    ASSERT_TRUE(waitFor([&] { return labelAt(&v, "ui") != nullptr; }));
    EXPECT_EQ(labelAt(&v, "ui")->text(), "loaded");
    EXPECT_FALSE(v.loadError());
    EXPECT_EQ(calls.load(), 2);
    EXPECT_TRUE(offGui.load());
}

TEST(NativeHostView, StateNoticeAppliesOneSnapshotAndBootstrapRunsOnce) {
    std::atomic<int> boots{0}, snaps{0};
    NativeHostView v(
        "state-app", "State", R"({"type":"TestText","props":{"content":{"op":"state","path":"/state/n"}}})", nullptr,
        nullptr, nullptr, [&](std::shared_ptr<ScopeRegistry>) { ++boots; },
        [&]() -> std::optional<std::string> {
            ++snaps;
            return std::string(R"({"state":{"n":"from core"}})");
        });
    v.show();
    ASSERT_TRUE(waitFor([&] { return boots.load() == 1; }));
    v.hide();
    v.show();
    NativeNotifications::shared().postStateChanged("state-app", "/state/n");
    ASSERT_TRUE(waitFor([&] { return labelAt(&v, "ui") && labelAt(&v, "ui")->text() == "from core"; }));
    EXPECT_EQ(snaps.load(), 1);
    EXPECT_EQ(boots.load(), 1);
}

TEST(NativeHostView, UnreadableTextsDrawNothingAndSetNoError) {
    for (const char *ui : {"[1,2]", R"({"props":{}})", "not json"}) {
        NativeHostView v("bad-app", "Bad", std::string(ui), nullptr, nullptr, nullptr, nullptr, nullptr);
        v.show();
        v.passNow();
        EXPECT_EQ(v.root(), nullptr) << ui;
        EXPECT_FALSE(v.loadError()) << ui;
        EXPECT_EQ(v.reconciler().census().created, 0u) << ui;
    }
}

TEST(NativeHostView, FramesByPathInTheViewsCoordinates) {
    NativeHostView v("frames-app", "Frames", R"({"type":"TestStack","props":{"className":"p-2"},"children":[
        {"type":"TestText","props":{"content":"a"}},{"type":"TestText","props":{"content":"b"}}]})",
                     nullptr, nullptr, nullptr, nullptr, nullptr);
    v.resize(300, 200);
    v.show();
    QLabel *b = nullptr;
    ASSERT_TRUE(waitFor([&] { return (b = labelAt(&v, "ui.children[1]")) != nullptr && b->isVisible(); }));
    QCoreApplication::processEvents();
    auto f = HitFrameStore::shared().frame("frames-app", "ui.children[1]");
    ASSERT_TRUE(f);
    QPoint p = b->mapTo(&v, QPoint(0, 0));
    EXPECT_EQ(*f, (FrameRect{double(p.x()), double(p.y()), double(b->width()), double(b->height())}));
    EXPECT_EQ(f->x, 8);
    EXPECT_EQ(HitFrameStore::shared().frame("frames-app", "ui.children[7]"), std::nullopt);
}
