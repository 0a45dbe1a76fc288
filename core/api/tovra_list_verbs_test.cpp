#include "core/api/core_open.h"
#include "core/api/runtime_adapter.h"
#include "core/base/log.h"
#include "core/tovra.h"

#include "core/api/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tovra;
using namespace tovra::api;
using tovra::api::test_support::take;
using tovra::api::test_support::tempDir;

namespace {


struct Listing : testing::Test {
    std::string dir;
    Core *core = nullptr;
    void SetUp() override {
        char tmpl[] = "/tmp/tovra-list-test-XXXXXX";
        dir = mkdtemp(tmpl);
        OpenOptions o;
        o.makeRuntime = makeDefaultRuntime;
        core = openCore(dir.c_str(), o);
        ASSERT_NE(core, nullptr);
    }
    void TearDown() override {
        closeCore(core);
        std::filesystem::remove_all(dir);
    }
    std::string dispatch(std::string_view req) { return take(tovra_dispatch_inproc(core, req.data(), req.size())); }
    void put(std::string_view id, std::string_view package) { ASSERT_TRUE(core->provider->putTovra(id, package, 1)); }
};

constexpr std::string_view kNotes =
    R"({"manifest":{"id":"notes","version":"1.2.0","name":{"default":"Notes","zh":"笔记"},)"
    R"("description":"Jot things down","window":{"width":400,"height":300,"resizable":false},)"
    R"("settings":{"groups":[{"title":"General","fields":[{"key":"k","type":"text","label":"K"}]}]},)"
    R"("requires":[{"plugin":"clipboard","version":"^1.0"},{"plugin":"fs"}]},)"
    R"("ui":{"type":"Page"}})";

constexpr std::string_view kNative =
    R"({"manifest":{"id":"clock","version":"1.0.0","name":"Clock","renderer":"native"},"ui":{"type":"Page"}})";

} // namespace

TEST_F(Listing, AFreshDirectoryListsNothing) {
    EXPECT_EQ(dispatch(R"({"id":"l","action":"tovra.list"})"), R"({"id":"l","ok":true,"data":[]})");
    EXPECT_EQ(take(tovra_list_tovras(core)), "[]");
    EXPECT_EQ(dispatch(R"({"id":"r","action":"snapshot.raw"})"), R"({"id":"r","ok":true,"data":{"tovras":[]}})");
    EXPECT_EQ(tovra_list_tovras(nullptr), nullptr);
}

TEST_F(Listing, SummariesLeaveOutTheSystemTovraAndIncompatiblePackages) {
    put("notes", kNotes);
    put("tovra", R"({"manifest":{"id":"tovra","version":"1.0.0","name":"System"},"ui":{"type":"Page"}})");
    put("broken", R"({"manifest":{"id":"broken"},"ui":{"type":"Page"}})");
    put("clock", kNative);
    std::string list = take(tovra_list_tovras(core));
    auto lines = log::tail(0, log::kRingSlots);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().msg, "skip incompatible tovra broken: ValidationManifest (needs republish for current runtime)");
    EXPECT_EQ(lines.back().level, log::Level::Warning);
    Arena a;
    auto v = json::parse(a, list);
    ASSERT_TRUE(v) << list;
    ASSERT_EQ(v->size(), 2u) << list;
    std::string notes = json::toString((*v)[0]);
    std::string clock = json::toString((*v)[1]);
    if (notes.find("\"id\":\"notes\"") == std::string::npos)
        std::swap(notes, clock);
    EXPECT_EQ(notes, R"({"id":"notes","name":"Notes","name_i18n":{"default":"Notes","zh":"笔记"},"version":"1.2.0",)"
                     R"("description":"Jot things down","window_width":400,"window_height":300,)"
                     R"("window_resizable":false,"has_settings":true,"ui":{"type":"Page"},"renderer":"auto",)"
                     R"("requires":[{"plugin":"clipboard","version":"^1.0"},{"plugin":"fs"}]})");
    EXPECT_EQ(clock, R"({"id":"clock","name":"Clock","version":"1.0.0","has_settings":false,"ui":{"type":"Page"},)"
                     R"("renderer":"native"})");
    // The MCP tools find a tovra by these exact characters.
    EXPECT_NE(list.find(R"("id":"notes")"), std::string::npos);

    std::string listed = dispatch(R"({"id":"l","action":"tovra.list"})");
    EXPECT_EQ(listed, R"({"id":"l","ok":true,"data":)" + list + "}");
    std::string raw = dispatch(R"({"id":"r","action":"snapshot.raw"})");
    auto rv = json::parse(a, raw);
    ASSERT_TRUE(rv) << raw;
    const json::Value *tovras = rv->findObject("data")->find("tovras");
    ASSERT_EQ(tovras->size(), 2u);
    EXPECT_TRUE((*tovras)[0].findObject("package")->findObject("manifest"));
}

TEST_F(Listing, ResolveRenderer) {
    put("notes", kNotes);
    put("clock", kNative);
    struct Case {
        std::string req, reply;
    } cases[] = {
        {R"({"id":"a","action":"tovra.resolve_renderer","params":{}})",
         R"({"id":"a","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing app_id"}})"},
        {R"({"id":"a\"b","action":"tovra.resolve_renderer","params":{"app_id":5}})",
         R"({"id":"a\"b","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing app_id"}})"},
        {R"({"id":"r","action":"tovra.resolve_renderer","params":{"app_id":"nope"}})",
         R"({"id":"r","ok":false,"error":{"code":"NOT_FOUND_TOVRA","message":"resolve_renderer: app not installed or no renderer"}})"},
        {R"({"id":"r","action":"tovra.resolve_renderer","params":{"app_id":"notes","platform":"linux"}})",
         R"({"id":"r","ok":true,"data":{"renderer":"web"}})"},
        {R"({"id":"r","action":"tovra.resolve_renderer","params":{"app_id":"clock"}})",
         R"({"id":"r","ok":true,"data":{"renderer":"native"}})"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dispatch(c.req), c.reply) << c.req;
}
