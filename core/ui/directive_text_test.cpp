#include "core/ui/directive.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

using namespace tovra;
using namespace tovra::ui::directive;

namespace {

std::string run(const char *expr, const char *state = "{}", std::optional<std::string_view> now = std::nullopt) {
    Arena arena;
    auto e = json::parse(arena, expr);
    auto s = json::parse(arena, state);
    if (!e || !s)
        return "bad fixture";
    DirectiveContext ctx{arena, *s, now, std::nullopt};
    auto r = eval(ctx, *e);
    if (!r)
        return std::string(errorName(r.error()));
    return json::toString(*r);
}

struct Case {
    const char *expr;
    const char *want; // json::write form, or an error name
};

void runTable(const std::vector<Case> &cases) {
    for (const Case &c : cases)
        EXPECT_EQ(run(c.expr), c.want) << c.expr;
}

TEST(DirectiveText, StringOperators) {
    runTable({
        {R"({"op":"upper","value":3.0})", R"("3")"},
        {R"({"op":"upper","value":null})", R"("")"},
        {R"({"op":"upper","value":"aé-z"})", R"("Aé-Z")"},
        {R"({"op":"lower","value":"ÀBC"})", R"("Àbc")"},
        {R"({"op":"upper"})", "BadDirectivePayload"},
        {R"({"op":"trim","value":"\u000b x \t\r\n"})", R"("\u000b x")"},
        {R"({"op":"trim","value":"\f"})", R"("\u000c")"},
        {R"({"op":"trim","value":""})", R"("")"},
        {R"({"op":"slice","value":"0123456789","start":-3})", R"("789")"},
        {R"({"op":"slice","value":"0123456789","start":5,"end":2})", R"("")"},
        {R"({"op":"slice","value":"0123456789","end":-1})", R"("012345678")"},
        {R"({"op":"slice","value":"0123456789","start":{"op":"nope"}})", R"("0123456789")"},
        {R"({"op":"slice","value":"0123456789","start":2.9,"end":"5"})", R"("234")"},
        {R"({"op":"slice","value":"0123456789","start":-100,"end":1e300})", R"("0123456789")"},
        {R"({"op":"slice","value":"abc","start":"x","end":[]})", R"("abc")"},
        // An offset inside a character leaves that character out.
        {R"({"op":"slice","value":"héllo","end":2})", R"("h")"},
        {R"({"op":"slice","value":"héllo","start":2})", R"("llo")"},
        {R"({"op":"slice","value":"a€","start":-2})", R"("")"},
        {R"({"op":"slice","value":"a€b","start":1,"end":4})", R"("€")"},
        {R"({"op":"slice","value":"x\uDD9D.","start":-2})", R"(".")"},
        {R"({"op":"replace","value":"aaa","from":"aa","to":"b"})", R"("ba")"},
        {R"({"op":"replace","value":"abc"})", R"("abc")"},
        {R"({"op":"replace","value":12,"from":"","to":"x"})", R"("12")"},
        {R"({"op":"replace","value":"a-b-c","from":"-"})", R"("abc")"},
        {R"({"op":"replace","value":"a","from":{"op":"nope"}})", "UnknownDirective"},
        {R"({"op":"split","value":"a,b,,c","sep":","})", R"(["a","b","","c"])"},
        {R"({"op":"split","value":"a,b"})", R"(["a,b"])"},
        {R"({"op":"split","value":"","sep":","})", R"([""])"},
        {R"({"op":"split","value":",a,","sep":","})", R"(["","a",""])"},
    });
}

TEST(DirectiveText, CollectionAndTextOperators) {
    runTable({
        {R"({"op":"concat","args":[[1],[2,[3]]]})", "[1,2,[3]]"},
        {R"({"op":"concat","args":[[1,"a"],"s"]})", R"("[1,\"a\"]s")"},
        {R"({"op":"concat","args":[]})", "[]"},
        {R"({"op":"concat","args":["a",null,1,true,{"k":2.5}]})", R"("a1true{\"k\":2.5}")"},
        {R"({"op":"concat","args":"x"})", "BadDirectivePayload"},
        {R"({"op":"merge","args":[{"a":1,"b":2},{"a":3},5]})", R"({"a":3,"b":2})"},
        {R"({"op":"merge","args":[]})", "{}"},
        {R"({"op":"merge"})", "BadDirectivePayload"},
        {R"({"op":"count","value":"äöü"})", "6"},
        {R"({"op":"count","value":[1,2]})", "2"},
        {R"({"op":"count","value":{"a":1}})", "1"},
        {R"({"op":"count","value":12})", "0"},
        {R"({"op":"count"})", "BadDirectivePayload"},
        {R"({"op":"pluralize","n":1,"other":"items"})", R"("")"},
        {R"({"op":"pluralize","n":"1","one":"item","other":"items"})", R"("item")"},
        {R"({"op":"pluralize","n":1.5,"one":"item","other":"items"})", R"("items")"},
        {R"({"op":"pluralize","n":0,"one":"item","other":{"op":"upper","value":"x"}})", R"("X")"},
        {R"({"op":"pluralize","one":"a"})", "BadDirectivePayload"},
        {R"({"op":"join","arr":[1,null,true]})", R"("1, , true")"},
        {R"({"op":"join","arr":["a","b"],"sep":"-"})", R"("a-b")"},
        {R"({"op":"join","arr":["a","b"],"sep":5})", R"("a, b")"},
        {R"({"op":"join","arr":[{"op":"upper","value":"x"},{"op":"expr","value":"${/a}"}]})", R"("X, ${/a}")"},
        {R"({"op":"join","arr":"x"})", R"("")"},
        {R"({"op":"join","arr":[]})", R"("")"},
        {R"({"op":"join"})", "BadDirectivePayload"},
    });
}

TEST(DirectiveText, MergeOfLargeObjectsKeepsFirstPlaces) {
    std::string big = "{";
    for (int i = 0; i < 20000; ++i)
        big += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    big += "}";
    std::string state = R"({"a":)" + big + R"(,"b":{"k19999":"last","k0":"first","new":1}})";
    std::string got = run(R"({"op":"merge","args":[{"op":"state","path":"/a"},{"op":"state","path":"/b"}]})",
                          state.c_str());
    EXPECT_EQ(got.substr(0, 20), R"({"k0":"first","k1":1)");
    EXPECT_TRUE(got.ends_with(R"("k19998":19998,"k19999":"last","new":1})")) << got.substr(got.size() - 60);
}

TEST(DirectiveText, DateOperators) {
    runTable({
        {R"({"op":"dateAdd","value":0,"days":1})", "86400000"},
        {R"({"op":"dateAdd","value":1000,"hours":"2"})", "7201000"},
        {R"({"op":"dateAdd","value":5,"ms":[1]})", "5"},
        {R"({"op":"dateAdd","value":5,"ms":{"op":"nope"},"seconds":1.5})", "1505"},
        {R"({"op":"dateAdd","value":"2024-01-01T00:00:00Z","days":1})", "null"},
        {R"({"op":"dateAdd","value":0.5})", "0.5"},
        {R"({"op":"dateAdd","days":1})", "BadDirectivePayload"},
        {R"({"op":"dateAdd","value":{"op":"nope"}})", "UnknownDirective"},
        {R"({"op":"startOf","value":90061000,"unit":"day"})", "86400000"},
        {R"({"op":"startOf","value":90061000,"unit":"week"})", "90061000"},
        {R"({"op":"startOf","value":1.7})", "1"},
        {R"({"op":"startOf","value":90061000,"unit":"hours"})", "90000000"},
        {R"({"op":"startOf"})", "BadDirectivePayload"},
        {R"({"op":"dateDiff","a":7200000,"b":0,"unit":"hours"})", "2"},
        {R"({"op":"dateDiff","a":7200000,"b":0,"unit":"weeks"})", "7200000"},
        {R"({"op":"dateDiff","a":5400000,"b":0,"unit":"hour"})", "1.5"},
        {R"({"op":"dateDiff","a":0,"b":172800000,"unit":"days"})", "-2"},
        {R"({"op":"dateDiff","a":7200000,"b":null})", "null"},
        {R"({"op":"dateDiff","a":1})", "BadDirectivePayload"},
        {R"({"op":"dateDiff","b":1})", "BadDirectivePayload"},
    });
}

TEST(DirectiveText, ClockOperators) {
    EXPECT_EQ(run(R"({"op":"now","interval":1})"), R"({"op":"now","interval":1})");
    EXPECT_EQ(run(R"({"op":"now","interval":1.0,"format":"iso"})"), R"({"op":"now","interval":1.0,"format":"iso"})");
    EXPECT_EQ(run(R"({"op":"now"})", "{}", "2026-01-02T03:04:05.000Z"), R"("2026-01-02T03:04:05.000Z")");
    EXPECT_EQ(run(R"({"op":"now","format":"iso"})", "{}", "given"), R"("given")");

    int64_t before = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    int64_t ms = std::stoll(run(R"({"op":"now","interval":0.5})"));
    int64_t secs = std::stoll(run(R"({"op":"now","format":"epoch_seconds"})"));
    int64_t other = std::stoll(run(R"({"op":"now","format":5})", "{}", "ignored"));
    EXPECT_GE(ms, before);
    EXPECT_LT(ms - before, 60000);
    EXPECT_NEAR(double(secs), double(ms) / 1000, 60);
    EXPECT_GE(other, before);
    std::string iso = run(R"({"op":"now","format":"iso"})");
    ASSERT_EQ(iso.size(), 26u); // 24 characters between quotes
    EXPECT_EQ(iso[11], 'T');
    EXPECT_EQ(iso[24], 'Z');
    EXPECT_EQ(iso.substr(1, 2), "20");

    runTable({
        {R"({"op":"countdown","period":0})", "0"},
        {R"({"op":"countdown","period":-4})", "0"},
        {R"({"op":"countdown","period":"15","label":{"op":"nope"}})",
         R"({"op":"countdown","period":30,"label":{"op":"nope"}})"},
        {R"({"op":"countdown","period":2.9})", R"({"op":"countdown","period":2})"},
        {R"({"op":"countdown","period":{"op":"expr","value":10}})", R"({"op":"countdown","period":10})"},
        {R"({"op":"countdown","period":99999999999999999999})", R"({"op":"countdown","period":30})"},
        {R"({"op":"countdown","period":-99999999999999999999})", R"({"op":"countdown","period":30})"},
        {R"({"op":"countdown"})", "BadDirectivePayload"},
    });
}

TEST(DirectiveText, FormatOperator) {
    runTable({
        {R"({"op":"format","kind":"bytes","value":1023})", R"("1023 B")"},
        {R"({"op":"format","kind":"bytes","value":1024})", R"("1 KB")"},
        {R"({"op":"format","kind":"bytes","value":1536})", R"("1.5 KB")"},
        {R"({"op":"format","kind":"bytes","value":1048576})", R"("1 MB")"},
        {R"({"op":"format","kind":"bytes","value":1152921504606846976})", R"("1024 PB")"},
        {R"({"op":"format","kind":"bytes","value":-5})", R"("0 B")"},
        {R"({"op":"format","kind":"bytes","value":511.5})", R"("512 B")"},
        {R"({"op":"format","kind":"bytes","value":"abc"})", R"("")"},
        {R"({"op":"format","kind":"rate","value":2048})", R"("2 KB/s")"},
        {R"({"op":"format","kind":"rate","value":512})", R"("512 B/s")"},
        {R"({"op":"format","kind":"percent","value":99.5})", R"("100%")"},
        {R"({"op":"format","kind":"percent","value":42.4})", R"("42%")"},
        {R"({"op":"format","kind":"percent","value":0.5})", R"("1%")"},
        {R"({"op":"format","kind":"percent","value":-2.5})", R"("-3%")"},
        {R"({"op":"format","kind":"duration","value":59.9})", R"("59s")"},
        {R"({"op":"format","kind":"duration","value":86399})", R"("23h 59m")"},
        {R"({"op":"format","kind":"duration","value":90061})", R"("1d 1h")"},
        {R"({"op":"format","kind":"duration","value":3725})", R"("1h 2m")"},
        {R"({"op":"format","kind":"duration","value":125})", R"("2m 5s")"},
        {R"({"op":"format","kind":"duration","value":-3})", R"("0s")"},
        {R"({"op":"format","kind":"duration","value":1e300})", R"("106751991167300d 15h")"},
        {R"({"op":"format","kind":"bytes"})", "BadDirectivePayload"},
        {R"({"op":"format","kind":"date","value":{"op":"expr","value":5},"style":{"op":"x"}})",
         R"({"op":"format","kind":"date","value":5,"style":{"op":"x"}})"},
        {R"({"op":"format","kind":3})", R"({"op":"format","kind":3})"},
        {R"({"op":"format","kind":"date","value":{"op":"nope"}})", "UnknownDirective"},
    });
}

TEST(DirectiveText, FormatHelpers) {
    EXPECT_EQ(humanBytes(1024.0 * 1023.96, false), "1024 KB");
    EXPECT_EQ(humanBytes(1.25 * 1024, true), "1.3 KB/s");
    EXPECT_EQ(humanBytes(std::nan(""), false), "0 B");
    EXPECT_EQ(formatCore("percent", 0.4), "0%");
    EXPECT_EQ(formatCore("percent", -0.4), "0%");
    EXPECT_EQ(formatCore("duration", 0), "0s");
    EXPECT_EQ(unitMs("days"), 86400000);
    EXPECT_EQ(unitMs("Day"), 1);
    EXPECT_TRUE(isCoreFormatKind("rate"));
    EXPECT_FALSE(isCoreFormatKind("Bytes"));
}

} // namespace
