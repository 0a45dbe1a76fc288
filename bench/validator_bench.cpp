// The package validator against one bare parse of the same 256 KiB package, and the UI tree
// validator against a plain recursive walk of the same 2,048-node tree.
#include "core/base/json.h"
#include "core/packages/validator.h"
#include "core/ui/tree_validator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

// A UI of about `nodes` nodes: sections of cards holding texts, buttons with handlers, a
// form with inputs and references, lists with item templates.
std::string uiTree(int nodes) {
    std::string s = R"({"type":"Page","props":{"title":"Bench"},"children":[)";
    int count = 1;
    bool first = true;
    auto add = [&](std::string node, int n) {
        if (!first)
            s += ',';
        first = false;
        s += node;
        count += n;
    };
    for (int i = 0; count + 12 <= nodes; ++i) {
        std::string k = std::to_string(i);
        std::string card = R"({"type":"Card","_loc":{"line":)" + k + R"(,"col":3},"props":{"title":"Card )" + k +
                           R"("},"children":[)";
        card += R"({"type":"Heading","props":{"content":"Title )" + k + R"(","level":2,"color":"primary"}},)";
        card += R"({"type":"Text","props":{"content":{"$state":"/state/items/)" + k + R"("},"size":"sm"}},)";
        card += R"({"type":"Button","props":{"label":"Save","variant":"solid","onClick":{"action":"data.create",)"
                R"("params":{"collection":"notes","data":{"n":)" + k + R"(}}}}},)";
        card += R"({"type":"DataForm","props":{"collection":"notes"},"children":[)"
                R"({"type":"Input","props":{"name":"title","size":"md"}},)"
                R"({"type":"Text","props":{"content":{"$state":"/form/title"}}}]},)";
        card += R"({"type":"DataList","props":{"collection":"notes","paginate":{"pageSize":20}},)"
                R"("item":{"type":"HStack","children":[{"type":"Text","props":{"content":{"$bindItem":"title"}}},)"
                R"({"type":"Badge","props":{"content":{"$bindItem":"tag"},"color":"success"}}]}},)";
        card += R"({"type":"Tabs","props":{"defaultValue":"a","id":"tabs)" + k +
                R"("},"children":[{"type":"Tab","props":{"value":"a","label":"A"}}]})";
        card += "]}";
        add(card, 13);
    }
    while (count < nodes)
        add(R"({"type":"Spacer","props":{"size":"sm"}})", 1);
    return s + "]}";
}

std::string manifest() {
    std::string m = R"({"id":"bench-notes","version":"1.2.3","name":{"default":"Bench","ja":"x"},)"
                    R"("permissions":["data:read","data:write","notifications:post"],)"
                    R"("collections":{"notes":{"schema":{"title":{"type":"string","required":true},)"
                    R"("tag":{"type":"string","enum":["a","b"]},"n":{"type":"number","min":0}},"indexes":["title"]}},)"
                    R"("jobs":[{"id":"sync","run":"sync","cron":"*/15 * * * *"},{"id":"tick","run":"tick","every":"1s"}],)"
                    R"("reminders":[{"collection":"notes","at":"n","title":"title"}],)"
                    R"("settings":{"groups":[{"fields":[{"key":"mode","type":"select","options":[{"value":"a"}]}]}]},)"
                    R"("window":{"width":800,"height":600},"keywords":["bench"],"strings":{"en":{)";
    return m;
}

// A package of exactly 256 KiB: the tree above plus localised texts to fill it.
const std::string &package() {
    static const std::string text = [] {
        std::string ui = uiTree(2048);
        std::string head = R"({"manifest":)" + manifest();
        std::string tail = R"(}}},"ui":)" + ui + "}";
        std::string strings;
        for (int i = 0; head.size() + strings.size() + tail.size() + 64 < 262144; ++i)
            strings += (i ? "," : "") + std::string("\"key") + std::to_string(i) +
                       R"(":"A localised text of a few words")";
        std::string t = head + strings + tail;
        t.insert(t.size() - 1, std::string(262144 - t.size(), ' '));
        return t;
    }();
    return text;
}

void BM_BareParse(benchmark::State &state) {
    const std::string &text = package();
    tovra::json::ParseOptions opts;
    opts.requireUtf8 = false;
    for (auto _ : state) {
        tovra::Arena arena;
        auto v = tovra::json::parse(arena, text, opts);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_BareParse);

void BM_ValidatePackage(benchmark::State &state) {
    const std::string &text = package();
    {
        tovra::Arena arena;
        tovra::validator::Diagnostic d;
        tovra::ui::validator::FailureRecord f;
        auto r = tovra::validator::validatePackageJsonFull(arena, text, tovra::vocabulary::kDefaultLimits, &f, &d);
        if (!r) {
            state.SkipWithError((std::string(tovra::errorName(r.error())) + " " + std::string(d.path) + " " +
                                 std::string(d.message) + " " + std::string(f.path) + " " + std::string(f.message))
                                    .c_str());
            return;
        }
    }
    for (auto _ : state) {
        tovra::Arena arena;
        auto r = tovra::validator::validatePackageJsonFull(arena, text);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ValidatePackage);

// A plain recursive walk: every node, its type text and its props' members.
size_t walk(const tovra::json::Value &node) {
    size_t n = 1;
    if (const auto *t = node.findString("type"))
        n += t->asString().size() & 1;
    if (const auto *props = node.findObject("props"))
        for (const auto *m = props->memberBegin(); m != props->memberEnd(); ++m)
            n += m->name.size() & 1;
    if (const auto *children = node.find("children"); children && children->isArray())
        for (const auto &c : *children)
            n += walk(c);
    for (const char *slot : {"item", "trigger", "fallback", "label", "menu", "popover"})
        if (const auto *s = node.findObject(slot))
            n += walk(*s);
    return n;
}

struct ParsedTree {
    tovra::Arena arena;
    tovra::json::Value ui;
    tovra::ui::validator::NameSet collections{"notes"};
    tovra::ui::validator::NameSet plugins;
    ParsedTree() {
        auto v = tovra::json::parse(arena, uiTree(2048));
        if (!v)
            std::abort();
        ui = *v;
    }
};

ParsedTree &tree() {
    static ParsedTree t;
    return t;
}

void BM_PlainWalk(benchmark::State &state) {
    ParsedTree &t = tree();
    for (auto _ : state)
        benchmark::DoNotOptimize(walk(t.ui));
}
BENCHMARK(BM_PlainWalk);

void BM_ValidateUiTree(benchmark::State &state) {
    ParsedTree &t = tree();
    for (auto _ : state) {
        tovra::Arena arena;
        tovra::ui::validator::Context ctx{arena, &t.collections, &t.plugins, tovra::vocabulary::kDefaultLimits, "auto",
                                          nullptr};
        auto r = tovra::ui::validator::validate(ctx, t.ui);
        if (!r) {
            state.SkipWithError(std::string(tovra::errorName(r.error())).c_str());
            return;
        }
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ValidateUiTree);

} // namespace
