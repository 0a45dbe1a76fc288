// WebAssembly plugins on the interpreter: what loads and what is refused, the host
// functions, the plugin call with its bounds checks, and the two bounds on run time.
#include "core/plugins/wasm_plugin.h"

#include "core/plugins/wasm_engine.h"

#include "core/plugins/plugin_loader.h"
#include "core/plugins/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace tovra;
using namespace tovra::plugins;
using namespace tovra::plugins::testing;

namespace {

struct Loaded {
    Result<std::unique_ptr<wasm::Instance>> instance;
    std::string log;
};

Loaded load(std::string_view bytes, const std::vector<std::string> &allowed = {}, wasm::Limits limits = {}) {
    Result<std::unique_ptr<wasm::Instance>> r = fail(Error::Internal);
    std::string log = stderrOf([&] { r = wasm::init(bytes, allowed, limits); });
    return {std::move(r), log};
}

Result<std::string> call(wasm::Instance &i, std::string_view action, std::string_view params = "null") {
    return wasm::dispatch(&i, action, params, PluginHost{});
}

std::string okData(std::string_view json) { return "{\"ok\":true,\"data\":" + std::string(json) + "}"; }

// A module of one function nesting `depth` blocks, written out byte by byte.
std::string nestedBlocks(uint32_t depth) {
    auto leb = [](std::string &out, uint32_t v) {
        do {
            uint8_t b = v & 0x7f;
            v >>= 7;
            out += char(v ? b | 0x80 : b);
        } while (v);
    };
    auto section = [&](std::string &out, char id, const std::string &body) {
        out += id;
        leb(out, uint32_t(body.size()));
        out += body;
    };
    std::string body(1, '\0'); // no locals
    for (uint32_t i = 0; i < depth; ++i)
        body += "\x02\x40";
    body.append(depth + 1, '\x0b');
    std::string code("\x01", 1);
    leb(code, uint32_t(body.size()));
    code += body;
    std::string m("\0asm\x01\0\0\0", 8);
    section(m, 1, std::string("\x01\x60\x00\x00", 4));
    section(m, 3, std::string("\x01\x00", 2));
    section(m, 10, code);
    return m;
}

struct WasmPlugin : ::testing::Test {
    std::unique_ptr<wasm::Instance> open(wasm::Limits limits = {}) {
        auto r = load(wasmFixture("plugin"), kTestPluginImports, limits);
        EXPECT_TRUE(r.instance) << r.log;
        return r.instance ? std::move(*r.instance) : nullptr;
    }
};

} // namespace

TEST(WasmLoad, ImportsExportsAndMemoryDecideWhatLoads) {
    struct Case {
        std::string name;
        std::vector<std::string> allowed;
        std::optional<Error> error; // none: loads
        std::string warning;
    } cases[] = {
        {"plugin", kTestPluginImports, {}, ""},
        // Every import must be listed, even a host function.
        {"plugin", {kTestPluginImports.begin(), kTestPluginImports.end() - 1}, Error::Instantiate, ""},
        {"plugin", {}, Error::Instantiate, ""},
        // Listed but not a host function.
        {"path_open", {"wasi_snapshot_preview1.path_open"}, Error::Instantiate, ""},
        {"wrong_signature", {"wasi_snapshot_preview1.fd_write"}, Error::Instantiate, "wasm instantiate failed: "},
        {"prefixed", {}, {}, ""},
        {"no_free", {}, Error::AbiMissingExport, ""},
        {"i32_dispatch", {}, Error::AbiMissingExport, ""},
        {"no_memory", {}, Error::MemoryNotFound, ""},
        {"big_memory", {}, Error::Instantiate, "wasm instantiate failed: initial memory of 1025 pages exceeds 1024"},
        {"big_table", {}, Error::Instantiate, "wasm instantiate failed: initial table of 4000000 elements exceeds"},
    };
    for (const Case &c : cases) {
        auto r = load(wasmFixture(c.name), c.allowed);
        SCOPED_TRACE(c.name + " with " + std::to_string(c.allowed.size()) + " allowed");
        EXPECT_EQ(errorOf(r.instance), c.error) << r.log;
        if (c.warning.empty())
            EXPECT_EQ(r.log, "");
        else
            EXPECT_NE(r.log.find(c.warning), std::string::npos) << r.log;
    }
}

TEST(WasmLoad, BytesThatAreNoModuleAreAParseErrorWithTheReadersWords) {
    for (std::string_view bytes : {std::string_view("hello"), std::string_view(), kWasmMagic}) {
        auto r = load(bytes);
        EXPECT_EQ(errorOf(r.instance), Error::Parse);
        EXPECT_NE(r.log.find("wasm load failed: "), std::string::npos) << r.log;
    }
    // A module referring to a global it does not have stays invalid after the counter is
    // appended: it is checked before.
    std::string m("\0asm\x01\0\0\0", 8);
    m += std::string("\x01\x04\x01\x60\x00\x00", 6);  // type () -> ()
    m += std::string("\x03\x02\x01\x00", 4);          // one function
    m += std::string("\x0a\x08\x01\x06\x00\x23\x00\x1a\x0b", 9); // global.get 0; drop
    m.pop_back();
    m += '\x0b';
    EXPECT_EQ(errorOf(load(m).instance), Error::Parse);

    // The start section is taken out before the interpreter validates the rest: a start
    // function that takes a value, or does not exist, is still refused.
    for (std::string_view start : {std::string_view("\x08\x01\x00", 3), std::string_view("\x08\x01\x05", 3)}) {
        std::string s("\0asm\x01\0\0\0", 8);
        s += std::string("\x01\x05\x01\x60\x01\x7f\x00", 7); // type (i32) -> ()
        s += std::string("\x03\x02\x01\x00", 4);
        s += start;
        s += std::string("\x0a\x04\x01\x02\x00\x0b", 6);
        auto r = load(s);
        EXPECT_EQ(errorOf(r.instance), Error::Parse) << r.log;
        EXPECT_NE(r.log.find("wasm load failed: "), std::string::npos) << r.log;
    }
}

TEST(WasmLoad, NestingIsBoundedBeforeAnythingWalksIt) {
    auto deepest = load(nestedBlocks(wasm_engine::kMaxNesting));
    EXPECT_EQ(errorOf(deepest.instance), Error::MemoryNotFound) << deepest.log; // read, metered, written
    auto deeper = load(nestedBlocks(wasm_engine::kMaxNesting + 1));
    EXPECT_EQ(errorOf(deeper.instance), Error::Parse);
    EXPECT_NE(deeper.log.find("wasm load failed: blocks nested deeper than 4096"), std::string::npos) << deeper.log;
}

TEST(WasmLoad, TheStartFunctionRunsOnceUnderTheBounds) {
    auto prefixed = load(wasmFixture("prefixed"));
    ASSERT_TRUE(prefixed.instance) << prefixed.log;
    // The start function wrote the digits; the trapping plain-named exports are never called.
    EXPECT_EQ(call(**prefixed.instance, "any"), okData("42"));

    auto spins = load(wasmFixture("start_spins"), {}, {.fuel = 100000, .wall = std::chrono::seconds(60)});
    EXPECT_EQ(errorOf(spins.instance), Error::Instantiate);
    EXPECT_NE(spins.log.find("wasm instantiate failed: start function: OutOfFuel"), std::string::npos) << spins.log;
    auto timed = load(wasmFixture("start_spins"), {}, {.fuel = INT64_MAX / 2, .wall = std::chrono::milliseconds(100)});
    EXPECT_EQ(errorOf(timed.instance), Error::Instantiate);
}

TEST_F(WasmPlugin, CallsCopyTheTextsInAndTheReplyOutAndFreeEveryRegion) {
    auto p = open();
    ASSERT_TRUE(p);
    EXPECT_EQ(call(*p, "echo", R"({"a":[1,2]})"), okData(R"({"a":[1,2]})"));
    EXPECT_EQ(call(*p, "echo", ""), okData(""));
    std::string big(20000, 'x');
    EXPECT_EQ(call(*p, "echo", big), okData(big));
    // Three allocations (the reply's too) and three frees per call; this call's own two
    // regions are not freed yet when it answers.
    EXPECT_EQ(call(*p, "stats"), okData("[11,9]"));
    // A reply from memory the call grew.
    EXPECT_EQ(call(*p, "moved"), okData("[7,7]"));
}

TEST_F(WasmPlugin, FailedCallsAnswerTheirErrorAndLeaveTheInstanceUsable) {
    auto p = open();
    ASSERT_TRUE(p);
    struct Case {
        std::string_view action;
        Error error;
        std::string_view log;
    } cases[] = {
        {"trap", Error::Trap, "wasm trap: unreachable executed"},
        {"deep", Error::Trap, "wasm trap: call stack exhausted"},
        {"xit", Error::Trap, "wasm trap: wasi proc_exit called"},
        // 0xffffffff + 2 wraps to 1 in 32 bits.
        {"far", Error::BadResult, ""},
        {"zero", Error::BadResult, ""},
    };
    for (const Case &c : cases) {
        Result<std::string> r;
        std::string log = stderrOf([&] { r = call(*p, c.action); });
        EXPECT_EQ(errorOf(r), c.error) << c.action;
        if (c.log.empty())
            EXPECT_EQ(log, "") << c.action;
        else
            EXPECT_NE(log.find(c.log), std::string::npos) << c.action << ": " << log;
        EXPECT_EQ(call(*p, "echo", "1"), okData("1")) << "after " << c.action;
    }
    // Every region handed out was given back, the failed calls' two each and the empty
    // reply's too: 5 × 2 + 5 × 3 allocated (and this call's two), 4 × 2 + 3 + 5 × 3 freed.
    EXPECT_EQ(call(*p, "stats"), okData("[27,26]"));
}

TEST_F(WasmPlugin, HostFunctionsCheckEveryPointer) {
    auto p = open();
    ASSERT_TRUE(p);
    struct Case {
        std::string_view action, reply;
    } cases[] = {
        {"write", "[0,11]"},  // output discarded, every byte reported written
        {"bad iovec", "[8,77]"},
        {"c2", "[28,0]"},
        {"rp", "[28,0]"},
        {"r0", "[0,0]"},
        {"rn", "[0,0]"},
        {"grow", "[-1,1]"}, // past 1,024 pages
    };
    for (const Case &c : cases)
        EXPECT_EQ(call(*p, c.action), okData(c.reply)) << c.action;
    for (std::string_view clock : {"c0", "c1"}) {
        auto r = call(*p, clock);
        ASSERT_TRUE(r) << clock;
        EXPECT_TRUE(r->starts_with(R"({"ok":true,"data":[0,)")) << *r;
        EXPECT_NE(*r, okData("[0,0]")) << clock;
    }
}

TEST_F(WasmPlugin, TheInstructionBudgetCountsEachCallOnItsOwn) {
    // A thousand turns of an eight-instruction loop with its check cost some 16,000.
    auto enough = open({.fuel = 40000, .wall = std::chrono::seconds(60)});
    ASSERT_TRUE(enough);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(call(*enough, "n"), okData("[1000,0]"));
    auto scarce = open({.fuel = 8000, .wall = std::chrono::seconds(60)});
    ASSERT_TRUE(scarce);
    Result<std::string> r;
    EXPECT_EQ(stderrOf([&] { r = call(*scarce, "n"); }), "");
    EXPECT_EQ(errorOf(r), Error::OutOfFuel);
    EXPECT_EQ(errorOf(call(*scarce, "loop")), Error::OutOfFuel);
    EXPECT_EQ(call(*scarce, "echo", "2"), okData("2"));
}

TEST_F(WasmPlugin, ARunawayCallEndsAtTheWallClockBoundAndTheNextAnswers) {
    // The real bounds: the interpreter would take far longer than five seconds to spend the
    // budget.
    auto p = open();
    ASSERT_TRUE(p);
    auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(errorOf(call(*p, "loop")), Error::OutOfFuel);
    auto took = std::chrono::steady_clock::now() - began;
    EXPECT_GE(took, std::chrono::milliseconds(4900));
    EXPECT_EQ(call(*p, "echo", "3"), okData("3"));
    // Its two regions were still freed: free neither loops nor calls, so it needs no budget.
    EXPECT_EQ(call(*p, "stats"), okData("[7,5]"));
}

TEST_F(WasmPlugin, InstancesRunSideBySideOnTheirOwnBounds) {
    auto slow = open({.fuel = INT64_MAX / 2, .wall = std::chrono::milliseconds(300)});
    auto fast = open();
    ASSERT_TRUE(slow && fast);
    std::thread runaway([&] { EXPECT_EQ(errorOf(call(*slow, "loop")), Error::OutOfFuel); });
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(call(*fast, "echo", "4"), okData("4"));
    runaway.join();
}

TEST(WasmImports, TheManifestListsTheAllowedImports) {
    struct Case {
        std::string_view manifest;
        std::vector<std::string> imports;
    } cases[] = {
        {R"({"manifest":{"backend":{"wasi_imports":["env.a",1,"w.b"]}}})", {"env.a", "w.b"}},
        {R"({"backend":{"wasi_imports":["x.y"]}})", {"x.y"}},
        {R"({"manifest":[],"backend":{"wasi_imports":["x.y"]}})", {}},
        {R"({"manifest":{"backend":{"wasi_imports":"x.y"}}})", {}},
        {R"({"manifest":{"backend":[]}})", {}},
        {"not json", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseWasiImports(c.manifest), c.imports) << c.manifest;
}

// The fuel each shape of code is charged, and its answer. A budget of exactly the charge
// suffices; one less traps at the last check.
TEST(WasmMetering, EveryShapeOfCodeIsChargedTheSameFuel) {
    std::string bytes = wasmFixture("metering");
    auto loaded = wasm_engine::load(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), {});
    ASSERT_NE(loaded.module, nullptr) << loaded.warning;
    std::unique_ptr<wasm_engine::Module, void (*)(wasm_engine::Module *)> m(loaded.module, wasm_engine::destroy);
    struct Case {
        uint32_t kind, n;
        uint64_t value;
        int64_t fuel;
    } cases[] = {
        {0, 5, 12, 85}, {1, 0, 0, 85}, {1, 9, 18, 85}, {2, 0, uint32_t(-1), 99},
        {2, 40, 40, 739}, {3, 0, 0, 134}, {3, 10, 125, 534}, {4, 1, 0, 232},
        {4, 6, 180, 1542}, {5, 1, 10, 274}, {5, 30, 110, 28984}, {6, 1, 1, 293},
        {6, 10, 3628800, 4154}, {7, 4, 19, 1073}, {8, 0, 0, 310}, {8, 100, 150, 303911},
        {9, 3, uint32_t(-2), 883},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " on " + std::to_string(c.n));
        const uint32_t args[] = {c.kind, c.n, 0, 0};
        wasm_engine::setFuel(*m, int64_t(1) << 40);
        auto r = wasm_engine::call(*m, wasm_engine::Entry::Dispatch, args);
        ASSERT_TRUE(r.ok) << r.trap;
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ((int64_t(1) << 40) - wasm_engine::fuel(*m), c.fuel);

        wasm_engine::setFuel(*m, c.fuel);
        r = wasm_engine::call(*m, wasm_engine::Entry::Dispatch, args);
        EXPECT_TRUE(r.ok) << r.trap;
        EXPECT_EQ(wasm_engine::fuel(*m), 0);
        wasm_engine::setFuel(*m, c.fuel - 1);
        r = wasm_engine::call(*m, wasm_engine::Entry::Dispatch, args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.trap, "unreachable executed");
    }
}
