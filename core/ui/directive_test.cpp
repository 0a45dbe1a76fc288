#include "core/ui/directive.h"

#include "core/base/io.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>

using namespace tovra;
using namespace tovra::ui::directive;

namespace {

struct Case {
    const char *expr;
    const char *state;
    const char *want; // json::write form (floats keep ".0"), or an error name
};

// Evaluates expr against state; the result's exact JSON text or the error's name.
std::string run(const char *expr, const char *state = "{}", std::optional<std::string_view> now = std::nullopt,
                std::optional<RowsSource> rows = std::nullopt) {
    Arena arena;
    auto e = json::parse(arena, expr);
    auto s = json::parse(arena, state);
    if (!e || !s)
        return "bad fixture";
    DirectiveContext ctx{arena, *s, now, rows};
    auto r = eval(ctx, *e);
    if (!r)
        return std::string(errorName(r.error()));
    return json::toString(*r);
}

void runTable(const std::vector<Case> &cases) {
    for (const Case &c : cases)
        EXPECT_EQ(run(c.expr, c.state), c.want) << c.expr << " with " << c.state;
}

TEST(DirectiveWalk, CopiesStructureAndEvaluatesInPlace) {
    runTable({
        {R"({"op":1,"a":{"op":"expr","value":2}})", "{}", R"({"op":1,"a":2})"},
        {R"([1,{"x":{"op":"state","path":"/state/v"},"y":[true]},"s"])", R"({"state":{"v":"hi"}})",
         R"([1,{"x":"hi","y":[true]},"s"])"},
        {R"({"op":"nope"})", "{}", "UnknownDirective"},
        {R"({"a":[1,{"b":{"op":"nope"}}]})", "{}", "UnknownDirective"},
        {R"({"op":"state"})", "{}", "BadDirectivePayload"},
        {R"({"op":"STATE","path":""})", "{}", "UnknownDirective"},
    });
}

TEST(DirectiveState, PointersAndScopes) {
    const char *st = R"({"state":{"list":[10,20],"":"empty","a/b":1,"a~b":2},"":"root-empty","item":{"n":{"m":5}}})";
    runTable({
        {R"({"op":"state","path":""})", R"({"k":1})", R"({"k":1})"},
        {R"({"op":"state","path":"/"})", st, R"("root-empty")"},
        {R"({"op":"state","path":"/state/list/1"})", st, "20"},
        {R"({"op":"state","path":"/state/list/2"})", st, "null"},
        {R"({"op":"state","path":"/state/list/x"})", st, "null"},
        {R"({"op":"state","path":"state/list"})", st, "null"},
        {R"({"op":"state","path":"/state/a~1b"})", st, "1"},
        {R"({"op":"state","path":"/state/a~0b"})", st, "2"},
        {R"({"op":"state","path":"/state/a~2b"})", st, "null"},
        {R"({"op":"state","path":"/state/"})", st, R"("empty")"},
        {R"({"op":"bind_state","path":{"op":"expr","value":"/state/list/0"}})", st, "10"},
        {R"({"op":"state","path":{"op":"expr","value":3}})", st, "BadDirectivePayload"},
        {R"({"op":"state","path":5})", st, "BadDirectivePayload"},
        {R"({"op":"bind_item","field":"n/m"})", st, "5"},
        {R"({"op":"bind_item","field":"zz"})", st, "null"},
        {R"({"op":"bind_item","field":1})", st, "BadDirectivePayload"},
    });
}

TEST(DirectiveState, BindItemPointerFitsTheFixedBuffer) {
    std::string f250(250, 'a'), f251(251, 'a');
    std::string state = R"({"item":{")" + f250 + R"(":"hit"}})";
    EXPECT_EQ(run((R"({"op":"bind_item","field":")" + f250 + "\"}").c_str(), state.c_str()), "\"hit\"");
    EXPECT_EQ(run((R"({"op":"bind_item","field":")" + f251 + "\"}").c_str(), state.c_str()), "PointerError");
}

TEST(DirectiveState, PointerSegmentWithEscapesIsBounded) {
    std::string name(256, 'x');
    std::string state = R"({")" + name + R"(~":1,")" + name + R"(":2})";
    // 256 decoded bytes fit; 257 (the trailing "~" stays) do not.
    EXPECT_EQ(run((R"({"op":"state","path":"/)" + std::string(255, 'x') + "x~0\"}").c_str(),
                  (R"({")" + std::string(256, 'x') + "~\":3}").c_str()),
              "null");
    EXPECT_EQ(run((R"({"op":"state","path":"/)" + std::string(254, 'x') + "~0\"}").c_str(),
                  (R"({")" + std::string(254, 'x') + "~\":3}").c_str()),
              "3");
    EXPECT_EQ(run((R"({"op":"state","path":"/)" + name + "\"}").c_str(), state.c_str()), "2");
}

TEST(DirectiveState, RouteParams) {
    runTable({
        {R"({"op":"bind_route_param","key":"id"})",
         R"({"state":{"_router":{"stacks":{"main":{"stack":[{"params":{"id":1}},{"params":{"id":7}}]}}}}})", "7"},
        {R"({"op":"bind_route_param","key":"id"})",
         R"({"state":{"_router":{"active":"","stacks":{"main":{"stack":[{"params":{"id":7}}]}}}}})", "7"},
        {R"({"op":"bind_route_param","key":"id"})",
         R"({"state":{"_router":{"active":"side","stacks":{"side":{"stack":[{"params":{"id":"s"}}]},"main":{"stack":[{"params":{"id":7}}]}}}}})",
         R"("s")"},
        {R"({"op":"bind_route_param","key":"id"})", R"({"state":{"_router":{"stacks":{"main":{"stack":[]}}}}})",
         "null"},
        {R"({"op":"bind_route_param","key":"id"})", R"({"state":{"_router":{"stacks":{"main":{"stack":[5]}}}}})",
         "null"},
        {R"({"op":"bind_route_param"})", "{}", "BadDirectivePayload"},
    });
}

struct RowsFake {
    std::string collection, query;
    const char *reply = nullptr;
    int calls = 0;
};

std::optional<std::string_view> fakeRows(void *ctx, std::string_view collection, std::string_view query,
                                         Arena &arena) {
    auto *f = static_cast<RowsFake *>(ctx);
    ++f->calls;
    f->collection = collection;
    f->query = query;
    if (f->reply == nullptr)
        return std::nullopt;
    return arena.copy(f->reply);
}

TEST(DirectiveData, WithoutRowsSourceIsNullUnchecked) {
    EXPECT_EQ(run(R"({"op":"data"})"), "null");
    EXPECT_EQ(run(R"({"op":"data","collection":"c","field":"f"})"), "null");
}

TEST(DirectiveData, QueryAndReply) {
    RowsFake f;
    RowsSource rows{&f, fakeRows};
    f.reply = R"({"items":[{"id":"1","data":{"temp":21.5}},{"data":{"temp":3}}]})";
    EXPECT_EQ(run(R"({"op":"data","collection":"readings","field":"temp","latest":true})", "{}", std::nullopt, rows),
              "21.5");
    EXPECT_EQ(f.collection, "readings");
    EXPECT_EQ(f.query, R"({"orderBy":[{"field":"ts","direction":"desc"}],"limit":1})");

    EXPECT_EQ(run(R"({"op":"data","collection":"c","field":"id","where":{"a":1},"orderBy":"x","limit":5,"latest":true})",
                  "{}", std::nullopt, rows),
              "null"); // data is present, so the record's own id is not read
    EXPECT_EQ(f.query, R"({"where":{"a":1},"orderBy":"x","limit":5})");

    f.reply = R"({"items":[{"id":"r1"}]})";
    EXPECT_EQ(run(R"({"op":"data","collection":"c","field":"id","latest":1})", "{}", std::nullopt, rows), R"("r1")");
    EXPECT_EQ(f.query, "{}");

    for (const char *bad : {"not json", "[]", R"({"items":[]})", R"({"items":[1]})", R"({"items":{}})",
                            R"({"items":[{"data":5}]})"}) {
        f.reply = bad;
        EXPECT_EQ(run(R"({"op":"data","collection":"c","field":"id"})", "{}", std::nullopt, rows), "null") << bad;
    }
    f.reply = nullptr;
    EXPECT_EQ(run(R"({"op":"data","collection":"c","field":"id"})", "{}", std::nullopt, rows), "null");
    EXPECT_EQ(run(R"({"op":"data","collection":"c"})", "{}", std::nullopt, rows), "BadDirectivePayload");
    EXPECT_EQ(run(R"({"op":"data","collection":1,"field":"x"})", "{}", std::nullopt, rows), "BadDirectivePayload");
}

TEST(DirectiveData, EachBodyHasNoRowsSource) {
    RowsFake f;
    f.reply = R"({"items":[{"v":1}]})";
    EXPECT_EQ(run(R"({"op":"each","arr":[1],"do":{"op":"data","collection":"c","field":"v"}})", "{}", std::nullopt,
                  RowsSource{&f, fakeRows}),
              "[null]");
    EXPECT_EQ(f.calls, 0);
}

TEST(DirectiveControl, Branches) {
    runTable({
        {R"({"op":"if","cond":false,"then":1})", "{}", "null"},
        {R"({"op":"cond","cond":false,"then":1})", "{}", "BadDirectivePayload"},
        {R"({"op":"if","cond":true,"then":1})", "{}", "1"},
        {R"({"op":"cond","cond":true,"then":1})", "{}", "1"},
        {R"({"op":"if","cond":0,"then":1,"else":{"op":"expr","value":2}})", "{}", "2"},
        {R"({"op":"if","cond":true,"then":1,"else":{"op":"nope"}})", "{}", "1"},
        {R"({"op":"if","cond":"0","then":"truthy"})", "{}", R"("truthy")"},
        {R"({"op":"if","cond":"false","then":"truthy"})", "{}", R"("truthy")"},
        {R"({"op":"if","cond":[],"then":1,"else":2})", "{}", "2"},
        {R"({"op":"if","then":1})", "{}", "BadDirectivePayload"},
        {R"({"op":"if","cond":true})", "{}", "BadDirectivePayload"},
        {R"({"op":"expr"})", "{}", "BadDirectivePayload"},
        {R"({"op":"switch","on":2,"cases":{"2":"two","1":"one"}})", "{}", R"("two")"},
        {R"({"op":"switch","on":null,"cases":{"":"empty"}})", "{}", R"("empty")"},
        {R"({"op":"switch","on":true,"cases":{"true":"t"}})", "{}", R"("t")"},
        {R"({"op":"switch","on":2.5,"cases":{"2.5":"f"}})", "{}", R"("f")"},
        {R"({"op":"switch","on":3,"cases":{"2":"two"},"default":"d"})", "{}", R"("d")"},
        {R"({"op":"switch","on":3,"cases":{"2":"two"}})", "{}", "null"},
        {R"({"op":"switch","on":3,"cases":[]})", "{}", "BadDirectivePayload"},
        {R"({"op":"switch","cases":{}})", "{}", "BadDirectivePayload"},
    });
}

TEST(DirectiveControl, EachScopes) {
    runTable({
        {R"({"op":"each","arr":[1,2,3],"do":{"op":"math","math":"multiply","a":{"op":"state","path":"/item"},"b":10}})",
         "{}", "[10,20,30]"},
        {R"({"op":"each","arr":[{"n":"a"},{"n":"b"},{"n":"c"}],"do":[{"op":"bind_item","field":"n"},{"op":"state","path":"/index"}]})",
         "{}", R"([["a",0],["b",1],["c",2]])"},
        {R"({"op":"each","arr":{"op":"state","path":"/state/xs"},"do":{"op":"state","path":"/state/k"}})",
         R"({"state":{"xs":[1,2],"k":"K"}})", R"(["K","K"])"},
        {R"({"op":"each","arr":5})", "{}", "[]"},
        {R"({"op":"each","arr":[1]})", "{}", "BadDirectivePayload"},
        {R"({"op":"each","arr":[1],"do":{"op":"nope"}})", "{}", "UnknownDirective"},
        {R"({"op":"each","arr":[[1,2],[3]],"do":{"op":"each","arr":{"op":"state","path":"/item"},"do":{"op":"state","path":"/index"}}})",
         "{}", "[[0,1],[0]]"},
        {R"({"op":"each","arr":[1],"do":{"op":"state","path":"/item"}})", "7", "[1]"},
    });
}

TEST(DirectiveCompare, StringsBytesNumbersFloats) {
    runTable({
        {R"({"op":"eq","a":null,"b":null})", "{}", "false"},
        {R"({"op":"ne","a":null,"b":null})", "{}", "true"},
        {R"({"op":"eq","a":"10","b":10})", "{}", "true"},
        {R"({"op":"lt","a":"10","b":"9"})", "{}", "true"},
        {R"({"op":"lt","a":10,"b":9})", "{}", "false"},
        {R"({"op":"eq","a":[],"b":[]})", "{}", "false"},
        {R"({"op":"ge","a":"ab","b":"a"})", "{}", "true"},
        {R"({"op":"gt","a":"é","b":"z"})", "{}", "true"},
        {R"({"op":"le","a":true,"b":1})", "{}", "true"},
        {R"({"op":"gt","a":"x","b":1})", "{}", "false"},
        {R"({"op":"eq","a":1})", "{}", "BadDirectivePayload"},
        {R"({"op":"eq","b":1})", "{}", "BadDirectivePayload"},
    });
}

TEST(DirectiveLogic, ShortCircuits) {
    runTable({
        {R"({"op":"and","args":[]})", "{}", "true"},
        {R"({"op":"or","args":[]})", "{}", "false"},
        {R"({"op":"or","args":[0,1,{"op":"nope"}]})", "{}", "true"},
        {R"({"op":"and","args":[1,0,{"op":"nope"}]})", "{}", "false"},
        {R"({"op":"and","args":[1,{"op":"nope"}]})", "{}", "UnknownDirective"},
        {R"({"op":"and","args":{}})", "{}", "BadDirectivePayload"},
        {R"({"op":"not","value":""})", "{}", "true"},
        {R"({"op":"not"})", "{}", "BadDirectivePayload"},
        {R"({"op":"coalesce","args":[null,"",0]})", "{}", "0"},
        {R"({"op":"coalesce","args":[null,""]})", "{}", "null"},
        {R"({"op":"coalesce","args":[false,{"op":"nope"}]})", "{}", "false"},
        {R"({"op":"coalesce"})", "{}", "BadDirectivePayload"},
    });
}

TEST(DirectiveMath, IntegralResultsAndDivision) {
    runTable({
        {R"({"op":"math","math":"divide","a":7,"b":2})", "{}", "3.5"},
        {R"({"op":"math","math":"divide","a":6,"b":2})", "{}", "3"},
        {R"({"op":"math","math":"divide","a":1,"b":0})", "{}", "null"},
        {R"({"op":"math","math":"modulo","a":-1,"b":3})", "{}", "2"},
        {R"({"op":"math","math":"modulo","a":5,"b":0})", "{}", "null"},
        {R"({"op":"math","math":"modulo","a":7.5,"b":2})", "{}", "1.5"},
        {R"({"op":"math","math":"add","a":1e15,"b":0})", "{}", "1e+15"},
        {R"({"op":"math","math":"add","a":999999999999999,"b":0})", "{}", "999999999999999"},
        {R"({"op":"math","math":"subtract","a":"5","b":true})", "{}", "4"},
        {R"({"op":"math","math":"multiply","a":2.5,"b":2})", "{}", "5"},
        {R"({"op":"math","math":"negate","a":3})", "{}", "-3"},
        {R"({"op":"math","math":"add","a":"x","b":1})", "{}", "null"}, // NaN, a float JSON cannot write
        {R"({"op":"math","math":"pow","a":1,"b":2})", "{}", "BadDirectivePayload"},
        {R"({"op":"math","math":"pow","a":1,"b":{"op":"nope"}})", "{}", "UnknownDirective"},
        {R"({"op":"math","math":"add","a":1})", "{}", "BadDirectivePayload"},
        {R"({"op":"math","a":1,"b":1})", "{}", "BadDirectivePayload"},
    });
}

TEST(DirectiveAggregate, SkipsWhatIsNoNumber) {
    runTable({
        {R"({"op":"sum","arr":[1,"2",true,null,"x"]})", "{}", "4"},
        {R"({"op":"avg","arr":[]})", "{}", "0"},
        {R"({"op":"avg","arr":[1,2]})", "{}", "1.5"},
        {R"({"op":"min","arr":["a","b"]})", "{}", "null"},
        {R"({"op":"max","arr":[3,"7.5",-1]})", "{}", "7.5"},
        {R"({"op":"min","arr":[3,"7.5",-1]})", "{}", "-1"},
        {R"({"op":"sum","arr":[{"v":2},3,{"w":1},{"v":"4"}],"field":"v"})", "{}", "6"},
        {R"({"op":"sum","arr":"x"})", "{}", "0"},
        {R"({"op":"max","arr":"x"})", "{}", "null"},
        {R"({"op":"sum","arr":[0.1,0.2]})", "{}", "0.30000000000000004"},
        {R"({"op":"sum"})", "{}", "BadDirectivePayload"},
    });
}

TEST(DirectiveTemplate, Placeholders) {
    runTable({
        {R"({"op":"template","tpl":"Total: ${/state/total}!"})", R"({"state":{"total":12}})", R"("Total: 12!")"},
        {R"({"op":"template","tpl":"[${/state/none}]"})", "{}", R"("[]")"},
        {R"({"op":"template","tpl":"cost $"})", "{}", R"("cost $")"},
        {R"({"op":"template","tpl":"a ${/x b"})", R"({"x":1})", R"("a ${/x b")"},
        {R"({"op":"template","tpl":"$5 ${/o}"})", R"({"o":{"a":[1,2.5]}})", R"("$5 {\"a\":[1,2.5]}")"},
        {R"({"op":"template","tpl":""})", "{}", R"("")"},
        {R"({"op":"template","tpl":3})", "{}", "BadDirectivePayload"},
    });
}

TEST(DirectiveTemplate, ManyOpenersStayLinear) {
    std::string opens;
    for (int i = 0; i < 200000; ++i)
        opens += "${";
    std::string expr = R"({"op":"template","tpl":")" + opens + "\"}";
    EXPECT_EQ(run(expr.c_str()), "\"" + opens + "\"");
    std::string braces(200000, '{');
    std::string state = R"({"t":{"k":")" + braces + "}{n}\"}}";
    EXPECT_EQ(run(R"({"op":"i18n","key":"k","params":{"n":1}})", state.c_str()), "\"" + braces + "}1\"");
}

TEST(DirectiveI18n, TranslationsAndParams) {
    const char *st = R"({"t":{"hello":"Hello {name}, {missing} {","plain":"P","n":5}})";
    runTable({
        {R"({"op":"i18n","key":"nokey"})", st, R"("nokey")"},
        {R"({"op":"i18n","key":"n"})", st, R"("n")"},
        {R"({"op":"i18n","key":"plain","params":{"a":1}})", st, R"("P")"},
        {R"({"op":"i18n","key":"hello"})", st, R"("Hello {name}, {missing} {")"},
        {R"({"op":"i18n","key":"hello","params":{"name":{"op":"upper","value":"ann"}}})", st,
         R"("Hello ANN, {missing} {")"},
        {R"({"op":"i18n","key":"hello","params":{"name":{"op":"nope"}}})", st, "UnknownDirective"},
        {R"({"op":"i18n"})", st, "BadDirectivePayload"},
    });
}

TEST(DirectiveDepth, NestingBeyondTheReaderLimitIsTooDeep) {
    Arena arena;
    // Built by hand, deeper than any parsed value can be.
    json::Value v = json::Value::integer(1);
    for (int i = 0; i < 100000; ++i) {
        json::Value wrap = json::Value::object();
        wrap.append(arena, "op", json::Value::stringRef("expr"));
        wrap.append(arena, "value", v);
        v = wrap;
    }
    DirectiveContext ctx{arena, json::Value::object(), std::nullopt, std::nullopt};
    auto r = eval(ctx, v);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::TooDeep);
    EXPECT_EQ(ctx.depth, 0u);

    // The deepest value the reader accepts evaluates.
    std::string deep;
    for (uint32_t i = 1; i < maxDepth(); ++i)
        deep += R"({"op":"expr","value":)";
    deep += "[1]";
    for (uint32_t i = 1; i < maxDepth(); ++i)
        deep += "}";
    EXPECT_EQ(run(deep.c_str()), "[1]");
}

TEST(DirectiveDepth, EachBodiesCountAgainstTheSameLimit) {
    // Each body runs in a scope of its own; the nesting it reached must carry into it.
    Arena arena;
    json::Value one = json::Value::array();
    one.push(arena, json::Value::integer(1));
    json::Value v = json::Value::integer(1);
    for (int i = 0; i < 100000; ++i) {
        json::Value each = json::Value::object();
        each.append(arena, "op", json::Value::stringRef("each"));
        each.append(arena, "arr", one);
        each.append(arena, "do", v);
        v = each;
    }
    DirectiveContext ctx{arena, json::Value::object(), std::nullopt, std::nullopt};
    auto r = eval(ctx, v);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::TooDeep);
    EXPECT_EQ(ctx.depth, 0u);
}

TEST(DirectiveConversions, StringFormOfAStateDeeperThanTheReaderAllows) {
    Arena arena;
    json::Value deep = json::Value::integer(1);
    for (int i = 0; i < 200000; ++i) {
        json::Value wrap = json::Value::array();
        wrap.push(arena, deep);
        deep = wrap;
    }
    json::Value root = json::Value::object();
    root.append(arena, "d", deep);
    DirectiveContext ctx{arena, root, std::nullopt, std::nullopt};
    auto expr = json::parse(arena, R"({"op":"template","tpl":"${/d}"})");
    auto r = eval(ctx, *expr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->asString().size(), 400001u);
}

TEST(DirectiveConversions, StringForm) {
    Arena arena;
    struct {
        const char *json;
        const char *want;
    } cases[] = {{"null", ""},         {"true", "true"},           {"-12", "-12"},
                 {"3.0", "3"},         {"2.5", "2.5"},             {"0.0001", "0.0001"},
                 {"1e20", "100000000000000000000"}, {"1e15", "1000000000000000"},
                 {"\"a\\nb\"", "a\nb"}, {"[1,{\"a\":null}]", "[1,{\"a\":null}]"},
                 {"123456789012345678901234", "123456789012345678901234"}};
    for (const auto &c : cases) {
        std::string out;
        writeAsString(out, *json::parse(arena, c.json));
        EXPECT_EQ(out, c.want) << c.json;
    }
    std::string inf;
    writeAsString(inf, json::Value::number(-INFINITY));
    writeAsString(inf, json::Value::number(NAN));
    EXPECT_EQ(inf, "-infnan");
    EXPECT_TRUE(truthy(json::Value::number(NAN)));
    EXPECT_FALSE(truthy(json::Value::number(0.0)));
    EXPECT_TRUE(std::isnan(toNumber(json::Value::stringRef("12px"))));
    EXPECT_TRUE(std::isnan(toNumber(json::Value::stringRef(""))));
    EXPECT_EQ(toNumber(json::Value::stringRef("-1.5e2")), -150);
}

} // namespace

namespace {

TEST(DirectiveEntryPoints, EvalOpPointerAndRouterPath) {
    Arena arena;
    auto expr = json::parse(arena, R"({"op":"ignored","value":{"op":"expr","value":4}})");
    auto root = json::parse(arena, R"({"a":[{"b":1}]})");
    DirectiveContext ctx{arena, *root, std::nullopt, std::nullopt};
    auto r = evalOp(ctx, "expr", *expr);
    ASSERT_TRUE(r);
    EXPECT_EQ(json::toString(*r), "4");
    EXPECT_EQ(evalOp(ctx, "Expr", *expr).error(), Error::UnknownDirective);

    EXPECT_EQ(jsonPointer(*root, ""), &*root);
    const json::Value *b = jsonPointer(*root, "/a/0/b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->asInt(), 1);
    EXPECT_EQ(jsonPointer(*root, "/a/00/b"), b);
    EXPECT_EQ(jsonPointer(*root, "/a/99999999999999999999999"), nullptr);
    EXPECT_EQ(jsonPointer(*root, "/a/-1"), nullptr);
    EXPECT_EQ(jsonPointer(*root, "/a/0/b/c"), nullptr);
    EXPECT_EQ(formatRouterStackPath("main"), "/state/_router/stacks/main/stack");
}

} // namespace

// ---- the shared table of cases (also read by the web page's tests) ---------------------

namespace {

// Numbers compare by value: the table writes 2 where the evaluator may give 2.0.
bool sameJson(const json::Value &a, const json::Value &b) {
    if (a.isNumber() && b.isNumber())
        return toNumber(a) == toNumber(b) || (a.isInt() && b.isInt() && a.asInt() == b.asInt());
    if (a.kind() != b.kind())
        return false;
    if (a.isArray()) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!sameJson(a[i], b[i]))
                return false;
        return true;
    }
    if (a.isObject()) {
        if (a.size() != b.size())
            return false;
        for (const json::Member *m = a.memberBegin(); m != a.memberEnd(); ++m) {
            const json::Value *other = b.find(m->name);
            if (other == nullptr || !sameJson(m->value, *other))
                return false;
        }
        return true;
    }
    return json::equal(a, b);
}

} // namespace

TEST(DirectiveSharedCases, EveryCaseOfTheTableEvaluatesAsWritten) {
    auto text = Io().readFile(std::string(TOVRA_TESTDATA) + "/expression_cases.json", size_t(1) << 20);
    ASSERT_TRUE(text.has_value());
    Arena arena;
    auto table = json::parse(arena, *text);
    ASSERT_TRUE(table && table->isObject());
    const json::Value *cases = table->find("cases");
    ASSERT_TRUE(cases && cases->isArray() && cases->size() > 40);
    for (const json::Value &c : *cases) {
        const json::Value *expr = c.find("expr");
        const json::Value *root = c.find("root");
        ASSERT_TRUE(expr && root);
        DirectiveContext ctx{arena, *root, std::nullopt, std::nullopt};
        auto r = eval(ctx, *expr);
        std::string label = json::toString(*expr);
        if (const json::Value *err = c.findString("error")) {
            ASSERT_FALSE(r.has_value()) << label;
            EXPECT_EQ(errorName(r.error()), err->asString()) << label;
            continue;
        }
        ASSERT_TRUE(r.has_value()) << label << ": " << errorName(r.error());
        const json::Value *want = c.find("want");
        ASSERT_TRUE(want) << label;
        EXPECT_TRUE(sameJson(*r, *want)) << label << " gave " << json::toString(*r);
    }
}
