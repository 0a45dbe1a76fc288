// The tray builder: label IR from the Tray root's label slot, the menu, de-duplication of
// upserts, the refresh triggers, and the tray actions.
#include "core/runtime/json_pointer.h"
#include "core/runtime/runtime.h"
#include "core/runtime/test_support.h"
#include "core/storage/provider.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tovra::runtime {
namespace {

constexpr std::string_view kMeters =
    R"({"manifest":{"id":"meters","name":{"en":"Meters"},"version":"1.0.0","permissions":["data:write"],)"
    R"("state":{"cpu":40},"collections":{"samples":{"schema":{"ts":{},"v":{}}}}},)"
    R"("ui":{"type":"Tray","props":{"id":"m1","onClick":"open"},)"
    R"("label":{"type":"TrayLabel","children":[)"
    R"({"type":"Text","props":{"content":{"op":"state","path":"/state/cpu"},"color":"default"}},)"
    R"({"type":"Text","props":{"content":"x","muted":true}},)"
    R"({"type":"Icon","props":{"symbol":"cpu","color":"red"}},)"
    R"({"type":"Image","props":{"src":"a.png","height":12}},)"
    R"({"type":"Progress","props":{"value":{"op":"state","path":"/state/cpu"},"width":30}},)"
    R"({"type":"Meter","props":{"value":50,"min":10,"max":110}},)"
    R"({"type":"Sparkline","props":{"collection":"samples","field":"v","limit":2}},)"
    R"({"type":"VStack","props":{"gap":2},"children":[{"type":"Heading","props":{"content":"h"}},{"type":"Button","children":[{"type":"Text"}]}]},)"
    R"({"type":"Button","props":{"label":"no"}}]},)"
    R"("menu":{"type":"TrayMenu","children":[{"type":"TrayMenuItem","props":{"label":"Open","open":"/main"}},)"
    R"({"type":"TrayMenuItem","props":{"label":"Quit","quit":true,"onSelect":"bye"}}]}}})";

constexpr std::string_view kSingle =
    R"({"manifest":{"id":"single","name":"Single","version":"1.0.0"},)"
    R"("ui":{"type":"Tray","props":{"id":"s1"},"label":{"type":"TrayLabel","children":[{"type":"Text","props":{"content":"one"}}]}}})";

constexpr std::string_view kClock =
    R"({"manifest":{"id":"clock","name":"Clock","version":"1.0.0"},)"
    R"("ui":{"type":"Tray","props":{"id":"c1"},"label":{"type":"TrayLabel","children":[)"
    R"({"type":"Icon","props":{"symbol":"clock"}},)"
    R"({"type":"Text","props":{"content":{"op":"now","format":"HH:mm:ss","interval":1000}}},)"
    R"({"type":"Text","props":{"content":{"op":"countdown","period":30},"color":"red"}},)"
    R"({"type":"Text","props":{"content":{"op":"upper","value":"x"}}}]}}})";

// Resolves {"op":"state","path":...} against the root, the one operator these tests use.
Result<json::Value> fakeResolve(Arena &a, std::string_view, const json::Value &props, const json::Value &root,
                                const Hooks::RowsFn &) {
    static const json::Value kNull;
    json::Value out = json::Value::object();
    for (const json::Member *m = props.memberBegin(); m != props.memberEnd(); ++m) {
        const json::Value *v = &m->value;
        if (v->isObject() && v->stringOr("op", "") == "state") {
            const json::Value *hit = pointer::get(root, v->stringOr("path", ""));
            if (v->stringOr("path", "") == "/state/fail")
                return fail(Error::TooDeep);
            v = hit ? hit : &kNull;
        }
        out.append(a, m->name, *v);
    }
    return out;
}

struct TrayFixture {
    std::string dir;
    std::unique_ptr<storage::Provider> provider;
    std::unique_ptr<Runtime> rt;
    std::mutex mu;
    std::vector<std::string> upserts, removes;
    bool withResolver = true;

    TrayFixture() {
        char tmpl[] = "/tmp/tovra-tray-XXXXXX";
        dir = mkdtemp(tmpl);
        provider = storage::Provider::open(dir + "/tovra.sqlite3").value();
        EXPECT_TRUE(provider->putTovra("meters", kMeters, 1));
        EXPECT_TRUE(provider->putTovra("single", kSingle, 1));
        EXPECT_TRUE(provider->putTovra("clock", kClock, 1));
        EXPECT_TRUE(provider->putTovra("bare", testing::readTestdata("bare.json"), 1));
        RuntimeOptions o;
        o.storage = provider.get();
        o.settings = &provider->settings();
        o.hooks.loadPackage = [p = provider.get()](std::string_view id) { return p->getTovraPackage(id); };
        o.hooks.resolveProps = fakeResolve;
        o.hooks.trayUpsert = [this](std::string_view app, const json::Value &fields) -> Status {
            std::lock_guard lock(mu);
            upserts.push_back(std::string(app) + " " + json::toString(fields));
            return {};
        };
        o.hooks.trayRemove = [this](std::string_view app, std::string_view tray) -> Status {
            std::lock_guard lock(mu);
            removes.push_back(std::string(app) + " " + std::string(tray));
            return {};
        };
        rt = std::make_unique<Runtime>(std::move(o));
    }
    ~TrayFixture() {
        rt.reset();
        provider.reset();
        std::filesystem::remove_all(dir);
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mu);
        return std::exchange(upserts, {});
    }
    std::string call(std::string_view app, std::string_view request) {
        Arena a;
        return rt->handleBridgeRequest(a, 0, app, request).value_or("");
    }
};

TEST(TrayTest, LabelIrAndMenuFromTheTrayRoot) {
    TrayFixture f;
    ASSERT_TRUE(f.provider->create("meters", "samples", R"({"ts":2,"v":7})"));
    ASSERT_TRUE(f.provider->create("meters", "samples", R"({"ts":1,"v":5.5})"));
    ASSERT_TRUE(f.provider->create("meters", "samples", R"({"ts":3,"v":"no"})"));
    ASSERT_TRUE(f.rt->launchApp("meters")); // launching sends the first upsert
    EXPECT_EQ(f.take(), std::vector<std::string>{
                            R"(meters {"tray_id":"m1","title":"Meters","menu":[{"label":"Open","open":"/main"},)"
                            R"({"label":"Quit","onSelect":"bye","quit":true}],"on_click":"open","label_ir":[{"t":"hstack","gap":4,"children":[)"
                            R"({"t":"text","s":"40"},{"t":"text","s":"x","color":"muted"},{"t":"icon","symbol":"cpu","color":"red"},)"
                            R"({"t":"image","src":"a.png","h":12},{"t":"bar","value":40,"max":100,"w":30},)"
                            R"({"t":"gauge","value":40,"max":100},{"t":"sparkline","values":[5.5,7]},)"
                            R"({"t":"vstack","gap":2,"children":[{"t":"text","s":"h"}]}]}]})"});
}

// One upsert per change of what the label shows; none for a write that changes nothing
// visible, and none when evaluation fails (the previous label stays).
TEST(TrayTest, StateWritesRefreshOnlyWhenTheLabelChanges) {
    TrayFixture f;
    ASSERT_TRUE(f.rt->launchApp("meters"));
    f.take();
    uint64_t w = f.rt->attachWindow("meters", "", nullptr, nullptr).value();
    EXPECT_TRUE(f.take().empty()); // attaching finds the same label
    f.call("meters", R"({"id":"s","action":"setState","params":{"statePath":"/state/cpu","value":41}})");
    std::vector<std::string> sent = f.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find(R"({"t":"text","s":"41"})"), std::string::npos);
    f.call("meters", R"({"id":"s","action":"setState","params":{"statePath":"/state/cpu","value":41}})");
    f.call("meters", R"({"id":"s","action":"setState","params":{"statePath":"/state/other","value":1}})");
    EXPECT_TRUE(f.take().empty());
    EXPECT_TRUE(f.rt->mutateState(w, "/state/cpu", json::Value::integer(42), true));
    EXPECT_EQ(f.take().size(), 1u);
    // A record write of the tray tovra refreshes too (its sparkline reads the collection).
    f.call("meters", R"({"id":"c","action":"data.create","params":{"collection":"samples","data":{"ts":9,"v":1}}})");
    EXPECT_EQ(f.take().size(), 1u);

    // tray.refresh_label sends in any case; a tovra that is no tray tovra sends nothing.
    EXPECT_EQ(f.call("meters", R"({"id":"r","action":"tray.refresh_label"})"), R"({"id":"r","ok":true,"data":{"sent":true}})");
    EXPECT_EQ(f.take().size(), 1u);
    EXPECT_EQ(f.call("bare", R"({"id":"r","action":"tray.refresh_label"})"), R"({"id":"r","ok":true,"data":{"sent":false}})");
}

// A gauge's value is the value less the minimum; numbers at the ends of the integer range
// do not wrap around.
TEST(TrayTest, GaugeOfExtremeNumbersDoesNotWrap) {
    TrayFixture f;
    ASSERT_TRUE(f.provider->putTovra(
        "gauge",
        R"({"manifest":{"id":"gauge","name":"Gauge","version":"1.0.0","state":{"v":5}},)"
        R"("ui":{"type":"Tray","props":{"id":"g"},"label":{"type":"TrayLabel","children":[)"
        R"({"type":"Meter","props":{"value":{"op":"state","path":"/state/v"},"min":-10}}]}}})",
        1));
    ASSERT_TRUE(f.rt->launchApp("gauge"));
    EXPECT_EQ(f.take(), std::vector<std::string>{
                            R"(gauge {"tray_id":"g","title":"Gauge","menu":[],"label_ir":[{"t":"gauge","value":15,"max":110}]})"});
    f.call("gauge", R"({"id":"s","action":"setState","params":{"statePath":"/state/v","value":9223372036854775807}})");
    std::vector<std::string> sent = f.take();
    ASSERT_EQ(sent.size(), 1u);
    Arena a;
    json::Value fields = json::parse(a, sent[0].substr(sent[0].find(' ') + 1)).value();
    const json::Value &gauge = (*fields.find("label_ir"))[0];
    ASSERT_TRUE(gauge.find("value")->isFloat()) << sent[0];
    EXPECT_GT(gauge.find("value")->asFloat(), 9.2e18);
}

TEST(TrayTest, OneLabelChildIsNotWrappedAndQuitRemovesTheItem) {
    TrayFixture f;
    ASSERT_TRUE(f.rt->launchApp("single"));
    EXPECT_EQ(f.take(), std::vector<std::string>{
                            R"(single {"tray_id":"s1","title":"Single","menu":[],"label_ir":[{"t":"text","s":"one"}]})"});
    f.rt->quitApp("single");
    EXPECT_EQ(f.removes, std::vector<std::string>{"single s1"});
    f.rt->quitApp("bare");
    EXPECT_EQ(f.removes.size(), 1u);
}

// Live texts (the evaluator leaves them for the renderer) reach the host as directives it ticks,
// not as their JSON text; another object that reached the label is still shown as text.
TEST(TrayTest, LiveTextsGoToTheHostAsDirectives) {
    TrayFixture f;
    ASSERT_TRUE(f.rt->launchApp("clock"));
    EXPECT_EQ(f.take(), std::vector<std::string>{
                            R"(clock {"tray_id":"c1","title":"Clock","menu":[],"label_ir":[{"t":"hstack","gap":4,"children":[)"
                            R"({"t":"icon","symbol":"clock"},)"
                            R"({"t":"text","s":"","live":{"op":"now","format":"HH:mm:ss","interval":1000}},)"
                            R"({"t":"text","s":"","live":{"op":"countdown","period":30},"color":"red"},)"
                            R"({"t":"text","s":"{\"op\":\"upper\",\"value\":\"x\"}"}]}]})"});
}

TEST(TrayTest, TrayAndMenubarActions) {
    TrayFixture f;
    ASSERT_TRUE(f.rt->launchApp("meters"));
    f.take();
    EXPECT_EQ(f.call("meters", R"({"id":"u","action":"tray.upsert","params":{"title":"T","icon":"i","label_ir":[],"other":1}})"),
              R"({"id":"u","ok":true,"data":{}})");
    f.call("bare", R"({"id":"u","action":"tray.upsert","params":{"tray_id":7,"title":3}})");
    f.call("bare", R"({"id":"u","action":"tray.upsert","params":{"tray_id":"x"}})");
    EXPECT_EQ(f.take(), (std::vector<std::string>{R"(meters {"tray_id":"m1","title":"T","icon":"i","label_ir":[]})",
                                                  R"(bare {"tray_id":"bare","title":""})",
                                                  R"(bare {"tray_id":"x","title":""})"}));
    EXPECT_EQ(f.call("meters", R"({"id":"r","action":"tray.remove"})"), R"({"id":"r","ok":true,"data":{}})");
    f.call("meters", R"({"id":"r","action":"tray.remove","params":{"tray_id":"t2"}})");
    EXPECT_EQ(f.removes, (std::vector<std::string>{"meters m1", "meters t2"}));

    testing::RuntimeFixture none;
    EXPECT_EQ(none.call("demo", R"({"id":"u","action":"tray.upsert"})"),
              R"({"id":"u","ok":false,"error":{"code":"FEATURE_NOT_AVAILABLE","message":"FeatureNotAvailable"}})");
    EXPECT_EQ(none.call("demo", R"({"id":"u","action":"tray.remove"})"),
              R"({"id":"u","ok":false,"error":{"code":"FEATURE_NOT_AVAILABLE","message":"FeatureNotAvailable"}})");
}

TEST(TrayTest, EvaluationErrorsSendNothing) {
    TrayFixture f;
    ASSERT_TRUE(f.provider->putTovra("broken", R"({"manifest":{"id":"broken","version":"1.0.0"},"ui":{"type":"Tray",)"
                                               R"("props":{"id":"b"},"label":{"children":[{"type":"Text","props":{"content":)"
                                               R"({"op":"state","path":"/state/fail"}}}]}}})",
                                     1));
    ASSERT_TRUE(f.rt->launchApp("broken"));
    EXPECT_EQ(f.call("broken", R"({"id":"r","action":"tray.refresh_label"})"), R"({"id":"r","ok":true,"data":{"sent":false}})");
    EXPECT_TRUE(f.take().empty());
}

} // namespace
} // namespace tovra::runtime
