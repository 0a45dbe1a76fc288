#include "Tovra/AppSettingsSheet/settings_schema.h"

#include <gtest/gtest.h>

namespace tovra::host {
namespace {

std::vector<SettingsGroup> decode(std::string_view manifest, std::string_view block = "settings",
                                  std::string_view lang = "en") {
    Arena a;
    auto v = json::parse(a, manifest);
    EXPECT_TRUE(v.has_value()) << manifest;
    return decodeSettingsGroups(*v, block, lang);
}

std::string withField(std::string_view field) {
    return R"({"settings":{"groups":[{"fields":[)" + std::string(field) + "]}]}}";
}

// Only a block without a list of groups reads as no groups.
TEST(SettingsSchema, ABlockWithoutGroupsIsEmpty) {
    const char *none[] = {
        R"({})", R"({"settings":5})", R"({"settings":{}})", R"({"settings":{"groups":null}})",
        R"({"settings":{"groups":5}})", R"({"settings":{"groups":"x"}})", R"({"settings":{"groups":{}}})",
    };
    for (const char *m : none)
        EXPECT_TRUE(decode(m).empty()) << m;
}

// A member of the wrong type is read as absent; a field without a string key, or no object, is
// left out; neither costs the fields beside it.
TEST(SettingsSchema, AWrongMemberCostsOnlyItself) {
    struct Case {
        const char *field;
        bool kept; // the field itself is read (with that member absent)
    } cases[] = {
        {R"({"label":"no key"})", false}, {R"({"key":5})", false}, {R"(5)", false}, {R"("k")", false},
        {R"({"key":"k","default":5})", true}, {R"({"key":"k","default":true})", true},
        {R"({"key":"k","required":1})", true}, {R"({"key":"k","required":"true"})", true},
        {R"({"key":"k","min":"2"})", true}, {R"({"key":"k","max":true})", true},
        {R"({"key":"k","options":{"value":"a"}})", true}, {R"({"key":"k","disabledWhen":{"key":"a","equals":true}})", true},
        {R"({"key":"k","disabledWhen":{"key":"a"}})", true}, {R"({"key":"k","disabledWhen":"a"})", true},
        {R"({"key":"k","scopes":"a"})", true}, {R"({"key":"k","type":7})", true},
        {R"({"key":"k","type":"oauth","provider":"x","userinfoEndpoint":5})", true},
        {R"({"key":"k","placeholder":[],"clientId":{},"flow":1,"tokenEndpoint":false})", true},
    };
    for (const Case &c : cases) {
        auto g = decode(withField(std::string(R"({"key":"a","label":"Alpha"},)") + c.field));
        ASSERT_EQ(g.size(), 1u) << c.field;
        ASSERT_EQ(g[0].fields.size(), c.kept ? 2u : 1u) << c.field;
        EXPECT_EQ(g[0].fields[0].labelText(), "Alpha") << c.field;
        if (!c.kept)
            continue;
        const SettingsField &k = g[0].fields[1];
        EXPECT_EQ(k.key, "k");
        EXPECT_FALSE(k.defaultValue || k.required || k.min || k.max || k.options || k.disabledWhen || k.scopes ||
                     k.userinfoEndpoint || k.placeholder || k.clientId || k.flow || k.tokenEndpoint)
            << c.field << ": the wrong member reads as absent";
    }
    // Lists keep their elements of the right type; groups that are no object are left out, and
    // one without a list of fields is a group without fields.
    auto g = decode(withField(R"({"key":"k","type":"select","scopes":["a",1,"b"],
        "options":[{"value":3},{},5,{"value":"v","label":"V"}]})"));
    ASSERT_EQ(g[0].fields.size(), 1u);
    EXPECT_EQ(g[0].fields[0].typeOrText(), "select");
    EXPECT_EQ(g[0].fields[0].scopes, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(g[0].fields[0].options, (std::vector<SettingsField::Opt>{{"v", LocStr{"V"}}}));
    g = decode(R"({"settings":{"groups":[5,{"title":"no fields"},{"fields":{}},{"fields":[{"key":"x"}]}]}})");
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0].title, LocStr{"no fields"});
    EXPECT_TRUE(g[0].fields.empty() && g[1].fields.empty());
    EXPECT_EQ(g[2].fields[0].key, "x");
}

TEST(SettingsSchema, ReadsEveryMemberOfAField) {
    auto g = decode(R"({"settings":{"groups":[{"title":"Look","help":"h","fields":[
        {"key":"a","label":"A","type":"slider","placeholder":"p","help":"ha","required":true,"default":"5",
         "min":0,"max":10.5,"step":0.5,"provider":"github","clientId":"cid","scopes":["read","write"],
         "flow":"loopback","authorizationEndpoint":"https://a","tokenEndpoint":"https://t",
         "deviceAuthorizationEndpoint":"https://d","userinfoEndpoint":"https://u",
         "disabledWhen":{"key":"b","equals":"true"},"extra":[1,2]},
        {"key":"b","options":[{"value":"x"},{"value":"y","label":{"en":"Why"}}],"required":false,"default":null}
    ]},{"fields":[]}]}})");
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].title, LocStr{"Look"});
    EXPECT_EQ(g[0].help, LocStr{"h"});
    EXPECT_TRUE(g[1].fields.empty());
    EXPECT_FALSE(g[1].title);
    const SettingsField &a = g[0].fields[0];
    EXPECT_EQ(a.key, "a");
    EXPECT_EQ(a.labelText(), "A");
    EXPECT_EQ(a.typeOrText(), "slider");
    EXPECT_EQ(a.placeholder, "p");
    EXPECT_EQ(a.help, LocStr{"ha"});
    EXPECT_TRUE(a.isRequired());
    EXPECT_EQ(a.defaultValue, "5");
    EXPECT_EQ(a.min, 0.0);
    EXPECT_EQ(a.max, 10.5);
    EXPECT_EQ(a.step, 0.5);
    EXPECT_EQ(a.provider, "github");
    EXPECT_EQ(a.clientId, "cid");
    EXPECT_EQ(a.scopes, (std::vector<std::string>{"read", "write"}));
    EXPECT_EQ(a.flow, "loopback");
    EXPECT_EQ(a.authorizationEndpoint, "https://a");
    EXPECT_EQ(a.tokenEndpoint, "https://t");
    EXPECT_EQ(a.deviceAuthorizationEndpoint, "https://d");
    EXPECT_EQ(a.userinfoEndpoint, "https://u");
    EXPECT_EQ(a.disabledWhen, (SettingsField::Dep{"b", "true"}));
    const SettingsField &b = g[0].fields[1];
    EXPECT_EQ(b.typeOrText(), "text") << "no type is a text field";
    EXPECT_EQ(b.labelText(), "b") << "no label shows the key";
    EXPECT_FALSE(b.isRequired());
    EXPECT_FALSE(b.defaultValue) << "null reads as absent";
    ASSERT_TRUE(b.options);
    EXPECT_EQ(*b.options, (std::vector<SettingsField::Opt>{{"x", std::nullopt}, {"y", LocStr{"Why"}}}));
    // A type outside the known ones is kept as it is.
    EXPECT_EQ(decode(withField(R"({"key":"k","type":"Mystery"})"))[0].fields[0].typeOrText(), "Mystery");
}

TEST(SettingsSchema, LocalisedTextsResolveWhileReading) {
    struct Case {
        const char *label;
        const char *lang;
        const char *want;
    } cases[] = {
        {R"("Plain")", "ja", "Plain"},
        {R"({"en":"E","default":"D"})", "en", "E"},
        {R"({"en":"E","default":"D"})", "ja", "D"},
        {R"({"en":"","default":"D"})", "en", ""},
        {R"({"en":"","default":"D"})", "ja", "D"},
        {R"({"default":"","en":"E"})", "ja", ""},
        {R"({"fr":"","de":"Zwei","it":"Tre"})", "ja", "Zwei"},
        {R"({"zh-Hans":"Z"})", "zh", "Z"},
        {R"({"a":"","b":""})", "en", ""},
        {R"(5)", "en", ""},
        {R"({"en":"E","n":1})", "en", ""},
        {R"(["E"])", "en", ""},
    };
    for (const Case &c : cases) {
        auto g = decode(withField(std::string(R"({"key":"k","label":)") + c.label + "}"), "settings", c.lang);
        ASSERT_EQ(g.size(), 1u) << c.label << " keeps its field";
        EXPECT_EQ(g[0].fields[0].labelText(), c.want) << c.label << " in " << c.lang;
    }
}

// The two blocks are read apart, "auth" first: a field the "auth" block cannot read costs the
// settings nothing.
TEST(SettingsSchema, TheSheetReadsAuthThenSettings) {
    Arena a;
    auto both = json::parse(a, R"({"auth":{"groups":[{"fields":[{"key":"token","type":"secret"}]}]},)"
                               R"("settings":{"groups":[{"fields":[{"key":"dark","type":"bool"}]}]}})");
    auto g = decodeSheetGroups(*both, "en");
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].fields[0].key, "token");
    EXPECT_EQ(g[1].fields[0].key, "dark");
    auto broken = json::parse(a, R"({"auth":{"groups":[{"fields":[{"key":1}]}]},)"
                                 R"("settings":{"groups":[{"fields":[{"key":"dark","type":"bool"}]}]}})");
    g = decodeSheetGroups(*broken, "en");
    ASSERT_EQ(g.size(), 2u);
    EXPECT_TRUE(g[0].fields.empty());
    EXPECT_EQ(g[1].fields[0].key, "dark");
    EXPECT_TRUE(decodeSheetGroups(json::Value::array(), "en").empty());
}

} // namespace
} // namespace tovra::host
