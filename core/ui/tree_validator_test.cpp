#include "core/vocabulary/components.h"
#include "core/ui/tree_validator.h"

#include <gtest/gtest.h>

#include <string>

namespace tovra::ui::validator {
namespace {

struct Outcome {
    Error error = Error::Internal;
    bool ok = false;
    std::string path, kind, message, suggestion;
    int32_t line = 0, col = 0;
};

struct Fixture {
    NameSet collections{"notes", "tasks"};
    NameSet plugins{"fs"};
    bool withCollections = true;
    std::string renderer = "auto";
    vocabulary::Limits limits{};

    Outcome run(std::string_view text) {
        Arena arena;
        auto ui = json::parse(arena, text);
        EXPECT_TRUE(ui.has_value()) << text;
        if (!ui)
            return {};
        FailureRecord rec;
        Context ctx{arena, withCollections ? &collections : nullptr, &plugins, limits, renderer, &rec};
        auto st = validate(ctx, *ui);
        Outcome o;
        o.ok = st.has_value();
        if (!o.ok)
            o.error = st.error();
        o.path = rec.path;
        o.kind = rec.kind;
        o.message = rec.message;
        o.line = rec.line;
        o.col = rec.col;
        o.suggestion = rec.suggestion;
        return o;
    }
};

// A root Page around the given children text.
std::string page(std::string_view children) { return R"({"type":"Page","children":[)" + std::string(children) + "]}"; }

struct Case {
    const char *name;
    std::string ui;
    const char *path; // null: the tree passes
    const char *kind;
    const char *message;
};

void runCases(Fixture &f, const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        Outcome o = f.run(c.ui);
        if (!c.path) {
            EXPECT_TRUE(o.ok) << c.name << ": " << o.kind << " " << o.path << " " << o.message;
            continue;
        }
        EXPECT_FALSE(o.ok) << c.name;
        EXPECT_EQ(o.error, Error::ValidationUi) << c.name;
        EXPECT_EQ(o.path, c.path) << c.name;
        EXPECT_EQ(o.kind, c.kind) << c.name;
        EXPECT_EQ(o.message, c.message) << c.name;
    }
}

TEST(TreeValidatorTest, RootAndStructure) {
    Fixture f;
    runCases(f, {
        {"bare page", R"({"type":"Page"})", nullptr, nullptr, nullptr},
        {"root array", "[]", "ui", "shape", "root must be an object"},
        {"lower-case page", R"({"type":"page"})", "ui", "node_type", "root.type must be a known v2 NodeType string"},
        {"root without type", R"({"props":{}})", "ui", "node_type", "root.type must be a known v2 NodeType string"},
        {"root text", R"({"type":"Text"})", "ui", "root_is_page_router_or_tray",
         "root node must be Page, Router, or Tray"},
        {"router and tray roots", R"({"type":"Router","children":[{"type":"Page"}]})", nullptr, nullptr, nullptr},
        {"leaf with empty children", page(R"({"type":"Text","children":[]})"), "ui.children[0]", "no_children",
         "leaf node may not have children"},
        {"children not array", R"({"type":"Page","children":{}})", "ui", "shape", "children must be an array"},
        {"child not object", page("1"), "ui.children[0]", "shape", "child must be object"},
        {"child unknown type", page(R"({"type":"Page"},{"type":"Txt"})"), "ui.children[1]", "node_type",
         "child.type must be a known v2 NodeType"},
        {"tabs with a text child",
         page(R"({"type":"Tabs","props":{"defaultValue":"a","id":"t"},"children":[{"type":"Text"}]})"),
         "ui.children[0].children[0]", "child_type", "child type not allowed under this parent"},
        {"tab directly under page", page(R"({"type":"Tab","props":{"value":"a","label":"A"}})"), nullptr, nullptr,
         nullptr},
        {"unknown members are not refused", R"({"type":"Page","id":"x","trigger":5,"whatever":[]})", nullptr,
         nullptr, nullptr},
        {"modal trigger not object", page(R"({"type":"Modal","props":{"title":"t"},"trigger":"x"})"),
         "ui.children[0].trigger", "shape", "trigger must be object"},
        {"modal trigger unknown type", page(R"({"type":"Modal","props":{"title":"t"},"trigger":{"type":"X"}})"),
         "ui.children[0].trigger", "node_type", "trigger.type must be a known v2 NodeType"},
        {"datalist item not object", page(R"({"type":"DataList","props":{"collection":"notes"},"item":[]})"),
         "ui.children[0].item", "shape", "DataList.item must be object"},
        {"datalist item unknown", page(R"({"type":"DataList","props":{"collection":"notes"},"item":{}})"),
         "ui.children[0].item", "node_type", "item.type must be a known v2 NodeType"},
        {"show fallback", page(R"({"type":"Show","props":{"when":true},"fallback":null})"),
         "ui.children[0].fallback", "shape", "Show.fallback must be object"},
        {"show fallback type", page(R"({"type":"Show","props":{"when":true},"fallback":{"type":1}})"),
         "ui.children[0].fallback", "node_type", "fallback.type must be a known v2 NodeType"},
        {"tray slots in order", R"({"type":"Tray","props":{"id":"t"},"popover":1,"menu":{"type":"Nope"}})",
         "ui.menu", "node_type", "Tray slot .type must be a known v2 NodeType"},
        {"tray slot shape", R"({"type":"Tray","props":{"id":"t"},"label":[]})", "ui.label", "shape",
         "Tray slot must be object"},
        {"tray label of any type", R"({"type":"Tray","props":{"id":"t"},"label":{"type":"Text"}})", nullptr,
         nullptr, nullptr},
        {"slot deep path",
         page(R"({"type":"VStack","children":[{"type":"Drawer","props":{"id":"d"},"trigger":{"type":"Text","props":{"color":"x"}}}]})"),
         "ui.children[0].children[0].trigger", "enum_value",
         "color=x 不是合法值（应为 default/primary/secondary/success/warning/danger）"},
    });
}

std::string nested(int vstacks) {
    std::string s = R"({"type":"Page")";
    for (int i = 0; i < vstacks; ++i)
        s += R"(,"children":[{"type":"VStack")";
    for (int i = 0; i < vstacks; ++i)
        s += "}]";
    return s + "}";
}

TEST(TreeValidatorTest, NodeLimits) {
    Fixture f;
    EXPECT_TRUE(f.run(nested(16)).ok); // 17 levels
    Outcome deep = f.run(nested(17));
    EXPECT_FALSE(deep.ok);
    EXPECT_EQ(deep.error, Error::ResourceTooDeep);
    EXPECT_EQ(deep.path, ""); // no record written

    auto wide = [](int children) {
        std::string s = R"({"type":"Page","children":[)";
        for (int i = 0; i < children; ++i)
            s += i ? R"(,{"type":"Spacer"})" : R"({"type":"Spacer"})";
        return s + "]}";
    };
    EXPECT_TRUE(f.run(wide(2047)).ok); // 2048 nodes with the root
    Outcome big = f.run(wide(2048));
    EXPECT_EQ(big.error, Error::ResourceTooLarge);
    EXPECT_EQ(big.kind, "");

    // Slots count toward the limit too.
    f.limits.maxUiNodes = 2;
    EXPECT_EQ(f.run(R"({"type":"Tray","props":{"id":"t"},"label":{"type":"Text"},"menu":{"type":"Text"}})").error,
              Error::ResourceTooLarge);
}

TEST(TreeValidatorTest, SourcePositionIsTheLastLocRead) {
    Fixture f;
    Outcome o = f.run(page(R"({"type":"VStack","_loc":{"line":3,"col":9},"children":[{"type":"Text","_loc":{"line":12,"col":3}}]},
                            {"type":"Text","props":{"color":"bad"}})"));
    EXPECT_EQ(o.path, "ui.children[1]");
    EXPECT_EQ(o.line, 12);
    EXPECT_EQ(o.col, 3);
    Outcome partial = f.run(page(R"({"type":"Text","_loc":{"line":2,"col":7}},
                                  {"type":"Text","_loc":{"line":4,"col":"x"},"props":{"color":"bad"}})"));
    EXPECT_EQ(partial.line, 4);
    EXPECT_EQ(partial.col, 7);
    Outcome root = f.run(R"({"type":"Text","_loc":{"line":5,"col":5}})");
    EXPECT_EQ(root.line, 0); // root failures carry no position
}

TEST(TreeValidatorTest, Renderer) {
    Fixture f;
    f.renderer = "web";
    EXPECT_TRUE(f.run(R"({"type":"Tray","props":{"id":"t"},"menu":{"type":"TrayMenu","children":[{"type":"TrayMenuItem","props":{"label":"Q","quit":true}}]}})").ok);
}

TEST(TreeValidatorTest, FormScopes) {
    Fixture f;
    std::string form = R"({"type":"DataForm","props":{"collection":"notes"},"children":[)";
    runCases(f, {
        {"input outside form", page(R"({"type":"Input","props":{"name":"email"}})"), "ui.children[0]", "form_scope",
         "form widget must live inside a DataForm (or set explicit bind=\"<path>\")"},
        {"input with bind", page(R"({"type":"Input","props":{"bind":"/state/email"}})"), nullptr, nullptr, nullptr},
        {"input with empty bind", page(R"({"type":"Input","props":{"bind":""}})"), "ui.children[0]",
         "required_prop", "missing required prop: name"},
        {"reference before its widget",
         page(form + R"({"type":"Text","props":{"content":{"$state":"/form/email"}}},{"type":"Input","props":{"name":"email"}}]})"),
         nullptr, nullptr, nullptr},
        {"undeclared field", page(form + R"({"type":"Text","props":{"content":{"$state":"/form/email"}}}]})"),
         "ui.children[0]", "form_field_undeclared",
         "$state /form/email references field not declared by any Input/Select/Switch in this DataForm"},
        {"nested path resolves the first segment",
         page(form + R"({"type":"Text","props":{"content":{"$state":"/form/address/city"}}},{"type":"Input","props":{"name":"address"}}]})"),
         nullptr, nullptr, nullptr},
        {"bare /form inside", page(form + R"({"type":"Text","props":{"content":{"$state":"/form"}}}]})"), nullptr,
         nullptr, nullptr},
        {"bare /form outside", page(R"({"type":"Text","props":{"content":{"$state":"/form"}}})"), "ui.children[0]",
         "form_scope", "$state /form/* used in 'content' but not inside DataForm"},
        {"/formula counts as a form reference", page(R"({"type":"Text","props":{"content":{"$state":"/formula"}}})"),
         "ui.children[0]", "form_scope", "$state /form/* used in 'content' but not inside DataForm"},
        {"outer field does not satisfy inner reference",
         page(form + R"({"type":"Input","props":{"name":"a"}},)" + form +
              R"({"type":"Text","props":{"content":{"$state":"/form/a"}}}]}]})"),
         "ui.children[0].children[1]", "form_field_undeclared",
         "$state /form/a references field not declared by any Input/Select/Switch in this DataForm"},
        {"name too long", page(form + R"({"type":"Switch","props":{"name":")" + std::string(65, 'n') + R"("}}]})"),
         "ui.children[0].children[0]", "name_length", "name must be 1..64 chars"},
        {"name of 64 bytes", page(form + R"({"type":"Switch","props":{"name":")" + std::string(64, 'n') + R"("}}]})"),
         nullptr, nullptr, nullptr},
        {"segmented control declares nothing",
         page(R"({"type":"SegmentedControl","props":{"name":"x","options":[]}})"), nullptr, nullptr, nullptr},
    });
}

TEST(TreeValidatorTest, ItemScopes) {
    Fixture f;
    std::string bindItem = R"({"type":"Text","props":{"content":{"$bindItem":"title"}}})";
    runCases(f, {
        {"bindItem in item slot", page(R"({"type":"DataList","props":{"collection":"notes"},"item":)" + bindItem + "}"),
         nullptr, nullptr, nullptr},
        {"bindItem under For", page(R"({"type":"For","children":[)" + bindItem + "]}"), nullptr, nullptr, nullptr},
        {"bindItem in DataList children",
         page(R"({"type":"DataList","props":{"collection":"notes"},"children":[)" + bindItem + "]}"),
         "ui.children[0].children[0]", "item_scope", "$bindItem used in 'content' but not inside DataList.item"},
        {"/items is an item reference", page(R"({"type":"Text","props":{"content":{"$state":"/items"}}})"),
         "ui.children[0]", "item_scope", "$state /item/* used in 'content' but not inside DataList.item"},
        {"$bindState is a state reference",
         page(R"({"type":"Alert","props":{"title":"t","description":{"$bindState":"/item/x"}}})"), "ui.children[0]",
         "item_scope", "$state /item/* used in 'description' but not inside DataList.item"},
        {"/item inside a Column", page(R"({"type":"Table","props":{"collection":"notes"},"children":[{"type":"Column",)"
                                       R"("props":{"key":"k","label":"K"},"children":[{"type":"Text","props":{"content":{"$state":"/item/k"}}}]}]})"),
         nullptr, nullptr, nullptr},
        {"short refs pass", page(R"({"type":"Text","props":{"content":{"$state":"/ite"}}})"), nullptr, nullptr,
         nullptr},
        {"$each opens an item scope for do",
         page(R"({"type":"Text","props":{"content":{"$each":[1],"do":{"$bindItem":"x"}}}})"), nullptr, nullptr,
         nullptr},
        {"do without $each is plain",
         page(R"({"type":"Text","props":{"content":{"do":{"$bindItem":"x"}}}})"), "ui.children[0]", "item_scope",
         "$bindItem used in 'content' but not inside DataList.item"},
        {"dataform with id in item",
         page(R"({"type":"DataList","props":{"collection":"notes"},"item":{"type":"DataForm","props":{"collection":"notes","id":"f"}}})"),
         "ui.children[0].item", "dataform_in_item",
         "DataForm.id inside DataList.item shares form sub-namespace across rows; remove id or move DataForm outside item template"},
        {"dataform with id under For",
         page(R"({"type":"For","children":[{"type":"DataForm","props":{"collection":"notes","id":"f"}}]})"),
         "ui.children[0].children[0]", "dataform_in_item",
         "DataForm.id inside DataList.item shares form sub-namespace across rows; remove id or move DataForm outside item template"},
        {"dataform without id in item",
         page(R"({"type":"DataList","props":{"collection":"notes"},"item":{"type":"DataForm","props":{"collection":"notes"}}})"),
         nullptr, nullptr, nullptr},
        {"handler params are walked",
         page(R"({"type":"Button","props":{"label":"x","onClick":{"action":"data.create","params":{"v":{"$bindItem":"a"}}}}})"),
         "ui.children[0]", "item_scope", "$bindItem used in 'onClick.params' but not inside DataList.item"},
    });
}

TEST(TreeValidatorTest, IdsAndCollections) {
    Fixture f;
    runCases(f, {
        {"two drawers share an id",
         page(R"({"type":"Drawer","props":{"id":"d"}},{"type":"Drawer","props":{"id":"d"}})"), "ui.children[1]",
         "id_unique", "duplicate id 'd' on state-bound Drawer (state key 会撞 /state/_ui/.../d)"},
        {"tabs after drawer with same id",
         page(R"({"type":"Drawer","props":{"id":"d"}},{"type":"Tabs","props":{"defaultValue":"a","id":"d"}})"),
         "ui.children[1]", "id_unique", "duplicate id 'd' on state-bound Tabs (state key 会撞 /state/_ui/.../d)"},
        {"menus may share", page(R"({"type":"Menu","props":{"id":"m"}},{"type":"Menu","props":{"id":"m"}})"), nullptr,
         nullptr, nullptr},
        {"id not literal", page(R"({"type":"Popover","props":{"id":{"op":"concat"}}})"), "ui.children[0]",
         "id_literal", "id must be a literal string (state_bound 拼 state key / automation 用作 selector，directive 不行)"},
        {"id on page is unknown", R"({"type":"Page","props":{"id":"p"}})", "ui", "no_extra_props",
         "unknown prop key: id"},
        {"undeclared collection", page(R"({"type":"DataList","props":{"collection":"nope"}})"), "ui.children[0]",
         "collection_ref", "collection 'nope' not declared in manifest.collections"},
        {"empty collection", page(R"({"type":"Table","props":{"collection":""}})"), "ui.children[0]",
         "required_prop", "collection name is required"},
        {"numeric collection", page(R"({"type":"DataForm","props":{"collection":3}})"), "ui.children[0]",
         "required_prop", "collection name is required"},
        {"missing collection", page(R"({"type":"DataList"})"), "ui.children[0]", "required_prop",
         "missing required prop: collection"},
        {"pagination without collection", page(R"({"type":"Pagination"})"), nullptr, nullptr, nullptr},
        {"pagination bad collection", page(R"({"type":"Pagination","props":{"collection":"x"}})"), "ui.children[0]",
         "collection_ref", "collection 'x' not declared in manifest.collections"},
        {"chart collection unchecked", page(R"({"type":"Chart","props":{"collection":"x","xField":"t"}})"), nullptr,
         nullptr, nullptr},
    });
    f.withCollections = false;
    EXPECT_TRUE(f.run(page(R"({"type":"DataList","props":{"collection":"anything"}})")).ok);
}

TEST(TreeValidatorTest, GenericPropChecks) {
    Fixture f;
    runCases(f, {
        {"props not object", R"({"type":"Page","props":[]})", "ui", "shape", "props must be object"},
        {"missing before unknown", page(R"({"type":"Heading","props":{"bogus":1}})"), "ui.children[0]",
         "required_prop", "missing required prop: content"},
        {"null counts as present", page(R"({"type":"Heading","props":{"content":null}})"), nullptr, nullptr, nullptr},
        {"className everywhere", page(R"({"type":"Divider","props":{"className":"x"}},{"type":"Tab","props":{"value":"a","label":"b","className":"c"}})"),
         nullptr, nullptr, nullptr},
        {"unknown prop", page(R"({"type":"Divider","props":{"size":"sm"}})"), "ui.children[0]", "no_extra_props",
         "unknown prop key: size"},
    });
}

TEST(TreeValidatorTest, EnumsAndSuggestions) {
    Fixture f;
    // The suggestion also stands apart in the record, for tools that offer the fix.
    for (auto [props, suggestion] : {std::pair{R"({"color":"primery"})", "primary"}, {R"({"color":"warn"})", ""}})
        EXPECT_EQ(f.run(page(R"({"type":"Text","props":)" + std::string(props) + "}")).suggestion, suggestion) << props;
    auto text = [](std::string_view props) { return page(R"({"type":"Text","props":)" + std::string(props) + "}"); };
    runCases(f, {
        {"primery", text(R"({"color":"primery"})"), "ui.children[0]", "enum_value",
         "color=primery 不是合法值（应为 default/primary/secondary/success/warning/danger；是不是想写 'primary'？）"},
        {"warn gets nothing", text(R"({"color":"warn"})"), "ui.children[0]", "enum_value",
         "color=warn 不是合法值（应为 default/primary/secondary/success/warning/danger）"},
        {"case counts as an edit", text(R"({"color":"Primary"})"), "ui.children[0]", "enum_value",
         "color=Primary 不是合法值（应为 default/primary/secondary/success/warning/danger；是不是想写 'primary'？）"},
        {"expression color passes", text(R"({"color":{"op":"if"}})"), nullptr, nullptr, nullptr},
        {"size m", page(R"({"type":"Badge","props":{"content":"x","size":"m"}})"), "ui.children[0]", "enum_value",
         "size=m 不是合法值（应为 sm/md/lg；是不是想写 'sm'？）"},
        {"size xl", page(R"({"type":"Badge","props":{"content":"x","size":"xl"}})"), "ui.children[0]", "enum_value",
         "size=xl 不是合法值（应为 sm/md/lg；是不是想写 'sm'？）"},
        {"variant", page(R"({"type":"Button","props":{"label":"x","variant":"ghots"}})"), "ui.children[0]",
         "enum_value", "variant=ghots 不是合法值（应为 solid/bordered/flat/ghost/light；是不是想写 'ghost'？）"},
        {"drawer side", page(R"({"type":"Drawer","props":{"id":"d","side":"up"}})"), "ui.children[0]", "enum_value",
         "Drawer.side must be left/right/top/bottom"},
        {"column align", page(R"({"type":"Table","props":{"collection":"notes"},"children":[{"type":"Column","props":{"key":"k","label":"K","align":"middle"}}]})"),
         "ui.children[0].children[0]", "enum_value", "Column.align must be left/center/right"},
        {"skeleton shape", page(R"({"type":"Skeleton","props":{"shape":"square"}})"), "ui.children[0]", "enum_value",
         "Skeleton.shape must be rect/circle/line"},
        {"avatar shape", page(R"({"type":"Avatar","props":{"shape":"rect"}})"), "ui.children[0]", "enum_value",
         "Avatar.shape must be circle/square"},
    });
}

TEST(TreeValidatorTest, TypeRules) {
    Fixture f;
    runCases(f, {
        {"heading level 5", page(R"({"type":"Heading","props":{"content":"x","level":5}})"), "ui.children[0]",
         "prop_range", "Heading.level must be 1..4"},
        {"heading level 2.0", page(R"({"type":"Heading","props":{"content":"x","level":2.0}})"), "ui.children[0]",
         "prop_type", "Heading.level must be integer"},
        {"button icon only", page(R"({"type":"Button","props":{"icon":"star"}})"), nullptr, nullptr, nullptr},
        {"button empty label", page(R"({"type":"Button","props":{"label":""}})"), "ui.children[0]", "button_empty",
         "Button 须有 label 或 icon/leftIcon/rightIcon 至少一个（pure-icon 时省 label 没问题，但纯空按钮没意义）"},
        {"button template label", page(R"({"type":"Button","props":{"label":{"$state":"/state/x"}}})"), nullptr,
         nullptr, nullptr},
        {"menuitem separator", page(R"({"type":"Menu","props":{"id":"m"},"children":[{"type":"MenuItem","props":{"separator":true}}]})"),
         nullptr, nullptr, nullptr},
        {"menuitem neither", page(R"({"type":"Menu","props":{"id":"m"},"children":[{"type":"MenuItem","props":{"separator":false}}]})"),
         "ui.children[0].children[0]", "required_prop", "MenuItem requires either 'label' or 'separator: true'"},
        {"tray item quit false", page(R"({"type":"TrayMenuItem","props":{"label":"x","quit":false}})"),
         "ui.children[0]", "tray_menuitem_action", "TrayMenuItem requires exactly one of onSelect / quit:true / open"},
        {"tray item two actions", page(R"({"type":"TrayMenuItem","props":{"label":"x","onSelect":"a","open":"b"}})"),
         "ui.children[0]", "tray_menuitem_action", "TrayMenuItem requires exactly one of onSelect / quit:true / open"},
        {"tray item quit", page(R"({"type":"TrayMenuItem","props":{"label":"x","quit":true}})"), nullptr, nullptr,
         nullptr},
        {"show both", page(R"({"type":"Show","props":{"when":true,"unless":false}})"), "ui.children[0]", "shape",
         "Show requires exactly one of 'when' or 'unless'"},
        {"show neither", page(R"({"type":"Show"})"), "ui.children[0]", "shape",
         "Show requires exactly one of 'when' or 'unless'"},
        {"pagination page size", page(R"({"type":"Pagination","props":{"pageSize":0}})"), "ui.children[0]",
         "prop_range", "Pagination.pageSize must be 1..1000"},
        {"pagination page size text", page(R"({"type":"Pagination","props":{"pageSize":"10"}})"), "ui.children[0]",
         "prop_type", "Pagination.pageSize must be integer"},
        {"pagination page size 1000", page(R"({"type":"Pagination","props":{"pageSize":1000}})"), nullptr, nullptr,
         nullptr},
        {"numberfield step object", page(R"({"type":"NumberField","props":{"bind":"/state/n","min":1,"step":{}}})"),
         "ui.children[0]", "prop_type", "NumberField.step must be number"},
        {"numberfield min text", page(R"({"type":"NumberField","props":{"bind":"/state/n","min":"5"}})"),
         "ui.children[0]", "prop_type", "NumberField.min must be number"},
        {"slider step float", page(R"({"type":"Slider","props":{"bind":"/state/n","step":0.5}})"), nullptr, nullptr,
         nullptr},
        {"slider max text", page(R"({"type":"Slider","props":{"bind":"/state/n","max":"9"}})"), "ui.children[0]",
         "prop_type", "Slider.max must be a number"},
        {"column key 65", page(R"({"type":"Column","props":{"key":")" + std::string(65, 'k') + R"(","label":"K"}})"),
         "ui.children[0]", "name_length", "Column.key must be 1..64 chars"},
    });
}

TEST(TreeValidatorTest, HandlersAndPagination) {
    Fixture f;
    auto button = [](std::string_view handler) {
        return page(R"({"type":"Button","props":{"label":"x","onClick":)" + std::string(handler) + "}}");
    };
    auto list = [](std::string_view paginate) {
        return page(R"({"type":"DataList","props":{"collection":"notes","paginate":)" + std::string(paginate) + "}}");
    };
    runCases(f, {
        {"bridge action", button(R"({"action":"data.create"})"), nullptr, nullptr, nullptr},
        {"typo action", button(R"({"action":"data.craete"})"), "ui.children[0]", "bridge_action_whitelist",
         "unknown Bridge action: data.craete（未知 host verb；插件 verb 需 manifest.requires 声明该插件）"},
        {"script", button(R"({"action":"scripts.save"})"), nullptr, nullptr, nullptr},
        {"bare scripts.", button(R"({"action":"scripts."})"), nullptr, nullptr, nullptr},
        {"required plugin", button(R"({"action":"fs.open"})"), nullptr, nullptr, nullptr},
        {"unrequired plugin", button(R"({"action":"clip.read"})"), "ui.children[0]", "bridge_action_whitelist",
         "unknown Bridge action: clip.read（未知 host verb；插件 verb 需 manifest.requires 声明该插件）"},
        {"no dot", button(R"({"action":"fs"})"), "ui.children[0]", "bridge_action_whitelist",
         "unknown Bridge action: fs（未知 host verb；插件 verb 需 manifest.requires 声明该插件）"},
        {"not object", button("\"data.list\""), "ui.children[0]", "shape", "onClick handler must be object"},
        {"no action", button("{}"), "ui.children[0]", "required_prop", "onClick.action missing"},
        {"action not text", button(R"({"action":1})"), "ui.children[0]", "prop_type", "onClick.action must be string"},
        {"extra key after action", button(R"({"action":"data.list","params":{},"confirm":true})"), "ui.children[0]",
         "no_extra_props", "onClick has extra key 'confirm' (only action/params)"},
        {"bad action before extra key", button(R"({"confirm":true,"action":"nope"})"), "ui.children[0]",
         "bridge_action_whitelist",
         "unknown Bridge action: nope（未知 host verb；插件 verb 需 manifest.requires 声明该插件）"},
        {"second of two confirm handlers",
         page(R"({"type":"Modal","props":{"title":"t","onConfirm":[{"action":"app.toast"},{"action":"x.y"}]}})"),
         "ui.children[0]", "bridge_action_whitelist",
         "unknown Bridge action: x.y（未知 host verb；插件 verb 需 manifest.requires 声明该插件）"},
        {"page onEnter unchecked", R"({"type":"Page","props":{"onEnter":5}})", nullptr, nullptr, nullptr},
        {"alert onDismiss", page(R"({"type":"Alert","props":{"title":"t","onDismiss":{"action":"nope.x"}}})"),
         "ui.children[0]", "bridge_action_whitelist",
         "unknown Bridge action: nope.x（未知 host verb；插件 verb 需 manifest.requires 声明该插件）"},
        {"tag onRemove shape", page(R"({"type":"Tag","props":{"label":"t","onRemove":[{"action":"data.delete"},3]}})"),
         "ui.children[0]", "shape", "onClick handler must be object"},
        {"paginate true", list("true"), nullptr, nullptr, nullptr},
        {"paginate size 0", list(R"({"pageSize":0})"), "ui.children[0]", "prop_range",
         "paginate.pageSize must be 1..1000"},
        {"paginate size float", list(R"({"pageSize":2.5})"), "ui.children[0]", "prop_type",
         "paginate.pageSize must be integer"},
        {"paginate infinite", list(R"({"infinite":1})"), "ui.children[0]", "prop_type",
         "paginate.infinite must be bool"},
        {"paginate extra", list(R"({"pageSize":20,"mode":"x"})"), "ui.children[0]", "no_extra_props",
         "paginate has extra key 'mode' (only pageSize, infinite)"},
        {"paginate text", list(R"("yes")"), "ui.children[0]", "prop_type",
         "paginate must be bool or { pageSize?: int, infinite?: bool }"},
    });
    // Without a set of namespaces no plugin action passes.
    Arena arena;
    auto ui = json::parse(arena, button(R"({"action":"fs.open"})"));
    Context ctx{arena, nullptr, nullptr, vocabulary::kDefaultLimits, "auto", nullptr};
    auto st = validate(ctx, *ui);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error(), Error::ValidationUi);
}

// Every catalogue prop of every type, and every node member, given each kind of JSON value:
// the tree passes or fails with a filled record, never anything else.
TEST(TreeValidatorTest, EveryShapeEverywhere) {
    Fixture f;
    const char *values[] = {"null", "true", "0", "2.5", "99999999999999999999", "\"\"", "\"x\"", "[]", "{}",
                            R"([{"action":"x"},1])", R"({"$state":"/form/a","$each":{"$bindItem":1},"do":[{}]})",
                            R"({"pageSize":5000,"infinite":1})"};
    auto check = [&](const std::string &ui, const std::string &what) {
        Outcome o = f.run(ui);
        if (o.ok)
            return;
        if (o.error == Error::ValidationUi)
            EXPECT_FALSE(o.kind.empty()) << what;
        else
            EXPECT_TRUE(o.error == Error::ResourceTooDeep || o.error == Error::ResourceTooLarge) << what;
    };
    for (const auto &row : vocabulary::components())
        for (const auto &prop : row.props)
            for (const char *v : values)
                check(page(R"({"type":")" + std::string(row.type) + R"(","props":{")" + std::string(prop.name) +
                           "\":" + v + "}}"),
                      std::string(row.type) + "." + std::string(prop.name) + "=" + v);
    for (const char *member : {"props", "children", "trigger", "item", "fallback", "label", "menu", "popover", "_loc"})
        for (std::string_view type : {"Modal", "DataList", "Show", "Tray", "Page"})
            for (const char *v : values)
                check(R"({"type":"Page","children":[{"type":")" + std::string(type) + R"(",")" + member + "\":" + v +
                          "}]}",
                      std::string(type) + "." + member + "=" + v);
}

TEST(TreeValidatorTest, TypeNames) {
    EXPECT_EQ(parseNodeType("SegmentedControl"), NodeType::SegmentedControl);
    EXPECT_EQ(parseNodeType("Map"), NodeType::Map);
    EXPECT_EQ(parseNodeType("Show"), NodeType::Show);
    EXPECT_FALSE(parseNodeType("map").has_value());
    EXPECT_FALSE(parseNodeType("SegmentedControlX").has_value());
    for (size_t i = 0; i < kNodeTypeCount; ++i)
        EXPECT_EQ(parseNodeType(nodeTypeName(NodeType(i))), NodeType(i));
}

TEST(TextSuggestTest, Closest) {
    constexpr std::string_view colors[] = {"default", "primary", "secondary", "success", "warning", "danger"};
    EXPECT_EQ(text_suggest::closest("primery", colors), "primary");
    EXPECT_EQ(text_suggest::closest("warn", colors), "");
    EXPECT_EQ(text_suggest::closest("dangr", colors), "danger");
    EXPECT_EQ(text_suggest::closest("zzzzzzz", colors), "");
    EXPECT_EQ(text_suggest::closest("", colors), "");
}

} // namespace
} // namespace tovra::ui::validator
