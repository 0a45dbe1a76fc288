// The text snapshot as a pure function of a UI, a state document and rows.
#include "core/servers/snapshot_walk.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tovra;
using namespace tovra::snapshot;

namespace {

struct Walked {
    Arena arena;
    Snapshot snap;
    Walked(std::string_view ui, std::string_view state = "{}", std::string_view collections = "{}") {
        auto u = json::parse(arena, ui);
        auto s = json::parse(arena, state);
        auto c = json::parse(arena, collections);
        EXPECT_TRUE(u && s && c);
        snap = walk(arena, *u, *s, *c).value();
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const SnapshotEntry &e : snap.entries)
            out.push_back(e.path);
        return out;
    }
};

TEST(SnapshotWalkTest, TheInboxOutline) {
    constexpr std::string_view ui =
        R"({"type":"Page","props":{"title":"Inbox"},"children":[)"
        R"({"type":"Heading","props":{"content":"Today","level":2}},)"
        R"({"type":"Input","props":{"label":"Title","name":"title","bind":"/form/title"}},)"
        R"({"type":"Checkbox","props":{"label":"Done","bind":"/form/done"}},)"
        R"({"type":"Button","props":{"label":"Add","onClick":{"action":"data.create"}}}]})";
    Walked w(ui, R"({"form":{"title":"Milk","done":true}})");
    EXPECT_EQ(w.snap.outline, "@e1 [page] \"Inbox\"\n@e2 [heading] \"Today\" level=2\n"
                              "@e3 [input] \"Title\" type=\"text\" value=\"Milk\"\n"
                              "@e4 [checkbox] \"Done\" checked=true\n@e5 [button] \"Add\"\n");
    ASSERT_EQ(w.snap.entries.size(), 5u);
    EXPECT_EQ(w.snap.entries[0].path, "ui");
    EXPECT_EQ(compactJson(w.snap.entries[0].node), ui);
    EXPECT_EQ(w.snap.entries[2].text, "Milk");
    EXPECT_EQ(w.snap.entries[3].text, "true");
    EXPECT_EQ(w.snap.entries[4].text, "Add");
    EXPECT_EQ(w.paths(), (std::vector<std::string>{"ui", "ui.children[0]", "ui.children[1]", "ui.children[2]",
                                                   "ui.children[3]"}));
    EXPECT_EQ(w.snap.find("e5"), &w.snap.entries[4]);
    for (std::string_view bad : {"e0", "e6", "e05", "5", "e", "e5x", ""})
        EXPECT_EQ(w.snap.find(bad), nullptr) << bad;
}

// One node per row: its UI and state, the line it gives (empty: no line at all).
TEST(SnapshotWalkTest, LinesOfSingleNodes) {
    struct Case {
        std::string_view node, form, line;
    } cases[] = {
        {R"({"type":"Tray","children":[{"type":"TrayLabel"},{"type":"TrayMenu","children":[{"type":"TrayMenuItem"}]}]})",
         "{}", ""},
        {R"({"type":"Button","props":{"label":"","title":"Save"}})", "{}", "@e1 [button] \"Save\"\n"},
        {R"({"type":"Button"})", "{}", "@e1 [button]\n"},
        {R"({"type":"Heading","props":{"content":"H","level":2.9}})", "{}", "@e1 [heading] \"H\" level=2\n"},
        {R"({"type":"Heading","props":{"content":"H","level":-3}})", "{}", "@e1 [heading] \"H\" level=-3\n"},
        {R"({"type":"Input"})", "{}", "@e1 [input] type=\"text\"\n"},
        {R"({"type":"Input","props":{"type":""}})", "{}", "@e1 [input] type=\"\"\n"},
        {R"({"type":"Input","props":{"bind":"/state/user/color"}})", R"({"color":"blue"})",
         "@e1 [input] type=\"text\" value=\"blue\"\n"},
        {R"({"type":"Checkbox","props":{"label":"D","name":"d"}})", R"({"d":"true"})",
         "@e1 [checkbox] \"D\" checked=false\n"},
        {R"({"type":"Checkbox","props":{"label":"D","name":"d"}})", "{}", "@e1 [checkbox] \"D\"\n"},
        {R"({"type":"Select","props":{"name":"s"}})", R"({"s":["a"]})", "@e1 [combobox]\n"},
        {R"({"type":"Slider","props":{"name":"s"}})", R"({"s":2.0})", "@e1 [slider] value=\"2\"\n"},
        {R"({"type":"Show","props":{"when":false},"children":[{"type":"Text"}]})", "{}", ""},
        {R"({"type":"Show","props":{"unless":true},"fallback":{"type":"Badge"},"children":[{"type":"Text"}]})", "{}",
         "@e1 [badge]\n"},
        {R"({"type":"Modal","props":{"open":false},"children":[{"type":"Text"}]})", "{}", "@e1 [text]\n"},
        {R"({"type":"VStack","children":["x",{"type":"Text"},{"props":{}},{"type":"Tag"}]})", "{}",
         "@e1 [text]\n@e2 [tag]\n"},
        // A prop that does not resolve empties that node's props, and the line stays.
        {R"({"type":"Button","props":{"label":{"op":"nope"}}})", "{}", "@e1 [button]\n"},
        {R"({"type":"Text","props":{"content":"a\nb"}})", "{}", "@e1 [text] \"a\nb\"\n"},
    };
    for (const Case &c : cases) {
        Walked w(c.node, std::string(R"({"form":)") + std::string(c.form) + "}");
        EXPECT_EQ(w.snap.outline, c.line) << c.node;
    }
}

// A password's value never reaches the outline or the refs; other types and an empty
// password are written as they are.
TEST(SnapshotWalkTest, PasswordValuesAreHidden) {
    struct Case {
        std::string_view node, form, line, text;
    } cases[] = {
        {R"({"type":"Input","props":{"name":"pw","type":"password","label":"PIN"}})", R"({"pw":"hunter2"})",
         "@e1 [input] \"PIN\" type=\"password\" value=\"[hidden]\"\n", "[hidden]"},
        {R"({"type":"Input","props":{"bind":"/form/pw","type":"password"}})", R"({"pw":1234})",
         "@e1 [input] type=\"password\" value=\"[hidden]\"\n", "[hidden]"},
        {R"({"type":"Input","props":{"name":"pw","type":"password","label":"PIN"}})", R"({"pw":""})",
         "@e1 [input] \"PIN\" type=\"password\"\n", "PIN"},
        {R"({"type":"Input","props":{"name":"pw","type":"Password"}})", R"({"pw":"x"})",
         "@e1 [input] type=\"Password\" value=\"x\"\n", "x"},
        {R"({"type":"Textarea","props":{"name":"pw","type":"password"}})", R"({"pw":"x"})",
         "@e1 [input] type=\"password\" value=\"x\"\n", "x"},
    };
    for (const Case &c : cases) {
        Walked w(c.node, std::string(R"({"form":)") + std::string(c.form) + "}");
        EXPECT_EQ(w.snap.outline, c.line) << c.node;
        ASSERT_EQ(w.snap.entries.size(), 1u);
        EXPECT_EQ(w.snap.entries[0].text, c.text) << c.node;
        for (RefsForm form : {RefsForm::Logic, RefsForm::Client}) {
            std::string refs;
            writeRefs(refs, w.snap, form);
            if (c.text == "[hidden]")
                EXPECT_EQ(refs.find("hunter2"), std::string::npos) << refs;
        }
    }
}

TEST(SnapshotWalkTest, ShowFallbackPathsAndSlotOrder) {
    Walked w(R"({"type":"Card","children":[{"type":"Show","props":{"unless":true},"fallback":{"type":"Text"}}],)"
             R"("item":{"type":"Tag"},"trigger":{"type":"Button"},"label":{"type":"Badge"},"popover":{"type":"Alert"}})");
    EXPECT_EQ(w.paths(), (std::vector<std::string>{"ui", "ui.children[0].fallback", "ui.item", "ui.trigger",
                                                   "ui.label", "ui.popover"}));
}

constexpr std::string_view kTodos =
    R"({"todos":[{"id":"a","title":"apple","done":false,"count":1},{"id":"c","title":"cherry","count":2.5},)"
    R"({"id":"b","title":"banana","done":true,"count":"x"},{"id":"d","title":"banana","count":2}]})";

// The row query of a DataList over four rows: which rows are drawn, by title.
TEST(SnapshotWalkTest, RowQueries) {
    struct Case {
        std::string_view query, titles;
    } cases[] = {
        {"null", "apple cherry banana banana "},
        {R"({"orderBy":[{"field":"title","direction":"desc"}],"limit":2})", "cherry banana "},
        // Equal titles keep id order even downward.
        {R"({"orderBy":[{"field":"title","direction":"desc"}]})", "cherry banana banana apple "},
        {R"({"where":{"done":false}})", "apple "},
        {R"({"where":{"count":{"$gt":2}}})", "cherry banana "},
        {R"({"where":{"count":{"$gte":2,"$lt":"a"}}})", "cherry banana "},
        {R"({"where":{"title":{"$in":"apple"}}})", "EMPTY "},
        {R"({"where":{"title":{"$in":["apple","banana"]}}})", "apple banana banana "},
        {R"({"where":{"count":{"$contains":"1"}}})", "EMPTY "},
        {R"({"where":{"title":{"$contains":"an"}}})", "banana banana "},
        {R"({"limit":0})", "EMPTY "},
        {R"({"offset":9})", "EMPTY "},
        // A limit given as a string is no limit.
        {R"({"offset":1.7,"limit":"2"})", "cherry banana banana "},
        {R"({"offset":1.7,"limit":2})", "cherry banana "},
        {R"({"offset":-4,"limit":1})", "apple "},
    };
    for (const Case &c : cases) {
        std::string ui = R"({"type":"DataList","props":{"collection":"todos","query":)" + std::string(c.query) +
                         R"(,"empty":{"type":"Text","props":{"content":"EMPTY"}}},)"
                         R"("item":{"type":"Text","props":{"content":{"op":"bind_item","field":"title"}}}})";
        Walked w(ui, "{}", kTodos);
        std::string titles;
        for (const SnapshotEntry &e : w.snap.entries)
            titles += e.text + " ";
        EXPECT_EQ(titles, c.titles) << c.query;
    }
}

// "$contains" draws the rows the store lists for the same query: SQLite's LIKE between "%"s
// (ASCII letters without case, "_" one character, "%" any run, "\\" escaping), so an agent's
// snapshot shows what the window shows. Expected rows as the store answered each pattern.
TEST(SnapshotWalkTest, ContainsMatchesAsTheStoreDoes) {
    constexpr std::string_view rows =
        R"({"people":[{"id":"1","name":"Hamilton"},{"id":"2","name":"Shannon"},{"id":"3","name":"hans"},)"
        R"({"id":"4","name":"50%off"},{"id":"5","name":"a_c"},{"id":"6","name":"abc"},)"
        R"({"id":"7","name":"Ünïcode"},{"id":"8","name":"back\\slash"},{"id":"9","name":7}]})";
    struct Case {
        std::string_view operand, names;
    } cases[] = {
        {R"("ha")", R"(Hamilton Shannon hans )"},
        {R"("HA")", R"(Hamilton Shannon hans )"},
        {R"("a_c")", R"(a_c abc )"},
        {R"("50\\%")", R"(50%off )"},
        {R"("%")", R"(Hamilton Shannon hans 50%off a_c abc \u00dcn\u00efcode back\\slash )"},
        // Letters beyond ASCII keep their case; a character of several bytes is one "_".
        {R"("\u00fc")", R"(EMPTY )"},
        {R"("\u00dc")", R"(\u00dcn\u00efcode )"},
        {R"("_______")", R"(Hamilton Shannon \u00dcn\u00efcode back\\slash )"},
        {R"("n_n")", R"(Shannon )"},
        // An escape with nothing after it matches nothing; an escaped escape is itself.
        {R"("x\\")", R"(EMPTY )"},
        {R"("\\\\")", R"(back\\slash )"},
    };
    for (const Case &c : cases) {
        std::string ui = R"({"type":"DataList","props":{"collection":"people","query":{"where":{"name":{"$contains":)" +
                         std::string(c.operand) +
                         R"(}}},"empty":{"type":"Text","props":{"content":"EMPTY"}}},)"
                         R"("item":{"type":"Text","props":{"content":{"op":"bind_item","field":"name"}}}})";
        Walked w(ui, "{}", rows);
        std::string names;
        for (const SnapshotEntry &e : w.snap.entries)
            names += e.text + " ";
        Arena a;
        auto expected = json::parse(a, "\"" + std::string(c.names) + "\"");
        ASSERT_TRUE(expected) << c.names;
        EXPECT_EQ(names, expected->asString()) << c.operand;
    }
}

TEST(SnapshotWalkTest, RowsCarryTheirItemIndexAndPath) {
    Walked w(R"({"type":"DataList","props":{"collection":"todos","query":{"orderBy":[{"field":"title","direction":"desc"}],"limit":2}},)"
             R"("item":{"type":"Text","props":{"content":{"op":"bind_item","field":"title"}}}})",
             "{}", kTodos);
    ASSERT_EQ(w.snap.entries.size(), 2u);
    EXPECT_EQ(w.paths(), (std::vector<std::string>{"ui.item[0]", "ui.item[1]"}));
    EXPECT_EQ(w.snap.entries[0].index, 0);
    EXPECT_EQ(w.snap.entries[1].index, 1);
    EXPECT_EQ(compactJson(*w.snap.entries[0].item), R"({"id":"c","title":"cherry","count":2.5})");
}

TEST(SnapshotWalkTest, ForOverEachAndNestedRows) {
    Walked w(R"({"type":"For","props":{"each":[{"n":"x","k":[1,2]},{"n":"y","k":[]}]},"children":[)"
             R"({"type":"Text","props":{"content":{"op":"bind_item","field":"n"}}},)"
             R"({"type":"For","props":{"each":{"op":"bind_item","field":"k"}},"children":[{"type":"Tag"}]},)"
             R"({"type":"Badge","props":{"content":{"op":"bind_item","field":"n"}}}]})");
    EXPECT_EQ(w.snap.outline, "@e1 [text] \"x\"\n@e2 [tag]\n@e3 [tag]\n@e4 [badge] \"x\"\n@e5 [text] \"y\"\n"
                              "@e6 [badge] \"y\"\n");
    EXPECT_EQ(w.snap.entries[2].path, "ui.item[0].children[1].item[1].children[0]");
    EXPECT_EQ(compactJson(*w.snap.entries[3].item), R"({"n":"x","k":[1,2]})");
    Walked none(R"({"type":"For","props":{"each":[]},"children":[{"type":"Text"}]})");
    EXPECT_EQ(none.snap.outline, "");
}

TEST(SnapshotWalkTest, TableCells) {
    Walked w(R"({"type":"Table","props":{"collection":"rows"},"children":[)"
             R"({"type":"Column","props":{"key":"name"}},{"type":"Column","props":{"key":"meta"}},)"
             R"({"type":"Column","props":{"key":"note"}},)"
             R"({"type":"Column","props":{"key":"name"},"children":[{"type":"Button","props":{"label":{"op":"bind_item","field":"name"}}}]}]})",
             "{}", R"({"rows":[{"id":1,"name":"Ann","meta":{"a":1},"note":""},{"id":2,"name":true,"note":3.5}]})");
    EXPECT_EQ(w.snap.outline, "@e1 [text] \"Ann\"\n@e2 [button] \"Ann\"\n@e3 [text] \"true\"\n@e4 [text] \"3.5\"\n"
                              "@e5 [button] \"true\"\n");
    EXPECT_EQ(w.snap.entries[0].path, "ui.rows[0].children[0]");
    EXPECT_EQ(w.snap.entries[0].role, "text");
    EXPECT_EQ(compactJson(w.snap.entries[0].props), "{}");
    EXPECT_EQ(w.snap.entries[3].path, "ui.rows[1].children[2]");
    EXPECT_EQ(w.snap.entries[3].index, 1);
}

TEST(SnapshotWalkTest, ScalarOrder) {
    Arena a;
    auto v = [&](std::string_view t) { return json::parse(a, t).value(); };
    struct Case {
        std::string_view x, y;
        Order o;
    } cases[] = {
        {"1", "1.0", Order::Equal}, {"2", "10", Order::Before}, {"null", "false", Order::Before},
        {"true", "false", Order::After}, {"3", "\"a\"", Order::Before}, {"\"ab\"", "\"a\"", Order::After},
        {"[1]", "{}", Order::Equal}, {"\"b\"", "[]", Order::Before}, {"null", "null", Order::Equal},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cmpJsonScalar(v(c.x), v(c.y)), c.o) << c.x << " " << c.y;
}

TEST(SnapshotWalkTest, RefsForms) {
    Walked w(R"({"type":"For","props":{"each":[5]},"children":[{"type":"Tag","props":{"label":"t"}}]})");
    std::string logic, client;
    writeRefs(logic, w.snap, RefsForm::Logic);
    writeRefs(client, w.snap, RefsForm::Client);
    EXPECT_EQ(logic, R"({"e1":{"role":"tag","path":"ui.item[0].children[0]","node":{"type":"Tag","props":{"label":"t"}},)"
                     R"("props":{"label":"t"},"item":5,"index":0,"resolved_text":"t"}})");
    Walked top(R"({"type":"Tag"})");
    logic.clear();
    client.clear();
    writeRefs(logic, top.snap, RefsForm::Logic);
    writeRefs(client, top.snap, RefsForm::Client);
    EXPECT_EQ(logic, R"({"e1":{"role":"tag","path":"ui","node":{"type":"Tag"},"props":{},"item":null,"index":null,"resolved_text":""}})");
    EXPECT_EQ(client, R"({"e1":{"role":"tag","path":"ui","node":{"type":"Tag"},"props":{},"text":""}})");
}

// The refs written with repeated subtrees copied read the same as each value written on its
// own: a nested tree, shared rows, and a value whose containers are built apart.
TEST(SnapshotWalkTest, RefsOfNestedNodesAndSharedRows) {
    Walked w(R"({"type":"Page","children":[{"type":"Card","props":{"title":"c"},"children":[)"
             R"({"type":"Text","props":{"content":"a"}},{"type":"Button","props":{"label":"b","onClick":{"action":"x","params":{"k":[1,{"z":null}]}}}}]},)"
             R"({"type":"For","props":{"each":[{"n":1,"tags":["p","q"]},{"n":2,"tags":[]}]},"children":[{"type":"Tag"},{"type":"Badge"}]}]})");
    std::string refs;
    writeRefs(refs, w.snap, RefsForm::Logic);
    std::string expected = "{";
    for (size_t i = 0; i < w.snap.entries.size(); ++i) {
        const SnapshotEntry &e = w.snap.entries[i];
        expected += (i ? ",\"e" : "\"e") + std::to_string(i + 1) + "\":{\"role\":\"" + e.role + "\",\"path\":\"" + e.path +
                    "\",\"node\":" + compactJson(e.node) + ",\"props\":" + compactJson(e.props) +
                    ",\"item\":" + (e.item ? compactJson(*e.item) : "null") +
                    ",\"index\":" + (e.index ? std::to_string(*e.index) : "null") + ",\"resolved_text\":\"" + e.text + "\"}";
    }
    expected += "}";
    EXPECT_EQ(refs, expected);
    EXPECT_NE(refs.find(R"("e2":{"role":"card","path":"ui.children[0]","node":{"type":"Card","props":{"title":"c"},"children":[)"),
              std::string::npos);
}

// Every entry found alone is the entry the whole walk gives, and the walk stops at it: rows
// of a list after the entry are never asked for.
TEST(SnapshotWalkTest, FindEntryAgreesWithTheWholeWalk) {
    struct Case {
        std::string_view ui, state, collections;
        size_t beforeLists; // the entries that stand before any list of a collection
    } cases[] = {
        {R"({"type":"Page","props":{"title":"Inbox"},"children":[)"
         R"({"type":"Input","props":{"label":"Title","name":"title","bind":"/form/title"}},)"
         R"({"type":"Show","props":{"when":{"op":"state","path":"/form/done"}},"children":[{"type":"Text","props":{"content":"shown"}}],"fallback":{"type":"Badge"}},)"
         R"({"type":"DataList","props":{"collection":"todos","query":{"orderBy":[{"field":"title"}]}},)"
         R"("item":{"type":"Button","props":{"label":{"op":"bind_item","field":"title"},"onClick":{"action":"x"}}}},)"
         R"({"type":"Table","props":{"collection":"todos"},"children":[{"type":"Column","props":{"key":"title"}},)"
         R"({"type":"Column","props":{"key":"count"},"children":[{"type":"Tag"}]}]},)"
         R"({"type":"Heading","props":{"content":"end","level":2}}]})",
         R"({"form":{"title":"Milk","done":false}})", kTodos, 3},
        {R"({"type":"For","props":{"each":[{"n":"x","k":[1,2]},{"n":"y","k":[]}]},"children":[)"
         R"({"type":"Text","props":{"content":{"op":"bind_item","field":"n"}}},)"
         R"({"type":"For","props":{"each":{"op":"bind_item","field":"k"}},"children":[{"type":"Tag"}]}]})",
         "{}", "{}", 99},
        {R"({"type":"Card","children":[{"type":"DataList","props":{"collection":"none","empty":{"type":"Text","props":{"content":"EMPTY"}}},"item":{"type":"Tag"}}],)"
         R"("trigger":{"type":"Button"}})",
         "{}", "{}", 1},
    };
    for (const Case &c : cases) {
        Walked w(c.ui, c.state, c.collections);
        ASSERT_GT(w.snap.entries.size(), 2u) << c.ui;
        auto ui = json::parse(w.arena, c.ui);
        auto state = json::parse(w.arena, c.state);
        auto colls = json::parse(w.arena, c.collections);
        for (size_t n = 1; n <= w.snap.entries.size() + 1; ++n) {
            std::vector<std::string> asked;
            RowSource rows = [&](std::string_view name) {
                asked.emplace_back(name);
                return colls->find(name);
            };
            std::string ref = "e" + std::to_string(n);
            auto found = findEntry(w.arena, *ui, *state, rows, ref);
            ASSERT_TRUE(found) << ref;
            if (n > w.snap.entries.size()) {
                EXPECT_FALSE(*found) << ref;
                continue;
            }
            ASSERT_TRUE(*found) << ref;
            const SnapshotEntry &want = w.snap.entries[n - 1];
            const SnapshotEntry &got = **found;
            EXPECT_EQ(got.role, want.role) << ref;
            EXPECT_EQ(got.path, want.path) << ref;
            EXPECT_EQ(got.text, want.text) << ref;
            EXPECT_EQ(compactJson(got.node), compactJson(want.node)) << ref;
            EXPECT_EQ(compactJson(got.props), compactJson(want.props)) << ref;
            EXPECT_EQ(got.item ? compactJson(*got.item) : "-", want.item ? compactJson(*want.item) : "-") << ref;
            EXPECT_EQ(got.index, want.index) << ref;
            EXPECT_EQ(asked.empty(), n <= c.beforeLists) << ref;
        }
        for (std::string_view bad : {"e0", "e05", "5", "e", "e1x", ""}) {
            RowSource rows = [&](std::string_view name) { return colls->find(name); };
            auto found = findEntry(w.arena, *ui, *state, rows, bad);
            ASSERT_TRUE(found);
            EXPECT_FALSE(*found) << bad;
        }
    }
}

// A tree built by hand deeper than any parsed one stops at the reader's depth, without a crash.
TEST(SnapshotWalkTest, DeepTreesStop) {
    Arena a;
    json::Value root = json::Value::object();
    root.append(a, "type", json::Value::stringRef("Text"));
    for (int i = 0; i < 1000; ++i) {
        json::Value parent = json::Value::object();
        parent.append(a, "type", json::Value::stringRef("Card"));
        parent.append(a, "item", root);
        root = parent;
    }
    auto s = walk(a, root, json::Value::object(), json::Value::object());
    ASSERT_TRUE(s);
    EXPECT_GT(s->entries.size(), 10u);
    EXPECT_LT(s->entries.size(), 1001u);
}

} // namespace
