// The keyed reconciler under a host view, offscreen: what is drawn for each type, how nodes
// are named, and that a state change re-applies only what changed.
#include "TovraNativeRuntime/core/prop_resolver.h"
#include "TovraNativeRuntime/widgets/native_host_view.h"
#include "TovraNativeRuntime/widgets/native_notifications.h"
#include "TovraNativeRuntime/widgets/test_support.h"
#include "TovraNativeRuntime/widgets/test_views.h"
#include "core/tovra.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace tovra::native;

namespace {

// Lets every queued pass run.
void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

std::unique_ptr<NativeHostView> host(const std::string &ui) {
    auto v = std::make_unique<NativeHostView>("test", "Test", ui, nullptr, nullptr, nullptr, nullptr, nullptr);
    v->resize(480, 640);
    v->show();
    settle();
    return v;
}

QWidget *byPath(QWidget *root, const QString &path) {
    for (QWidget *w : root->findChildren<QWidget *>())
        if (w->property("tovraAxPath").toString() == path)
            return w;
    return nullptr;
}

} // namespace

TEST(Reconciler, TypesWithoutViewDrawTheMarkerAndTheRestDraws) {
    auto v = host(R"({"type":"TestStack","children":[
        {"type":"TestText","props":{"content":"before"}},
        {"type":"TrayMenu"},
        {"type":"button"},
        {"type":"Button","props":{"label":"no view yet"}},
        {"type":"TestText","props":{"content":"after"}}]})");
    struct Case {
        const char *path, *text;
    } cases[] = {{"ui.children[0]", "before"},
                 {"ui.children[1]", "[unsupported: TrayMenu]"},
                 {"ui.children[2]", "[unsupported: button]"},
                 {"ui.children[3]", "[unsupported: Button]"},
                 {"ui.children[4]", "after"}};
    for (const auto &c : cases) {
        auto *label = qobject_cast<QLabel *>(byPath(v.get(), c.path));
        ASSERT_NE(label, nullptr) << c.path;
        EXPECT_EQ(label->text().toStdString(), c.text) << c.path;
        EXPECT_TRUE(label->isVisible()) << c.path;
    }
    if (const char *out = getenv("TOVRA_WIDGETS_PNG_DIR"))
        v->grab().save(QString(out) + "/unsupported.png");
}

TEST(Reconciler, NamesAndIdentifiers) {
    auto v = host(R"({"type":"TestStack","children":[
        {"type":"TestText","props":{"content":"t"}},
        {"type":"Button"},
        {"type":"TestText","id":"save"},
        {"type":"TestText","id":"__tv_confirm"},
        {"type":"TestRows","props":{"rows":[1,2,3]},"item":
            {"type":"TestStack","children":[{"type":"TestText"},{"type":"Button"}]}}]})");
    QWidget *text = byPath(v.get(), "ui.children[0]");
    QWidget *button = byPath(v.get(), "ui.children[1]");
    ASSERT_TRUE(text && button);
    EXPECT_EQ(text->property("tovraRendererId").toString(), "TestText#0");
    EXPECT_EQ(button->property("tovraRendererId").toString(), "Button#1");
    EXPECT_EQ(byPath(v.get(), "ui.children[2]")->property("tovraRendererId").toString(), "save");
    // Only interactive types are named for automation.
    EXPECT_EQ(button->objectName(), "ui.children[1]");
    EXPECT_EQ(text->objectName(), "");
    // The confirm template draws nothing.
    EXPECT_EQ(byPath(v.get(), "ui.children[3]"), nullptr);
    // Rows rewrite the paths below their template.
    for (int row = 0; row < 3; ++row) {
        QString name = QString("ui.children[4].item[%1].children[1]").arg(row);
        EXPECT_NE(v->findChild<QWidget *>(name), nullptr) << name.toStdString();
    }
}

TEST(Reconciler, EffectiveAxIdRewritesOnlyTheTemplatePrefix) {
    auto tree = Node::fromText(R"({"type":"Button"})");
    ASSERT_TRUE(tree && *tree);
    NodePtr n = **tree;
    // Without a path: an identity-based id.
    EXPECT_TRUE(Reconciler::effectiveAxId(*n, std::nullopt).starts_with("tovra-ax-"));
    struct Case {
        const char *path;
        std::optional<RowPath> row;
        const char *want;
    } cases[] = {
        {"ui.children[0].item.children[1]", RowPath{"ui.children[0].item", 2}, "ui.children[0].item[2].children[1]"},
        {"ui.children[0].item", RowPath{"ui.children[0].item", 2}, "ui.children[0].item[2]"},
        {"ui.children[0].itemX", RowPath{"ui.children[0].item", 2}, "ui.children[0].itemX"},
        {"ui.children[0].item.children[1]", std::nullopt, "ui.children[0].item.children[1]"},
    };
    for (const auto &c : cases) {
        n->assignAxPaths(c.path);
        EXPECT_EQ(Reconciler::effectiveAxId(*n, c.row), c.want) << c.path;
    }
}

TEST(Reconciler, OneWriteInALargeTreeTouchesOneProp) {
    std::string ui = R"({"type":"TestStack","children":[{"type":"TestText","props":{"content":{"op":"state","path":"/state/x"}}})";
    for (int i = 1; i < 2047; ++i)
        ui += R"(,{"type":"TestText","props":{"content":"n)" + std::to_string(i) + "\"}}";
    ui += "]}";
    auto v = host(ui);
    ReconcileCensus before = v->reconciler().census();
    EXPECT_EQ(before.created, 2048u);
    v->scope()->set("/state/x", Value("changed"));
    ASSERT_TRUE(waitFor([&] { return v->reconciler().census().passes > before.passes; }));
    settle();
    ReconcileCensus after = v->reconciler().census();
    EXPECT_EQ(after.created, before.created);
    EXPECT_EQ(after.destroyed, before.destroyed);
    EXPECT_EQ(after.propWrites, before.propWrites + 1);
    EXPECT_EQ(after.passes, before.passes + 1);
    EXPECT_EQ(qobject_cast<QLabel *>(byPath(v.get(), "ui.children[0]"))->text(), "changed");
}

TEST(Reconciler, WritesOfOneTurnCoalesceIntoOnePass) {
    auto v = host(R"({"type":"TestText","props":{"content":{"op":"state","path":"/state/a"}}})");
    uint64_t passes = v->reconciler().census().passes;
    v->scope()->set("/state/a", Value(1));
    v->scope()->set("/state/b", Value(2));
    v->scope()->set("/state/a", Value(3));
    settle();
    EXPECT_EQ(v->reconciler().census().passes, passes + 1);
    EXPECT_EQ(qobject_cast<QLabel *>(byPath(v.get(), "ui"))->text(), "3");
}

TEST(Reconciler, TypingKeepsTheFieldAndItsFocus) {
    auto v = host(R"({"type":"TestStack","children":[
        {"type":"TestInput","props":{"bindPath":"/form/title"}},
        {"type":"TestText","props":{"content":{"op":"state","path":"/form/title"}}}]})");
    v->activateWindow();
    auto *edit = qobject_cast<QLineEdit *>(byPath(v.get(), "ui.children[0]"));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    std::vector<std::string> mirrored;
    v->scope()->stateMirror = [&](const std::string &path, const std::string &json) {
        mirrored.push_back(path + "=" + json);
    };
    uint64_t created = v->reconciler().census().created;
    for (char c : std::string("abc")) {
        QTest::keyClick(edit, c);
        settle();
    }
    EXPECT_EQ(byPath(v.get(), "ui.children[0]"), edit);
    EXPECT_EQ(QApplication::focusWidget(), edit);
    EXPECT_EQ(edit->text(), "abc");
    EXPECT_EQ(v->reconciler().census().created, created);
    EXPECT_EQ(mirrored.size(), 3u);
    const Value *title = v->scope()->form().find("title");
    ASSERT_TRUE(title && title->isString());
    EXPECT_EQ(title->asString(), "abc");
}

TEST(Reconciler, ATypeChangeReplacesOnlyThatChild) {
    auto v = host(R"({"type":"TestStack","children":[
        {"type":"TestText","props":{"content":"a"}},{"type":"TestText","props":{"content":"b"}},
        {"type":"TestText","props":{"content":"c"}}]})");
    QWidget *first = byPath(v.get(), "ui.children[0]"), *last = byPath(v.get(), "ui.children[2]");
    ReconcileCensus before = v->reconciler().census();
    v->setUiText(R"({"type":"TestStack","children":[
        {"type":"TestText","props":{"content":"a"}},{"type":"TestButton","props":{"label":"b"}},
        {"type":"TestText","props":{"content":"c"}}]})");
    settle();
    ReconcileCensus after = v->reconciler().census();
    EXPECT_EQ(after.created, before.created + 1);
    EXPECT_EQ(after.destroyed, before.destroyed + 1);
    EXPECT_EQ(byPath(v.get(), "ui.children[0]"), first);
    EXPECT_EQ(byPath(v.get(), "ui.children[2]"), last);
    EXPECT_EQ(byPath(v.get(), "ui.children[1]")->property("tovraType").toString(), "TestButton");
}

TEST(Reconciler, PaintedAfterAPassThatDrewATree) {
    int painted = 0;
    QObject guard;
    QObject::connect(&NativeNotifications::shared(), &NativeNotifications::painted, &guard,
                     [&](const QString &app) { painted += app == "test"; });
    auto v = host(R"({"type":"TestText","props":{"content":"x"}})");
    ASSERT_TRUE(waitFor([&] { return painted > 0; }));
    EXPECT_EQ(v->scope()->renderRegistry().size(), 1u);
}
