// The navigation views offscreen: the router's stack, back levels and sheet; tabs, accordion
// and show. With TOVRA_WIDGETS_PNG_DIR set, the sheet and the tab forms are saved as pictures.
#include "TovraNativeRuntime/components/common/test_host.h"
#include "TovraNativeRuntime/core/hit_frames.h"
#include "TovraNativeRuntime/widgets/sheets.h"

#include <QVBoxLayout>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tovra::native;
using tovra::native::fixture::Host;

namespace {

std::string page(const char *path, const char *extra = "") {
    return std::string(R"({"type":"Page","props":{"path":")") + path + "\"" + extra + R"(},"children":[{"type":"TestText","props":{"content":"page )" +
           path + R"("}}]})";
}

std::string router(const std::string &pages, const char *initial = "/a") {
    return std::string(R"({"type":"Router","props":{"initial":")") + initial + R"("},"children":[)" + pages + "]}";
}

void setStack(Host &h, const std::string &entries, const char *active = "main") {
    h.view->scope()->set("/state/_router", parseJSON(std::string(R"({"active":")") + active +
                                                     R"(","stacks":{"main":{"stack":[)" + entries + "]}}}"));
    Host::settle();
}

// The texts of the TestText views drawn and visible now.
std::vector<std::string> visibleTexts(const Host &h) {
    std::vector<std::string> out;
    for (QWidget *w : h.ofType("TestText"))
        if (w->isVisible())
            if (auto *l = qobject_cast<QLabel *>(w))
                out.push_back(l->text().toStdString());
    std::sort(out.begin(), out.end());
    return out;
}

const std::string kPops = R"({"action":"router.pop"})";

} // namespace

TEST(Router, NoRootPageShowsTheRedError) {
    Host h(router(page("/b") + "," + page("/a"), "/x"));
    QLabel *error = nullptr;
    for (auto *l : h.view->findChildren<QLabel *>())
        if (l->isVisible() && l->text().startsWith("Router:"))
            error = l;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text().toStdString(), R"(Router: no root page (initial='/x', defined=["/a", "/b"]))");
    EXPECT_EQ(error->palette().color(QPalette::WindowText), QColor(Qt::red));
}

TEST(Router, StackShowsTheTopAndBackGoesSeveralLevels) {
    Host h(router(page("/a") + "," + page("/b", R"(,"title":"Bee")") + "," + page("/c")));
    EXPECT_EQ(visibleTexts(h), std::vector<std::string>{"page /a"});
    setStack(h, R"({"path":"/a"},{"path":"/b"},{"path":"/c"})");
    EXPECT_EQ(visibleTexts(h), std::vector<std::string>{"page /c"});
    QToolButton *back = nullptr;
    for (auto *b : h.view->findChildren<QToolButton *>())
        if (b->property("tovraPart").isValid() || b->text().contains("Back"))
            back = b;
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isVisible());
    // The menu lists the levels below the top, nearest first, as it opens.
    emit back->menu()->aboutToShow();
    ASSERT_EQ(back->menu()->actions().size(), 2);
    EXPECT_EQ(back->menu()->actions()[0]->text().toStdString(), "Bee");
    back->menu()->actions()[1]->trigger();
    EXPECT_EQ(h.actions->seen, (std::vector<std::string>{kPops, kPops}));
    // The view keeps its stack until the state changes.
    EXPECT_EQ(visibleTexts(h), std::vector<std::string>{"page /c"});
    setStack(h, R"({"path":"/a"})");
    EXPECT_EQ(visibleTexts(h), std::vector<std::string>{"page /a"});
    EXPECT_FALSE(back->isVisible());
}

// A push draws the new page alone, at any depth: the pages below the top are not drawn again,
// and the top page alone is shown; a pop shows the page below it again, drawn anew.
TEST(Router, APushDrawsTheNewPageAloneAtAnyDepth) {
    Host h(router(page("/a") + "," + page("/b")));
    auto stackOf = [](int n) {
        std::string s = R"({"path":"/a"})";
        for (int i = 0; i < n; ++i)
            s += R"(,{"path":"/b","id":"e)" + std::to_string(i) + R"("})";
        return s;
    };
    // The nodes a push to depth + 1 draws, and the widgets it makes.
    auto push = [&](int depth) {
        setStack(h, stackOf(depth));
        const uint64_t created = h.view->reconciler().census().created;
        setStack(h, stackOf(depth + 1));
        return std::pair{h.view->reconciler().rendered().size(), h.view->reconciler().census().created - created};
    };
    const auto shallow = push(1), deep = push(80);
    EXPECT_EQ(deep, shallow) << "drawn nodes, widgets made";
    EXPECT_EQ(shallow.second, 2u) << "the page and its text";
    EXPECT_EQ(visibleTexts(h), std::vector<std::string>{"page /b"});
    int shownPages = 0;
    for (QWidget *w : h.ofType("Page"))
        shownPages += w->isVisible();
    EXPECT_EQ(shownPages, 1);
    setStack(h, stackOf(80));
    EXPECT_EQ(h.view->reconciler().rendered().size(), shallow.first) << "the page below is drawn as it shows";
    EXPECT_EQ(visibleTexts(h), std::vector<std::string>{"page /b"});
    setStack(h, stackOf(0));
    EXPECT_EQ(visibleTexts(h), std::vector<std::string>{"page /a"});
}

TEST(Router, EmptyActiveNameIsMain) {
    Host h(router(page("/a") + "," + page("/b")));
    setStack(h, R"({"path":"/a"},{"path":"/b"})", "");
    EXPECT_EQ(visibleTexts(h), std::vector<std::string>{"page /b"});
}

TEST(Router, TopOverlayInASheetAndOnlyTheUsersDismissalPops) {
    Host h(router(page("/a") + "," + page("/b", R"(,"presentation":"sheet")") + "," + page("/c") + "," +
                  page("/m", R"(,"presentation":"modal","detents":"medium")") + "," +
                  page("/p", R"(,"presentation":"popover","detents":"large","dismissable":false)")),
           {}, QSize(480, 640));
    setStack(h, R"({"path":"/a"},{"path":"/b"},{"path":"/c"})");
    SheetOverlay *sheet = h.first<SheetOverlay>();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->property("tovraDetents").toString(), "medium,large");
    EXPECT_EQ(visibleTexts(h), (std::vector<std::string>{"page /a", "page /c"}));
    // Medium: about half the window.
    EXPECT_NEAR(sheet->card()->height(), 320, 2);
    h.png("router_sheet");

    // The state drops the entry: the sheet closes and nothing is sent.
    setStack(h, R"({"path":"/a"})");
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(h.actions->seen.empty());

    setStack(h, R"({"path":"/a"},{"path":"/m"})");
    EXPECT_EQ(sheet->property("tovraDetents").toString(), "large");
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(h.actions->seen, std::vector<std::string>{kPops});
    EXPECT_FALSE(sheet->isVisible());
    // The pop's state arrives: no second pop.
    setStack(h, R"({"path":"/a"})");
    EXPECT_EQ(h.actions->seen.size(), 1u);

    setStack(h, R"({"path":"/a"},{"path":"/p"})");
    EXPECT_EQ(sheet->property("tovraDetents").toString(), "medium");
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(h.actions->seen.size(), 1u);
}

// In a host window the view lies below a toolbar. A router's sheet covers the view, not the
// toolbar, reports its page's frame in the view's coordinates, and stays below the confirm card
// (a confirm asked for from inside a sheet must be answerable).
TEST(Router, SheetInAHostWindowLiesOverTheViewBelowTheConfirmCard) {
    QWidget window;
    auto *col = new QVBoxLayout(&window);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *bar = new QWidget(&window);
    bar->setFixedHeight(40);
    col->addWidget(bar);
    auto view = std::make_unique<NativeHostView>(
        "sheet-window", "Sheet", router(page("/a") + "," + page("/s", R"(,"presentation":"sheet")")), nullptr,
        std::make_shared<fixture::RecordingActions>(), nullptr, nullptr, nullptr, &window);
    col->addWidget(view.get());
    window.resize(480, 680);
    window.show();
    Host::settle();
    view->scope()->set("/state/_router", *parseJSON(R"({"stacks":{"main":{"stack":[{"path":"/a"},{"path":"/s"}]}}})"));
    Host::settle();
    auto *sheet = window.findChild<SheetOverlay *>();
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ(sheet->geometry(), view->rect());
    QLabel *text = nullptr;
    for (auto *l : sheet->findChildren<QLabel *>())
        if (l->text() == "page /s")
            text = l;
    ASSERT_TRUE(text);
    QWidget *pageWidget = text->parentWidget();
    while (pageWidget && pageWidget->property("tovraType").toString() != "Page")
        pageWidget = pageWidget->parentWidget();
    ASSERT_TRUE(pageWidget);
    auto f = HitFrameStore::shared().frame("sheet-window", pageWidget->property("tovraAxPath").toString().toStdString());
    ASSERT_TRUE(f);
    QPoint inView = pageWidget->mapTo(view.get(), QPoint(0, 0));
    EXPECT_EQ(QPoint(int(f->x), int(f->y)), inView);

    view->scope()->set("/state/_ui/_confirm", *parseJSON(R"({"show":true,"title":"Sure?"})"));
    Host::settle();
    QWidget *card = nullptr;
    for (QWidget *w : view->findChildren<QWidget *>())
        if (w->objectName() == "confirm:card")
            card = w;
    ASSERT_TRUE(card && card->isVisible());
    QWidget *hit = window.childAt(card->mapTo(&window, card->rect().center()));
    EXPECT_TRUE(hit == card || card->isAncestorOf(hit)) << (hit ? hit->metaObject()->className() : "none");
    view.reset();
}

namespace {

std::string tabs(const char *props, const char *extraTabs = "") {
    return std::string(R"({"type":"Tabs","props":)") + props + R"(,"children":[
      {"type":"Tab","props":{"value":"a","label":"Alpha","icon":"home","badge":3},"children":[{"type":"TestInput","props":{"bindPath":"/state/typed"}}]},
      {"type":"Tab","props":{"value":"b","icon":"star","badge":0},"children":[{"type":"TestText","props":{"content":"panel b"}}]},
      {"type":"Tab","props":{"value":"c","icon":"gear","badge":"0"}},
      {"type":"Tab","props":{"value":"d","icon":"bell","badge":false}},
      {"type":"Text"})" +
           extraTabs + "]}";
}

QAbstractButton *part(const Host &h, const QString &name) {
    for (auto *w : h.view->findChildren<QAbstractButton *>())
        if (w->property("tovraPart").toString() == name)
            return w;
    return nullptr;
}

QWidget *partWidget(const Host &h, const QString &name) {
    for (auto *w : h.view->findChildren<QWidget *>())
        if (w->property("tovraPart").toString() == name)
            return w;
    return nullptr;
}

std::optional<Value> stored(const Host &h, std::string_view path) {
    return jsonPointerGet(Value(h.view->scope()->stateTree()), path);
}

} // namespace

TEST(Tabs, SegmentsWriteTheActiveValueAndKeepEveryPanel) {
    Host h(tabs(R"({"id":"main","defaultValue":"a"})"));
    ASSERT_TRUE(part(h, "tab:a"));
    EXPECT_EQ(part(h, "tab:a")->text().toStdString(), "Alpha");
    EXPECT_EQ(part(h, "tab:b")->text().toStdString(), "b");
    EXPECT_TRUE(part(h, "tab:a")->isChecked());
    EXPECT_FALSE(partWidget(h, "badge:a")) << "segments show no badge";
    auto *input = h.view->findChild<QLineEdit *>();
    ASSERT_TRUE(input);
    QTest::keyClicks(input, "kept");
    Host::settle();
    uint64_t created = h.view->reconciler().census().created, destroyed = h.view->reconciler().census().destroyed;

    QTest::mouseClick(part(h, "tab:b"), Qt::LeftButton);
    Host::settle();
    EXPECT_EQ(stored(h, "/state/_ui/tabs/main"), Value("b"));
    EXPECT_TRUE(part(h, "tab:b")->isChecked());
    EXPECT_FALSE(input->isVisible());
    EXPECT_EQ(visibleTexts(h), std::vector<std::string>{"panel b"});
    h.png("tabs_segmented");
    QTest::mouseClick(part(h, "tab:a"), Qt::LeftButton);
    Host::settle();
    EXPECT_TRUE(input->isVisible());
    EXPECT_EQ(input->text().toStdString(), "kept");
    EXPECT_EQ(h.view->reconciler().census().created, created);
    EXPECT_EQ(h.view->reconciler().census().destroyed, destroyed);

    // A value that is no string falls back to the default.
    h.view->scope()->set("/state/_ui/tabs/main", Value(5));
    Host::settle();
    EXPECT_TRUE(part(h, "tab:a")->isChecked());
    // A value naming no tab: nothing active, no panel.
    h.view->scope()->set("/state/_ui/tabs/main", Value("zz"));
    Host::settle();
    EXPECT_FALSE(input->isVisible());
    for (const char *v : {"a", "b", "c", "d"})
        EXPECT_FALSE(part(h, QString("tab:") + v)->isChecked()) << v;
}

// A hidden panel is not drawn by the passes while it is hidden, and shows up to date.
TEST(Tabs, HiddenPanelIsDrawnWhenItShows) {
    Host h(R"({"type":"Tabs","props":{"id":"m","defaultValue":"a"},"children":[
      {"type":"Tab","props":{"value":"a","label":"A"},"children":[{"type":"TestText","props":{"content":{"op":"state","path":"/state/shown"}}}]},
      {"type":"Tab","props":{"value":"b","label":"B"},"children":[{"type":"TestText","props":{"content":{"op":"state","path":"/state/n"}}}]}]})");
    // Every panel is built at the first pass.
    size_t built = 0;
    for (QWidget *w : h.view->findChildren<QWidget *>())
        built += w->property("tovraType").toString() == "TestText";
    ASSERT_EQ(built, 2u);
    for (int n = 1; n <= 3; ++n) {
        uint64_t writes = h.view->reconciler().census().propWrites;
        h.view->scope()->set("/state/shown", Value(int64_t(n)));
        h.view->scope()->set("/state/n", Value(int64_t(n)));
        Host::settle();
        EXPECT_EQ(h.view->reconciler().census().propWrites - writes, 1u) << "only the shown text is written";
        EXPECT_EQ(visibleTexts(h), std::vector<std::string>{std::to_string(n)});
    }
    h.view->scope()->set("/state/_ui/tabs/m", Value("b"));
    Host::settle();
    EXPECT_EQ(visibleTexts(h), std::vector<std::string>{"3"});
    h.view->scope()->set("/state/n", Value(int64_t(4)));
    Host::settle();
    EXPECT_EQ(visibleTexts(h), std::vector<std::string>{"4"});
    // Back and forth: each panel as the state is now, nothing made or dropped.
    uint64_t created = h.view->reconciler().census().created;
    h.view->scope()->set("/state/_ui/tabs/m", Value("a"));
    h.view->scope()->set("/state/shown", Value("x"));
    Host::settle();
    EXPECT_EQ(visibleTexts(h), std::vector<std::string>{"x"});
    h.view->scope()->set("/state/n", Value(int64_t(5)));
    h.view->scope()->set("/state/_ui/tabs/m", Value("b"));
    Host::settle();
    EXPECT_EQ(visibleTexts(h), std::vector<std::string>{"5"});
    EXPECT_EQ(h.view->reconciler().census().created, created);
}

// A panel's content that grows or shrinks, shown or hidden, gives the Tabs its new height when
// it shows: what the panel measured is not kept past a change inside it.
TEST(Tabs, PanelHeightFollowsItsContent) {
    Host h(R"({"type":"Page","children":[{"type":"Tabs","props":{"id":"g","defaultValue":"a"},"children":[
      {"type":"Tab","props":{"value":"a","label":"A"},"children":[{"type":"Text","props":{"content":{"op":"state","path":"/state/a"}}}]},
      {"type":"Tab","props":{"value":"b","label":"B"},"children":[{"type":"Text","props":{"content":{"op":"state","path":"/state/b"}}}]}]},
      {"type":"TestText","props":{"content":"below"}}]})");
    auto below = [&] { return h.frame("ui.children[1]").top(); };
    std::string lines;
    for (int i = 0; i < 40; ++i)
        lines += "many words that wrap onto further lines at this width ";
    h.view->scope()->set("/state/a", Value("short"));
    h.view->scope()->set("/state/b", Value("short"));
    Host::settle();
    const int shortTop = below();
    ASSERT_GT(shortTop, 0);
    h.view->scope()->set("/state/a", Value(lines));
    Host::settle();
    const int tallTop = below();
    EXPECT_GT(tallTop, shortTop + 100);
    h.view->scope()->set("/state/_ui/tabs/g", Value("b"));
    Host::settle();
    EXPECT_EQ(below(), shortTop);
    // Grown while hidden, then shown.
    h.view->scope()->set("/state/_ui/tabs/g", Value("a"));
    h.view->scope()->set("/state/b", Value(lines + lines));
    Host::settle();
    EXPECT_EQ(below(), tallTop);
    h.view->scope()->set("/state/_ui/tabs/g", Value("b"));
    Host::settle();
    EXPECT_GT(below(), tallTop + 100);
    // Shrunk while shown, then back and forth.
    h.view->scope()->set("/state/b", Value("short"));
    Host::settle();
    EXPECT_EQ(below(), shortTop);
    h.view->scope()->set("/state/_ui/tabs/g", Value("a"));
    Host::settle();
    EXPECT_EQ(below(), tallTop);
    // A narrower window wraps the shown text onto more lines.
    h.view->resize(320, 640);
    Host::settle();
    EXPECT_GT(below(), tallTop);
}

// A panel paints no background of its own: on a card, the card's colour shows around the text.
TEST(Tabs, PanelShowsWhatTheTabsSitOn) {
    Host h(R"({"type":"Card","children":[{"type":"Tabs","props":{"id":"k","defaultValue":"a"},"children":[
      {"type":"Tab","props":{"value":"a"},"children":[{"type":"TestText","props":{"content":"x"}}]}]}]})");
    QWidget *tabs = h.at("ui.children[0]");
    ASSERT_TRUE(tabs);
    QScrollArea *panel = nullptr;
    for (auto *a : tabs->findChildren<QScrollArea *>())
        if (a->isVisible())
            panel = a;
    ASSERT_TRUE(panel);
    const QImage shot = h.view->grab().toImage();
    const QRect r(panel->mapTo(h.view.get(), QPoint(0, 0)), panel->size());
    ASSERT_GT(r.width(), 40);
    // The card just left of the panel and the panel's empty right end.
    const QPoint card(r.left() - 4, r.center().y()), inPanel(r.right() - 4, r.center().y());
    EXPECT_EQ(shot.pixelColor(inPanel), shot.pixelColor(card));
}

// A long panel shown below the fold is painted when it is scrolled into the window (as the
// screen has it, not as a fresh rendering would draw it).
TEST(Tabs, RowsShownBelowTheFoldPaintWhenScrolledIn) {
    std::string rows;
    for (int i = 0; i < 80; ++i)
        rows += std::string(i ? "," : "") + R"({"type":"TestText","props":{"content":"row )" + std::to_string(i) + "\"}}";
    Host h(R"({"type":"Page","children":[{"type":"Tabs","props":{"id":"f","defaultValue":"a"},"children":[
      {"type":"Tab","props":{"value":"a"},"children":[{"type":"TestText","props":{"content":"first"}}]},
      {"type":"Tab","props":{"value":"b"},"children":[)" + rows + "]}]}]}");
    h.view->scope()->set("/state/_ui/tabs/f", Value("b"));
    Host::settle();
    QWidget *last = h.at("ui.children[0].children[1].children[79]");
    ASSERT_TRUE(last && last->isVisible());
    QScrollArea *page = nullptr;
    for (QWidget *p = last->parentWidget(); p && !page; p = p->parentWidget())
        if (auto *a = qobject_cast<QScrollArea *>(p); a && a->verticalScrollBar()->maximum() > 0)
            page = a;
    ASSERT_TRUE(page);
    page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
    Host::settle();
    const QRect r(last->mapTo(h.view->window(), QPoint(0, 0)), last->size());
    ASSERT_TRUE(QRect(QPoint(0, 0), h.view->window()->size()).contains(r));
    const QImage screen = h.view->screen()->grabWindow(h.view->window()->winId()).toImage();
    const QColor bg = screen.pixelColor(r.right() - 2, r.center().y());
    int ink = 0;
    for (int x = r.left(); x < r.left() + 40; ++x)
        for (int y = r.top(); y <= r.bottom(); ++y)
            ink += screen.pixelColor(x, y) != bg;
    EXPECT_GT(ink, 10) << "the last row's text is on the screen";
}

TEST(Tabs, BottomBarBadgesAndHighlight) {
    Host h(tabs(R"({"id":"t","defaultValue":"b","position":"bottom"})"));
    auto badge = [&](const char *v) -> std::string {
        auto *l = qobject_cast<QLabel *>(partWidget(h, QString("badge:") + v));
        return l ? l->text().toStdString() : "none";
    };
    EXPECT_EQ(badge("a"), "3");
    EXPECT_EQ(badge("b"), "none");
    EXPECT_EQ(badge("c"), "none");
    EXPECT_EQ(badge("d"), "false");
    EXPECT_FALSE(partWidget(h, "segments")->isVisible());
    QWidget *pill = h.view->findChild<QWidget *>("tovraTabPill");
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->geometry(), part(h, "tab:b")->geometry());
    h.png("tabs_bottom");
}

TEST(Tabs, ToolbarFormMovesIntoTheToolbarAt560) {
    auto chrome = std::make_shared<WindowChrome>();
    QWidget *item = nullptr;
    int calls = 0;
    chrome->setToolbarItem = [&](QWidget *w) {
        item = w;
        ++calls;
    };
    for (int width : {559, 560}) {
        item = nullptr;
        Host h(R"({"type":"VStack","children":[)" + tabs(R"({"id":"t","position":"toolbar","defaultValue":"a"})") +
                   "]}",
               {}, QSize(width, 400));
        h.view->setChrome(chrome);
        h.view->passNow();
        Host::settle();
        QWidget *segments = partWidget(h, "segments");
        ASSERT_TRUE(segments);
        QWidget *tabsWidget = h.ofType("Tabs").at(0);
        ASSERT_EQ(tabsWidget->width(), width);
        if (width < 560) {
            EXPECT_FALSE(item);
            EXPECT_TRUE(segments->isVisible());
            EXPECT_TRUE(segments->isAncestorOf(part(h, "tab:a")));
            h.png("tabs_toolbar_inline");
        } else {
            EXPECT_EQ(item, segments);
            EXPECT_TRUE(tabsWidget->property("tovraToolbar").toBool());
            EXPECT_FALSE(segments->isVisibleTo(tabsWidget));
            // As the toolbar shows it.
            segments->resize(segments->sizeHint());
            if (const char *dir = getenv("TOVRA_WIDGETS_PNG_DIR"))
                segments->grab().save(QString(dir) + "/tabs_toolbar_item.png");
        }
    }
}

TEST(Accordion, DefaultOpenThenTogglesWriteTheList) {
    for (bool multiple : {false, true}) {
        Host h(std::string(R"({"type":"Accordion","props":{"id":"acc","defaultOpen":["a"],"openMultiple":)") +
               (multiple ? "true" : "false") + R"(},"children":[
          {"type":"AccordionItem","props":{"value":"a","header":"A"},"children":[{"type":"TestText","props":{"content":"in a"}}]},
          {"type":"AccordionItem","props":{"value":"b","header":"B"},"children":[{"type":"TestText","props":{"content":"in b"}}]},
          {"type":"AccordionItem","props":{"value":"c","header":"C","disabled":true},"children":[{"type":"TestText","props":{"content":"in c"}}]}]})");
        EXPECT_EQ(visibleTexts(h), std::vector<std::string>{"in a"});
        std::vector<QAbstractButton *> headers;
        for (auto *w : h.view->findChildren<QAbstractButton *>())
            if (w->property("tovraPart").toString() == "header")
                headers.push_back(w);
        ASSERT_EQ(headers.size(), 3u);
        QTest::mouseClick(headers[1], Qt::LeftButton);
        Host::settle();
        EXPECT_EQ(stored(h, "/state/_ui/accordion/acc"), multiple ? *parseJSON(R"(["a","b"])") : *parseJSON(R"(["b"])"));
        EXPECT_EQ(visibleTexts(h), multiple ? (std::vector<std::string>{"in a", "in b"}) : std::vector<std::string>{"in b"});
        QTest::mouseClick(headers[2], Qt::LeftButton);
        Host::settle();
        EXPECT_EQ(visibleTexts(h).size(), multiple ? 2u : 1u) << "a disabled item does not open";
        if (multiple)
            h.png("accordion");
    }
}

TEST(Accordion, ItemOutsideAnAccordionStaysClosed) {
    Host h(R"({"type":"AccordionItem","props":{"value":"a","header":"A"},"children":[{"type":"TestText","props":{"content":"in a"}}]})");
    QTest::mouseClick(part(h, "header"), Qt::LeftButton);
    Host::settle();
    EXPECT_TRUE(visibleTexts(h).empty());
    EXPECT_FALSE(stored(h, "/state/_ui"));
}

TEST(Show, WhenUnlessAndFallback) {
    struct Case {
        const char *props;
        bool withFallback;
        std::vector<std::string> shown;
    } cases[] = {
        {R"({"when":false})", false, {}},
        {R"({"when":false})", true, {"fallback"}},
        {R"({"unless":true})", true, {"fallback"}},
        {R"({"when":"yes"})", true, {"child"}},
        {R"({"when":true,"unless":true})", true, {"child"}},
    };
    for (const Case &c : cases) {
        std::string ui = std::string(R"({"type":"VStack","children":[{"type":"Show","props":)") + c.props +
                         R"(,"children":[{"type":"TestText","props":{"content":"child"}}])" +
                         (c.withFallback ? R"(,"fallback":{"type":"TestText","props":{"content":"fallback"}})" : "") +
                         "}]}";
        Host h(ui);
        EXPECT_EQ(visibleTexts(h), c.shown) << c.props;
    }
    // A new description flips the branch of the same view.
    auto show = [](const char *when) {
        return std::string(R"({"type":"VStack","children":[{"type":"Show","props":{"when":)") + when +
               R"(},"children":[{"type":"TestText","props":{"content":"child"}}],"fallback":{"type":"TestText","props":{"content":"fallback"}}}]})";
    };
    Host h(show("true"));
    EXPECT_EQ(visibleTexts(h), std::vector<std::string>{"child"});
    h.view->setUiText(show("false"));
    Host::settle();
    EXPECT_EQ(visibleTexts(h), std::vector<std::string>{"fallback"});
}
