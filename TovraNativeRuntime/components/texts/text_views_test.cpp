// Text, Heading, CodeBlock and Markdown drawn offscreen under a host view.
#include "TovraNativeRuntime/components/display/display_support.h"
#include "TovraNativeRuntime/components/display/view_test_support.h"
#include "TovraNativeRuntime/components/texts/live_text.h"
#include "TovraNativeRuntime/components/texts/markdown_view.h"
#include "TovraNativeRuntime/components/texts/runs_label.h"
#include "TovraNativeRuntime/widgets/node_census.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <regex>

using namespace tovra::native;
using namespace tovra::native::testing;

namespace {

QString fgOf(QWidget *w) {
    return w->property("tovraFg").toString();
}

QString hex(const DynamicColor &c) {
    return toQColor(c).name();
}

std::string text(QWidget *w) {
    auto *l = qobject_cast<QLabel *>(w);
    return l ? l->text().toStdString() : "";
}

} // namespace

TEST(TextViews, TextFontsAndColours) {
    Host h(R"({"type":"TestStack","children":[
        {"type":"Text","props":{"content":"muted","muted":true,"color":"default","size":"lg"}},
        {"type":"Text","props":{"content":"SM","size":"SM","color":"default"}},
        {"type":"Text","props":{"content":"sm","size":"sm","color":"danger"}},
        {"type":"Text","props":{"content":"styled","size":"sm","color":"danger","className":"font-bold"}},
        {"type":"Text","props":{"content":"<b>not bold</b>","muted":true,"color":"danger"}}]})");
    struct Case {
        const char *path;
        int px;
        QString fg;
    } cases[] = {
        {"ui.children[0]", 13, hex(*TvTheme::token("fg-muted"))},
        {"ui.children[1]", 15, hex(*systemColorByName("labelColor"))},
        {"ui.children[2]", 12, hex(*systemColorByName("systemRed"))},
        {"ui.children[3]", 17, QString()},  // the style record only: no size font, no colour word
        {"ui.children[4]", 13, hex(*systemColorByName("systemRed"))},
    };
    for (const auto &c : cases) {
        QWidget *w = h.at(c.path);
        ASSERT_NE(w, nullptr) << c.path;
        EXPECT_EQ(w->font().pixelSize(), c.px) << c.path;
        EXPECT_EQ(fgOf(w), c.fg) << c.path;
    }
    EXPECT_EQ(h.at("ui.children[3]")->font().weight(), QFont::Bold);
    // Markup in a prop is text.
    auto *l = h.at<QLabel>("ui.children[4]");
    EXPECT_EQ(l->textFormat(), Qt::PlainText);
    EXPECT_EQ(text(l), "<b>not bold</b>");
}

TEST(TextViews, ClassCaseAppliesToContentRunsAndHeadings) {
    // Capitals for each word's first letter: an apostrophe inside a word or before it starts
    // none, a hyphen does, a letter outside the basic plane is cased whole, a word that runs
    // on into the next run is one word.
    Host h(R"({"type":"TestStack","children":[
        {"type":"Text","props":{"content":"shout","className":"uppercase"}},
        {"type":"Text","props":{"content":"WHISPER","className":"lowercase"}},
        {"type":"Text","props":{"content":"don't 'quote' well-known \ud801\udc28x 1st","className":"capitalize"}},
        {"type":"Text","props":{"content":"as written","className":"normal-case"}},
        {"type":"Text","props":{"runs":[{"text":"hel"},{"text":"lo wor"},{"text":"ld"}],"className":"capitalize"}},
        {"type":"Heading","props":{"content":"loud","className":"uppercase p-1"}},
        {"type":"Text","props":{"content":"no class"}},
        {"type":"Badge","props":{"content":"new","className":"uppercase"}},
        {"type":"Tag","props":{"label":"tagged","className":"capitalize"}},
        {"type":"Button","props":{"label":"go on","className":"uppercase"}}]})");
    const std::pair<const char *, const char *> cases[] = {
        {"ui.children[0]", "SHOUT"},
        {"ui.children[1]", "whisper"},
        {"ui.children[2]", "Don't 'Quote' Well-Known \xf0\x90\x90\x80x 1st"},
        {"ui.children[3]", "as written"},
        {"ui.children[4]", "Hello World"},
        {"ui.children[5]", "LOUD"},
        {"ui.children[6]", "no class"},
        {"ui.children[7]", "NEW"},
        {"ui.children[8]", "Tagged"},
        {"ui.children[9]", "GO ON"},
    };
    for (const auto &[path, want] : cases)
        EXPECT_EQ(nodeText(h.at(path)), want) << path;
}

TEST(TextViews, RunsDrawWithTheirMarksAndOnlyWebLinksOpen) {
    Host h(R"({"type":"TestStack","children":[
        {"type":"Text","props":{"content":"ignored","runs":[
            {"text":"bold ","marks":["strong"]},{"text":"italic ","marks":["em"]},
            {"text":"code ","marks":["code"]},{"text":"struck ","marks":["strike"]},
            {"text":"if ","hl":"keyword.control"},
            {"text":"site","href":"https://example.com/a"},{"text":" file","href":"file:///etc/passwd"},
            {"text":" app","href":"x-other://launch"}]}},
        {"type":"Text","props":{"content":"plain","runs":[]}}]})");
    auto *rich = dynamic_cast<RunsLabel *>(h.at("ui.children[0]"));
    ASSERT_NE(rich, nullptr);
    EXPECT_EQ(rich->text().toStdString(), "bold italic code struck if site file app");
    const auto &runs = rich->runs();
    ASSERT_EQ(runs.size(), 8u);
    EXPECT_TRUE(runs[0].bold && runs[1].italic && runs[2].mono && runs[3].strike);
    EXPECT_EQ(toQColor(hlColor(*runs[4].hl)).name(), hex(*systemColorByName("systemPink")));
    // Only the web address is a link: the file and the other program's scheme are text.
    ASSERT_EQ(rich->linkRuns().size(), 1u);
    EXPECT_TRUE(rich->activateLink(0));
    EXPECT_FALSE(rich->activateLink(1));
    EXPECT_EQ(h.opened, std::vector<std::string>{"https://example.com/a"});
    // An empty runs list shows the content.
    EXPECT_EQ(text(h.at("ui.children[1]")), "plain");
    h.png("text_runs.png");
}

// The height for a width is kept between layouts; every change that moves the text's lines
// measures again, equal to a fresh label's.
TEST(TextViews, RunsLabelHeightForWidthFollowsEveryChange) {
    const QString longText = QString("word ").repeated(40);
    struct Case {
        const char *what;
        std::function<void(RunsLabel &)> change;
    };
    const Case cases[] = {
        {"text", [&](RunsLabel &l) { l.setText(longText + longText); }},
        {"font", [](RunsLabel &l) {
             QFont f = l.font();
             f.setPixelSize(30);
             l.setFont(f);
         }},
        {"margins", [](RunsLabel &l) { l.setContentsMargins(0, 20, 0, 20); }},
        {"word wrap", [](RunsLabel &l) { l.setWordWrap(false); }},
        {"runs", [&](RunsLabel &l) {
             TextRun big;
             big.text = (longText + longText).toStdString();
             big.mono = true;
             l.setRuns({big}, Qt::blue);
         }},
    };
    for (const Case &c : cases) {
        RunsLabel label(nullptr), fresh(nullptr);
        label.setText(longText);
        const int before = label.heightForWidth(200);
        EXPECT_EQ(label.heightForWidth(200), before) << c.what;
        c.change(label);
        c.change(fresh);
        if (fresh.text().isEmpty())
            fresh.setText(longText);
        EXPECT_EQ(label.heightForWidth(200), fresh.heightForWidth(200)) << c.what;
        EXPECT_NE(label.heightForWidth(200), before) << c.what;
    }
}

TEST(TextViews, HeadingLevels) {
    Host h(R"({"type":"TestStack","children":[
        {"type":"Heading","props":{"content":"a","level":2.9}},
        {"type":"Heading","props":{"content":"b","level":7}},
        {"type":"Heading","props":{"content":"c","level":1e300}},
        {"type":"Heading","props":{"content":"d","level":1,"className":"text-sm"}}]})");
    struct Case {
        const char *path;
        int px;
        QFont::Weight weight;
    } cases[] = {{"ui.children[0]", 28, QFont::Bold},
                 {"ui.children[1]", 13, QFont::DemiBold},
                 {"ui.children[2]", 13, QFont::DemiBold}};
    for (const auto &c : cases) {
        QWidget *w = h.at(c.path);
        ASSERT_NE(w, nullptr) << c.path;
        EXPECT_EQ(w->font().pixelSize(), c.px) << c.path;
        EXPECT_EQ(w->font().weight(), c.weight) << c.path;
    }
    // With a class list the level's font is not applied: only the style record's.
    QWidget *styled = h.at("ui.children[3]");
    EXPECT_NE(styled->font().pixelSize(), 34);
    EXPECT_EQ(styled->font().weight(), QFont::Normal);
}

TEST(TextViews, LiveNowTicksEveryHundredMilliseconds) {
    int64_t now = 1767225600123;
    setLiveClock([&] { return now; });
    Host h(R"({"type":"TestStack","children":[
        {"type":"Text","props":{"content":{"op":"now","interval":1,"format":"iso"}}},
        {"type":"Heading","props":{"content":{"op":"countdown","period":60}}},
        {"type":"Text","props":{"content":{"op":"later"}}}]})");
    QWidget *t = h.at("ui.children[0]");
    ASSERT_NE(t, nullptr);
    const std::regex iso(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)");
    EXPECT_TRUE(std::regex_match(text(t), iso)) << text(t);
    EXPECT_EQ(text(t), "2026-01-01T00:00:00.123Z");
    auto *timer = t->findChild<QTimer *>();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 100);
    EXPECT_EQ(text(h.at("ui.children[1]")), "60");
    EXPECT_EQ(text(h.at("ui.children[2]")), ""); // an unknown op shows its (empty) fallback
    const uint64_t passes = h.view->reconciler().census().passes;
    now += 2500;
    EXPECT_TRUE(waitFor([&] { return text(t) == "2026-01-01T00:00:02.623Z"; }));
    EXPECT_TRUE(waitFor([&] { return text(h.at("ui.children[1]")) == "58"; }));
    // Only the text is redrawn: no pass ran for it.
    EXPECT_EQ(h.view->reconciler().census().passes, passes);
    setLiveClock(nullptr);
}

TEST(TextViews, CodeBlockShowsTheCodeAsWritten) {
    Host h(R"({"type":"CodeBlock","props":{"code":"  if (a < b)\n\n    <i>x</i>;","lang":"c"}})");
    auto *l = h.at<QLabel>("ui");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->text().toStdString(), "  if (a < b)\n\n    <i>x</i>;");
    EXPECT_EQ(l->textFormat(), Qt::PlainText);
    EXPECT_EQ(l->font().family(), "DejaVu Sans Mono");
    EXPECT_EQ(l->font().pixelSize(), 17);
}

namespace {

const char *kThreeNodes = R"({"ok":true,"data":{"nodes":[
    {"type":"Text","props":{"content":"first"}},{"props":{"content":"no type"}},
    {"type":"Heading","props":{"content":"third"}}]}})";

std::vector<std::string> drawnTexts(QWidget *markdown) {
    std::vector<std::string> out;
    for (QLabel *l : markdown->findChildren<QLabel *>())
        if (l->isVisible() && l->property("tovraType").isValid())
            out.push_back(l->text().toStdString());
    return out;
}

} // namespace

TEST(TextViews, MarkdownDrawsThePluginNodesWithoutHoldingTheWindow) {
    Host h(R"({"type":"TestStack","children":[{"type":"Markdown","props":{"source":"# Hi"}}]})", 480, 640);
    // No reply: the source stays, as plain text.
    QWidget *md = h.at("ui.children[0]");
    ASSERT_NE(md, nullptr);
    EXPECT_TRUE(waitFor([&] { return h.data->requestCount() == 1; }));
    settle();
    auto *source = md->findChild<QLabel *>();
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->isVisible());
    EXPECT_EQ(source->text().toStdString(), "# Hi");

    // A reply that takes 2 s (well within the view's limit of 5 s): the window keeps turning,
    // the source stays until it arrives. A show that waited for the reply takes those 2 s; a
    // busy machine's settle stays far below.
    auto data = std::make_shared<ScriptedData>();
    data->replies.push_back({kThreeNodes, 2000});
    auto actions = std::make_shared<RecordingActions>();
    NativeHostView v("md", "md", R"({"type":"Markdown","props":{"source":"*x*"}})", nullptr, actions,
                     std::make_shared<DataController>(data), nullptr, nullptr);
    v.resize(400, 300);
    QElapsedTimer t;
    t.start();
    v.show();
    settle();
    EXPECT_LT(t.elapsed(), 2000);
    QWidget *root = nullptr;
    for (QWidget *w : v.findChildren<QWidget *>())
        if (w->property("tovraAxPath").toString() == "ui")
            root = w;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(drawnTexts(root), std::vector<std::string>{});
    EXPECT_TRUE(root->findChild<QLabel *>()->isVisible());
    ASSERT_TRUE(waitFor([&] { return drawnTexts(root).size() == 2; }));
    EXPECT_EQ(drawnTexts(root), (std::vector<std::string>{"first", "third"}));
    EXPECT_FALSE(root->findChild<QLabel *>()->isVisible());
    {
        std::lock_guard lock(data->mu);
        ASSERT_EQ(data->requests.size(), 1u);
        EXPECT_EQ(data->requests[0].first, "markdown.render");
        EXPECT_EQ(data->requests[0].second, R"({"text":"*x*"})");
        EXPECT_NE(data->threads[0], QThread::currentThread());
    }
}

TEST(TextViews, MarkdownWithoutNodesOrTooLateShowsTheSource) {
    const int saved = markdownTimeoutMs();
    setMarkdownTimeoutMs(150);
    auto data = std::make_shared<ScriptedData>();
    data->replies.push_back({R"({"ok":true,"data":{"html":"<p>x</p>"}})", 0});
    data->replies.push_back({kThreeNodes, 600});
    NativeHostView v("md", "md", R"({"type":"TestStack","children":[
        {"type":"Markdown","props":{"source":"no nodes"}},{"type":"Markdown","props":{"source":"late"}},
        {"type":"Markdown","props":{"source":""}}]})",
                     nullptr, nullptr, std::make_shared<DataController>(data), nullptr, nullptr);
    v.resize(400, 300);
    v.show();
    ASSERT_TRUE(waitFor([&] { return data->requestCount() == 2; }));
    // Long enough for the late reply to come and be dropped.
    QElapsedTimer t;
    t.start();
    waitFor([&] { return t.elapsed() > 900; }, 2000);
    for (QWidget *w : v.findChildren<QWidget *>()) {
        const QString path = w->property("tovraAxPath").toString();
        if (path == "ui.children[0]" || path == "ui.children[1]") {
            auto *source = w->findChild<QLabel *>();
            EXPECT_TRUE(source->isVisible()) << path.toStdString();
            EXPECT_EQ(drawnTexts(w), std::vector<std::string>{}) << path.toStdString();
        }
        if (path == "ui.children[2]")
            EXPECT_FALSE(w->findChild<QLabel *>()->isVisible()); // empty: nothing, and no request
    }
    EXPECT_EQ(data->requestCount(), 2u);
    setMarkdownTimeoutMs(saved);
}
