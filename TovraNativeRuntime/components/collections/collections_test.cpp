// The collection views offscreen over scripted replies: what a list asks for and shows, row
// scopes and names, the pager, loops, data scopes, tables and ten thousand rows.
#include "TovraNativeRuntime/components/common/test_host.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tovra::native;
using tovra::native::fixture::Host;
using tovra::native::fixture::okReply;

namespace {

std::string rows(int n, int from = 0) {
    std::string out;
    for (int i = from; i < from + n; ++i)
        out += std::string(i > from ? "," : "") + R"({"id":"r)" + std::to_string(i) + R"(","data":{"title":"Row )" +
               std::to_string(i) + R"("}})";
    return "[" + out + "]";
}

const char *kRowText = R"({"type":"TestText","props":{"content":{"op":"state","path":"/item/title"}}})";

std::string list(const std::string &props, const char *item = kRowText) {
    return std::string(R"({"type":"Page","children":[{"type":"DataList","props":)") + props +
           (item ? std::string(R"(,"item":)") + item : "") + "}]}";
}

std::string ownText(const Host &h, const QString &path) {
    QWidget *w = h.at(path);
    return w ? w->property("tovraText").toString().toStdString() : "";
}

std::vector<std::string> shownTexts(const Host &h) {
    std::vector<std::string> out;
    for (QWidget *w : h.ofType("TestText"))
        out.push_back(static_cast<QLabel *>(w)->text().toStdString());
    return out;
}

} // namespace

TEST(DataList, WhatEachPagingAsksFor) {
    struct Case {
        const char *paginate;
        std::vector<std::string> queries;
    } cases[] = {
        {"true", {R"({"limit":20,"offset":0})"}},
        {R"({"pageSize":5})", {R"({"limit":5,"offset":0})"}},
        {R"({"pageSize":5.7,"infinite":true})", {R"({"limit":5})"}},
        {R"({"pageSize":1e9})", {R"({"limit":1000,"offset":0})"}},
        {"false", {"none"}},
        {R"("yes")", {"none"}},
    };
    for (const Case &c : cases) {
        Host h(list(std::string(R"({"collection":"notes","paginate":)") + c.paginate + "}"),
               {{"data.list", {okReply(R"("items":)" + rows(3))}}});
        EXPECT_EQ(h.data->listQueries(), c.queries) << c.paginate;
    }
}

// The loading row of an infinite list asks once each time it comes into view, and the window
// stops at 1,000 rows.
TEST(DataList, AnInfiniteListGrowsWhenItsLoadingRowShows) {
    Host h(list(R"({"collection":"feed","paginate":{"infinite":true}})"),
           {{"data.list", {okReply(R"("items":)" + rows(3) + R"(,"has_more":true)"),
                           okReply(R"("items":)" + rows(6) + R"(,"has_more":false)")}}});
    ASSERT_TRUE(tovra::native::waitFor([&] { return h.data->listQueries().size() >= 2; }));
    Host::settle();
    EXPECT_EQ(h.data->listQueries(), (std::vector<std::string>{R"({"limit":10})", R"({"limit":20})"}));
    EXPECT_EQ(shownTexts(h).size(), 6u);

    // A loading row that stays in view asks no more; one scrolled back into view asks again,
    // up to a window of 1,000 rows.
    Host big(list(R"({"collection":"feed","paginate":{"pageSize":400,"infinite":true}})"),
             {{"data.list", {okReply(R"("items":)" + rows(30) + R"(,"has_more":true)"),
                             okReply(R"("items":)" + rows(60) + R"(,"has_more":true)"),
                             okReply(R"("items":)" + rows(90) + R"(,"has_more":true)")}}});
    auto *area = big.view->findChild<QScrollArea *>();
    ASSERT_TRUE(area);
    auto toEnd = [&] {
        for (int i = 0; i < 6; ++i) {
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            Host::settle();
        }
    };
    EXPECT_EQ(big.data->listQueries().size(), 1u) << "the loading row is out of view";
    for (int i = 0; i < 4; ++i)
        toEnd();
    EXPECT_EQ(big.data->listQueries(),
              (std::vector<std::string>{R"({"limit":400})", R"({"limit":800})", R"({"limit":1000})"}))
        << "no limit past 1,000, and no loading row there";
}

TEST(DataList, WhatItShowsInsteadOfRows) {
    struct Case {
        const char *name;
        std::string ui;
        bool replyRows;
        const char *text;
    } cases[] = {
        {"no collection", list(R"({"collection":"","empty":{"type":"TestText"}})"), true,
         "[DataList: collection missing]"},
        {"rows, no item", list(R"({"collection":"notes"})", nullptr), true, "[DataList: no item template]"},
        {"no rows, no empty", list(R"({"collection":"notes"})"), false, "No items"},
    };
    for (const Case &c : cases) {
        Host h(c.ui, {{"data.list", {okReply(R"("items":)" + (c.replyRows ? rows(2) : std::string("[]")))}}});
        EXPECT_EQ(ownText(h, "ui.children[0]"), c.text) << c.name;
        EXPECT_TRUE(shownTexts(h).empty()) << c.name;
    }
    Host none(list(R"({"collection":""})"));
    EXPECT_TRUE(none.data->requests.empty()) << "no collection, no request";
    Host empty(list(R"({"collection":"notes","empty":{"type":"TestText","props":{"content":"Nothing yet"}}})"),
               {{"data.list", {okReply(R"("items":[])")}}});
    EXPECT_EQ(shownTexts(empty), (std::vector<std::string>{"Nothing yet"}));
    QLabel *diag = nullptr;
    Host missing(list(R"({"collection":""})"));
    for (QLabel *l : missing.view->findChildren<QLabel *>())
        if (l->isVisible() && l->text().startsWith("[DataList"))
            diag = l;
    ASSERT_TRUE(diag);
    EXPECT_EQ(diag->font().family().toStdString(), "DejaVu Sans Mono");
    EXPECT_EQ(diag->font().pixelSize(), 12);
    EXPECT_EQ(diag->property("tovraFg").toString().toStdString(), "#ff3b30");
}

TEST(DataList, RowsAreNamedByTheirRowAndSeeTheirItem) {
    Host h(R"({"type":"Page","children":[{"type":"DataList","props":{"collection":"notes"},"item":{"type":"HStack","children":[
               {"type":"TestText","props":{"content":{"op":"state","path":"/index"}}},{"type":"Button"}]}}]})",
           {{"data.list", {okReply(R"("items":)" + rows(5))}}});
    std::vector<std::string> names;
    for (QWidget *w : h.ofType("Button"))
        names.push_back(w->objectName().toStdString());
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[3], "ui.children[0].item[3].children[1]");
    EXPECT_EQ(shownTexts(h), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

TEST(DataList, RowsWithStringIdsKeepTheirViewsWhenRowsComeBefore) {
    Host h(list(R"({"collection":"notes"})"),
           {{"data.list", {okReply(R"("items":)" + rows(3, 1)), okReply(R"("items":)" + rows(4, 0))}},
            {"data.subscribe", {okReply(R"("subscription_id":"s1")")}}});
    std::map<std::string, QWidget *> before;
    for (QWidget *w : h.ofType("TestText"))
        before[static_cast<QLabel *>(w)->text().toStdString()] = w;
    h.dc->noticeInvalidated(Value("s1"));
    Host::settle();
    std::map<std::string, QWidget *> after;
    for (QWidget *w : h.ofType("TestText"))
        after[static_cast<QLabel *>(w)->text().toStdString()] = w;
    ASSERT_EQ(after.size(), 4u);
    for (const char *kept : {"Row 1", "Row 2", "Row 3"})
        EXPECT_EQ(after[kept], before[kept]) << kept;
}

TEST(DataList, TenThousandRowsBuildAFewHundredWidgetsAndScrollToTheLast) {
    Host h(list(R"({"collection":"notes"})"), {{"data.list", {okReply(R"("items":)" + rows(10000))}}});
    EXPECT_LT(h.view->findChildren<QWidget *>().size(), 300);
    auto *area = h.view->findChild<QScrollArea *>();
    ASSERT_TRUE(area);
    // The heights of unbuilt rows are estimates: scroll until the end holds still.
    for (int i = 0; i < 10; ++i) {
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        Host::settle();
    }
    auto texts = shownTexts(h);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "Row 9999");
    EXPECT_LT(h.view->findChildren<QWidget *>().size(), 300);
    EXPECT_LT(h.view->reconciler().census().created - h.view->reconciler().census().destroyed, 200u);
}

TEST(DataList, ARowThatHoldsTheFocusIsKeptOutOfSight) {
    Host h(list(R"({"collection":"notes"})", R"({"type":"TestInput","props":{"bindPath":"/state/x"}})"),
           {{"data.list", {okReply(R"("items":)" + rows(2000))}}});
    auto inputs = h.ofType("TestInput");
    ASSERT_FALSE(inputs.empty());
    QPointer<QWidget> first = inputs.front(), second = inputs.at(1);
    first->setFocus();
    auto *area = h.view->findChild<QScrollArea *>();
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 2);
    Host::settle();
    EXPECT_TRUE(first);
    EXPECT_FALSE(second) << "a row out of sight without the focus is released";
}

TEST(Pagination, LabelsAndButtons) {
    struct Case {
        const char *name;
        std::string paginate;
        std::string reply;
        int setOffset;
        const char *label;
        bool prev, next;
    } cases[] = {
        {"no page state", "false", R"("items":[])", 0, "\u2014", false, false},
        {"at offset 0", "true", R"("items":[],"total":0)", 0, "1 / 1", false, false},
        {"more to come", "true", R"("items":[],"total":20,"has_more":true)", 0, "1 / 2+", false, true},
        {"page 2 with the reply's 3 rows", "true", R"("items":[],"total":3)", 20, "2 / 2", true, false},
    };
    for (const Case &c : cases) {
        Host h(R"({"type":"VStack","children":[{"type":"DataList","props":{"collection":"notes","paginate":)" +
                   c.paginate + R"(}},{"type":"Pagination","props":{"collection":"notes"}}]})",
               {{"data.list", {okReply(c.reply)}}});
        if (c.setOffset) {
            h.dc->setPage("notes", c.setOffset);
            Host::settle();
        }
        QWidget *pager = h.at("ui.children[1]");
        ASSERT_TRUE(pager) << c.name;
        std::map<std::string, QWidget *> parts;
        for (QWidget *w : pager->findChildren<QWidget *>())
            parts[w->property("tovraPart").toString().toStdString()] = w;
        EXPECT_EQ(static_cast<QLabel *>(parts["label"])->text().toStdString(), c.label) << c.name;
        EXPECT_EQ(parts["previous"]->isEnabled(), c.prev) << c.name;
        EXPECT_EQ(parts["next"]->isEnabled(), c.next) << c.name;
    }
}

TEST(Pagination, ButtonsMoveThePage) {
    Host h(R"({"type":"VStack","children":[{"type":"DataList","props":{"collection":"notes","paginate":{"pageSize":5}}},
              {"type":"Pagination","props":{"collection":"notes"}}]})",
           {{"data.list", {okReply(R"("items":[],"total":5,"has_more":true)")}}});
    QAbstractButton *next = nullptr;
    for (auto *b : h.at("ui.children[1]")->findChildren<QAbstractButton *>())
        if (b->property("tovraPart") == "next")
            next = b;
    ASSERT_TRUE(next);
    next->click();
    Host::settle();
    EXPECT_EQ(h.data->listQueries().back(), R"({"limit":5,"offset":5})");
}

TEST(For, AnArrayDrawsItsChildrenPerElementWithoutAsking) {
    Host h(R"({"type":"HStack","children":[{"type":"For","props":{"each":["a","b","c"],"collection":"notes"},"children":[
               {"type":"TestText","props":{"content":{"op":"state","path":"/index"}}},
               {"type":"TestText","props":{"content":{"op":"state","path":"/item"}}}]}]})");
    EXPECT_EQ(shownTexts(h), (std::vector<std::string>{"0", "a", "1", "b", "2", "c"}));
    EXPECT_TRUE(h.data->requests.empty());
    // Laid out by the enclosing row, side by side.
    auto widgets = h.ofType("TestText");
    EXPECT_EQ(widgets[1]->y(), widgets[4]->y());
    EXPECT_GT(widgets[4]->x(), widgets[1]->x());
}

TEST(For, ACollectionLoopSubscribesAndFollowsItsRows) {
    Host h(R"({"type":"VStack","children":[{"type":"For","props":{"collection":"notes"},"children":[)" +
               std::string(kRowText) + "]}]}",
           {{"data.list", {okReply(R"("items":[])"), okReply(R"("items":)" + rows(2))}},
            {"data.subscribe", {okReply(R"("subscription_id":"s1")")}}});
    EXPECT_TRUE(shownTexts(h).empty());
    h.dc->noticeInvalidated(Value("s1"));
    Host::settle();
    EXPECT_EQ(shownTexts(h), (std::vector<std::string>{"Row 0", "Row 1"}));
}

TEST(DataScope, LatestPublishesTheNewestRowUnderData) {
    Host h(R"({"type":"VStack","children":[{"type":"DataScope","props":{"collection":"log","latest":true},"children":[
               {"type":"TestText","props":{"content":{"op":"state","path":"/data/data/title"}}}]}]})",
           {{"data.list", {okReply(R"("items":[{"id":"n","data":{"title":"newest"}}])")}}});
    ASSERT_FALSE(h.data->requests.empty());
    EXPECT_EQ(h.data->requests[0],
              R"(data.list {"collection":"log","query":{"orderBy":[{"field":"ts","direction":"desc"}],"limit":1}})");
    EXPECT_EQ(h.dc->collections().begin()->first.substr(4),
              R"({"limit":1,"orderBy":[{"direction":"desc","field":"ts"}]})");
    EXPECT_EQ(shownTexts(h), (std::vector<std::string>{"newest"}));
}

TEST(DataScope, WithoutRowsItPublishesAnEmptyList) {
    Host h(R"({"type":"VStack","children":[{"type":"DataScope","props":{"collection":"log","alias":"todos"},"children":[
               {"type":"TestText","props":{"content":{"op":"state","path":"/data/todos"}}}]}]})");
    EXPECT_EQ(shownTexts(h), (std::vector<std::string>{R"({"items":[]})"}));
}

TEST(Table, CellsHeadersAndTheTextWithoutRows) {
    Host h(R"({"type":"Table","props":{"collection":"books"},"children":[
               {"type":"Column","props":{"key":"data/title","label":"Title"}},
               {"type":"Column","props":{"key":"done","label":"Done"}},
               {"type":"Column","props":{"key":"n"}},
               {"type":"Column","props":{"key":"n","label":{"op":"state","path":"/state/x"}}}]})",
           {{"data.list", {okReply(R"("items":[{"data":{"title":"Dune"},"done":true,"n":7.0},{"data":{"title":"Emma"}}])")}}});
    std::vector<std::string> headers, cells;
    for (QLabel *l : h.view->findChildren<QLabel *>()) {
        if (l->property("tovraPart") == "header")
            headers.push_back(l->text().toStdString());
        if (l->property("tovraPart") == "cell")
            cells.push_back(l->text().toStdString());
    }
    EXPECT_EQ(headers, (std::vector<std::string>{"Title", "Done"}));
    EXPECT_EQ(cells, (std::vector<std::string>{"Dune", "true", "Emma", ""}));

    struct Case {
        const char *locale, *text;
    } cases[] = {{"en_US", "No data"}, {"zh_CN", "暂无数据"}, {"ja_JP", "データなし"}, {"fr_FR", "No data"}};
    const char *saved = getenv("LC_ALL");
    std::string keep = saved ? saved : "";
    for (const Case &c : cases) {
        setenv("LC_ALL", c.locale, 1);
        Host empty(R"({"type":"Table","props":{"collection":"books"},"children":[{"type":"Column","props":{"key":"a","label":"A"}}]})",
                   {{"data.list", {okReply(R"("items":[])")}}});
        EXPECT_EQ(ownText(empty, "ui"), c.text) << c.locale;
    }
    if (saved)
        setenv("LC_ALL", keep.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

TEST(Table, ColumnTemplatesDrawInEveryRow) {
    Host h(R"({"type":"Table","props":{"collection":"books"},"children":[
               {"type":"Column","props":{"key":"x","label":"X"},"children":[
                   {"type":"TestText","props":{"content":{"op":"state","path":"/index"}}}]}]})",
           {{"data.list", {okReply(R"("items":[{},{},{}])")}}});
    EXPECT_EQ(shownTexts(h), (std::vector<std::string>{"0", "1", "2"}));
}
