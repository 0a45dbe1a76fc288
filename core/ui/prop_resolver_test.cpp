#include "core/ui/prop_resolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace tovra;
using namespace tovra::ui;
using prop_resolver::PropKind;

namespace {

std::string resolve(const char *type, const char *props, const char *state = "{}",
                    std::optional<std::string_view> now = std::nullopt) {
    Arena arena;
    auto p = json::parse(arena, props);
    auto s = json::parse(arena, state);
    if (!p || !s)
        return "bad fixture";
    directive::DirectiveContext ctx{arena, *s, now, std::nullopt};
    auto r = prop_resolver::resolveProps(ctx, type, *p);
    if (!r)
        return std::string(errorName(r.error()));
    std::string out;
    prop_resolver::writeResolved(out, *r);
    return out;
}

struct Case {
    const char *type, *props, *want;
};

TEST(PropResolver, KindsFromTheCatalogue) {
    EXPECT_EQ(prop_resolver::lookupPropKind("HStack", "gap"), PropKind::Number);
    EXPECT_EQ(prop_resolver::lookupPropKind("HStack", "Gap"), PropKind::Text);
    EXPECT_EQ(prop_resolver::lookupPropKind("hstack", "gap"), PropKind::Text);
    EXPECT_EQ(prop_resolver::lookupPropKind("Chart", "thresholdColor"), PropKind::Text);
    EXPECT_EQ(prop_resolver::lookupPropKind("Tray", "onClick"), PropKind::Text);
    EXPECT_EQ(prop_resolver::lookupPropKind("TrayMenuItem", "onSelect"), PropKind::Text);
    EXPECT_EQ(prop_resolver::lookupPropKind("Button", "onClick"), PropKind::Handler);
    EXPECT_EQ(prop_resolver::lookupPropKind("Text", "runs"), PropKind::ArrayObject);
    EXPECT_EQ(prop_resolver::lookupPropKind("DataList", "paginate"), PropKind::UnionBoolObj);
}

TEST(PropResolver, CoercionTable) {
    const Case cases[] = {
        {"HStack", "{}", "{}"},
        {"Nope", R"({"a":true,"b":3,"c":2.5,"d":"s","e":[1,{"x":2}],"f":{"k":null},"g":3.0})",
         R"({"a":"true","b":"3","c":"2.5","d":"s","e":"[1,{\"x\":2}]","f":"{\"k\":null}","g":"3"})"},
        {"HStack", R"({"gap":"4"})", R"({"gap":4})"},
        {"HStack", R"({"gap":"4px"})", R"({"gap":0})"},
        {"HStack", R"({"gap":true})", R"({"gap":1})"},
        {"HStack", R"({"gap":" 4"})", R"({"gap":0})"},
        {"HStack", R"({"gap":"-1.5e1"})", R"({"gap":-15})"},
        {"HStack", R"({"gap":2.5})", R"({"gap":2.5})"},
        {"HStack", R"({"gap":1e21})", R"({"gap":1000000000000000000000})"},
        {"HStack", R"({"gap":123456789012345678901})", R"({"gap":123456789012345680000})"},
        {"HStack", R"({"gap":[1]})", R"({"gap":0})"},
        {"HStack", R"({"gap":null})", R"({"gap":null})"},
        {"Button", R"({"disabled":"false"})", R"({"disabled":true})"},
        {"Button", R"({"disabled":""})", R"({"disabled":false})"},
        {"Button", R"({"disabled":0})", R"({"disabled":false})"},
        {"Button", R"({"disabled":[]})", R"({"disabled":false})"},
        {"Button", R"({"disabled":{"a":1}})", R"({"disabled":true})"},
        {"Button", R"({"disabled":0.0})", R"({"disabled":false})"},
        {"Button", R"({"disabled":99999999999999999999})", R"({"disabled":true})"},
        {"Heading", R"({"content":3.0,"color":2.5,"level":"2"})", R"({"content":"3","color":"2.5","level":2})"},
        {"Heading", R"({"content":null})", R"({"content":null})"},
        {"Heading", R"({"content":{"op":"state","path":"/none"}})", R"({"content":""})"},
        {"Heading", R"({"content":"a\"b\\c\u0001é"})", R"({"content":"a\"b\\c\u0001é"})"},
        {"Accordion", R"({"defaultOpen":["a",{"op":"expr","value":"b"}]})", R"({"defaultOpen":["a","b"]})"},
        {"Progress", R"({"bands":{"x":{"op":"expr","value":1}}})", R"({"bands":{"x":1}})"},
        {"Text", R"({"z":1,"a":2,"m":3})", R"({"z":"1","a":"2","m":"3"})"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolve(c.type, c.props), c.want) << c.type << " " << c.props;
}

TEST(PropResolver, HandlersExpressionsAndRendererLeftovers) {
    const char *state = R"({"state":{"n":"7","flag":0,"items":[1,2]}})";
    const Case cases[] = {
        {"Button", R"({"onClick":{"action":"setState","params":{"v":{"op":"state","path":"/state/n"}}}})",
         R"({"onClick":{"action":"setState","params":{"v":{"op":"state","path":"/state/n"}}}})"},
        {"Button", R"({"onClick":{"op":"nope"}})", R"({"onClick":{"op":"nope"}})"},
        {"Tray", R"({"onClick":{"action":"tovra.open"}})", R"({"onClick":"{\"action\":\"tovra.open\"}"})"},
        {"Heading", R"({"content":{"op":"now","interval":1}})", R"({"content":{"op":"now","interval":1}})"},
        {"Heading", R"({"content":{"op":"format","kind":"date","value":{"op":"state","path":"/state/n"}}})",
         R"({"content":{"op":"format","kind":"date","value":"7"}})"},
        {"Heading", R"({"content":{"op":"format","kind":"bytes","value":1536}})", R"({"content":"1.5 KB"})"},
        {"HStack", R"({"gap":{"op":"state","path":"/state/n"}})", R"({"gap":7})"},
        {"Button", R"({"disabled":{"op":"state","path":"/state/flag"}})", R"({"disabled":false})"},
        {"Heading", R"({"content":{"op":"state","path":"/state/items"}})", R"({"content":"[1,2]"})"},
        {"Heading", R"({"content":{"op":"expr","value":{"op":"expr","value":{"k":"v"}}}})",
         R"({"content":"{\"k\":\"v\"}"})"},
        {"Heading", R"({"content":"ok","level":{"op":"nope"}})", "UnknownDirective"},
        {"Heading", R"({"content":{"op":"state"}})", "BadDirectivePayload"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolve(c.type, c.props, state), c.want) << c.type << " " << c.props;
    EXPECT_EQ(resolve("Heading", R"({"content":{"op":"now"}})", "null", "2026-12-27T00:00:00.000Z"),
              R"({"content":"2026-12-27T00:00:00.000Z"})");
}

TEST(PropResolver, NonFiniteNumbersWriteNull) {
    EXPECT_EQ(resolve("HStack", R"({"gap":1e999})"), R"({"gap":null})");
    EXPECT_EQ(resolve("HStack", R"({"gap":"-1e999"})"), R"({"gap":null})");
    EXPECT_EQ(resolve("HStack", R"({"gap":"nan"})"), R"({"gap":null})");
    EXPECT_EQ(resolve("HStack", R"({"gap":{"op":"math","math":"multiply","a":1e308,"b":10}})"), R"({"gap":null})");
    // As text, the printer's words.
    EXPECT_EQ(resolve("Heading", R"({"content":{"op":"math","math":"multiply","a":-1e308,"b":10}})"),
              R"({"content":"-inf"})");
    EXPECT_EQ(resolve("Heading", R"({"content":1e999})"), R"({"content":"1e999"})");
}

} // namespace
