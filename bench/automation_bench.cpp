// The automation verbs against their floors, over a real handle:
//  - view.logic_snapshot of a 2,048-node UI (depth 16, ten collections of 100 records)
//    against one parse of the UI, one prop resolution per node and one data.list per
//    collection; the reply size is reported as a counter (entries repeat their subtrees);
//  - intent.fire on the logic path against the snapshot alone (view.text of one entry), and
//    against its floor: one read of the window's state and the handler the button runs.
#include "core/tovra.h"

#include "core/api/core.h"
#include "core/base/json.h"
#include "core/ui/directive.h"
#include "core/ui/prop_resolver.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

using namespace tovra;

namespace {

constexpr int kCollections = 10;
constexpr int kRecords = 100;

// A binary tree of VStacks and Cards whose leaves are Buttons and Texts, cut at `budget` nodes.
void tree(std::string &out, int levels, int &n, int budget) {
    ++n;
    if (levels == 1) {
        out += n % 4 == 1 ? R"({"type":"Button","props":{"label":"b)" + std::to_string(n) +
                                R"(","onClick":{"action":"setState","params":{"statePath":"/state/x","value":1}}}})"
                          : R"({"type":"Text","props":{"content":{"op":"state","path":"/state/x"}}})";
        return;
    }
    out += levels % 2 ? R"({"type":"Card","props":{"title":"c"},"children":[)" : R"({"type":"VStack","children":[)";
    tree(out, levels - 1, n, budget);
    // The second branch only while the budget lasts (each branch needs at least its own path).
    if (n + levels - 1 <= budget) {
        out += ',';
        tree(out, levels - 1, n, budget);
    }
    out += "]}";
}

std::string package() {
    std::string colls, lists;
    for (int c = 0; c < kCollections; ++c) {
        colls += (c ? "," : "") + std::string(R"("c)") + std::to_string(c) + R"(":{"schema":{"title":{"type":"string"}}})";
        lists += R"(,{"type":"DataList","props":{"collection":"c)" + std::to_string(c) +
                 R"("},"item":{"type":"Text","props":{"content":{"op":"bind_item","field":"title"}}}})";
    }
    // A Page and four Sections above a tree of 11 levels (depth 16), 2,048 nodes with the lists.
    std::string ui = R"({"type":"Page","children":[{"type":"Section","children":[{"type":"Section","children":[)"
                     R"({"type":"Section","children":[{"type":"Section","children":[)";
    int n = 0;
    tree(ui, 11, n, 2048 - 5 - 2 * kCollections);
    ui += lists + "]}]}]}]}]}";
    return R"({"manifest":{"id":"big","name":"Big","version":"1.0.0","permissions":["data:read","data:write"],)"
           R"("collections":{)" +
           colls + "}},\"ui\":" + ui + "}";
}

struct Bench {
    std::string dir;
    void *h = nullptr;
    uint64_t w = 0;
    Bench() {
        char tmpl[] = "/tmp/tovra-automation-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        h = tovra_open(dir.c_str());
        std::string pkg = package();
        // The manifest limits apply to what is stored: the tree stays inside them.
        if (pkg.size() > 262144)
            std::abort();
        static_cast<api::Core *>(h)->provider->putTovra("big", pkg, 1);
        w = tovra_window_attach(h, "big", nullptr, nullptr, nullptr);
        for (int c = 0; c < kCollections; ++c)
            for (int r = 0; r < kRecords; ++r) {
                std::string req = R"({"id":"c","action":"data.create","params":{"collection":"c)" + std::to_string(c) +
                                  R"(","data":{"title":"r)" + std::to_string(r) + R"("}}})";
                tovra_free_string(tovra_bridge_dispatch_session(h, w, "big", req.c_str()));
            }
    }
    ~Bench() {
        tovra_close(h);
        std::filesystem::remove_all(dir);
    }
    std::string call(const std::string &req) {
        char *r = tovra_dispatch_inproc(h, req.data(), req.size());
        std::string s = r ? r : "";
        tovra_free_string(r);
        return s;
    }
};

Bench &bench() {
    static Bench b;
    return b;
}

void BM_LogicSnapshot(benchmark::State &state) {
    Bench &b = bench();
    std::string req = R"({"id":"s","action":"view.logic_snapshot","params":{"app_id":"big","window_id":)" +
                      std::to_string(b.w) + "}}";
    size_t bytes = 0;
    // The reply is read where the entry put it, as a C caller would: no copy of our own.
    for (auto _ : state) {
        char *reply = tovra_dispatch_inproc(b.h, req.data(), req.size());
        bytes = reply ? std::strlen(reply) : 0;
        benchmark::DoNotOptimize(reply);
        tovra_free_string(reply);
    }
    state.counters["reply_bytes"] = double(bytes);
}
BENCHMARK(BM_LogicSnapshot)->Unit(benchmark::kMillisecond);

void resolveAll(Arena &a, const json::Value &node, const json::Value &root) {
    if (!node.isObject())
        return;
    const json::Value *type = node.findString("type");
    const json::Value *props = node.findObject("props");
    if (type) {
        ui::directive::DirectiveContext ctx{a, root, std::nullopt, std::nullopt};
        benchmark::DoNotOptimize(ui::prop_resolver::resolveProps(ctx, type->asString(),
                                                                 props ? *props : json::Value::object()));
    }
    if (const json::Value *kids = node.find("children"); kids && kids->isArray())
        for (const json::Value &k : *kids)
            resolveAll(a, k, root);
    if (const json::Value *item = node.find("item"))
        resolveAll(a, *item, root);
}

// The floor: the UI parsed once, each node's props resolved once, one data.list per collection.
void BM_LogicSnapshotFloor(benchmark::State &state) {
    Bench &b = bench();
    std::string uiText = package();
    for (auto _ : state) {
        Arena a;
        auto pkg = json::parse(a, uiText);
        json::Value root = json::Value::object();
        resolveAll(a, *pkg->findObject("ui"), root);
        for (int c = 0; c < kCollections; ++c) {
            std::string req = R"({"id":"l","action":"data.list","params":{"collection":"c)" + std::to_string(c) + R"("}})";
            char *r = tovra_bridge_dispatch_session(b.h, b.w, "big", req.c_str());
            benchmark::DoNotOptimize(r);
            tovra_free_string(r);
        }
    }
}
BENCHMARK(BM_LogicSnapshotFloor)->Unit(benchmark::kMillisecond);

// The snapshot alone, with a reply of one entry's text: what every intent pays first.
void BM_SnapshotViaViewText(benchmark::State &state) {
    Bench &b = bench();
    std::string req = R"({"id":"t","action":"view.text","params":{"app_id":"big","ref":"e1","window_id":)" +
                      std::to_string(b.w) + "}}";
    for (auto _ : state)
        benchmark::DoNotOptimize(b.call(req));
}
BENCHMARK(BM_SnapshotViaViewText)->Unit(benchmark::kMillisecond);

void BM_IntentFireLogic(benchmark::State &state) {
    Bench &b = bench();
    // The first Button of the outline.
    std::string snap = b.call(R"({"id":"s","action":"view.logic_snapshot","params":{"app_id":"big"}})");
    size_t at = snap.find(" [button]");
    size_t start = snap.rfind("@e", at);
    std::string ref = at == std::string::npos ? "e1" : snap.substr(start + 1, at - start - 1);
    std::string req = R"({"id":"f","action":"intent.fire","params":{"app_id":"big","ref":")" + ref +
                      R"(","window_id":)" + std::to_string(b.w) + "}}";
    std::string first = b.call(req);
    if (first.find("\"clicked\":true") == std::string::npos)
        state.SkipWithError(first.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(b.call(req));
}
BENCHMARK(BM_IntentFireLogic)->Unit(benchmark::kMillisecond);

void BM_IntentFireFloor(benchmark::State &state) {
    Bench &b = bench();
    const char *handler = R"({"action":"setState","params":{"statePath":"/state/x","value":1}})";
    for (auto _ : state) {
        char *s = tovra_state_snapshot(b.h, b.w);
        benchmark::DoNotOptimize(s);
        tovra_free_string(s);
        char *r = tovra_dispatch_handler(b.h, b.w, "big", handler, nullptr);
        benchmark::DoNotOptimize(r);
        tovra_free_string(r);
    }
}
BENCHMARK(BM_IntentFireFloor)->Unit(benchmark::kMillisecond);

} // namespace
