#include "core/plugins/builtin/hotkey.h"

#include "core/plugins/builtin/fake_platform.h"
#include "core/plugins/builtin/test_caller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace tovra;
using namespace tovra::plugins;
using namespace tovra::plugins::testing;

namespace {


// One core's hotkey plugin whose presses are collected.
struct Core {
    hotkey::State state;
    std::vector<std::string> queued; // "name|payload|source"
    Core() {
        state.attach([this](std::string_view n, std::string_view p, std::string_view s) {
            queued.push_back(std::string(n) + "|" + std::string(p) + "|" + std::string(s));
        });
    }
    std::string run(Caller &c, std::string_view action, std::string_view params = "null") {
        return c.run(hotkey::dispatch, &state, action, params);
    }
    std::string reg(Caller &c, std::string_view id, std::string_view key = "k",
                    std::string_view mods = R"(["cmd"])") {
        std::string params = R"({"id":)";
        json::appendQuoted(params, id);
        params += R"(,"key":)";
        json::appendQuoted(params, key);
        return run(c, "register", params + R"(,"modifiers":)" + std::string(mods) + "}");
    }
};

} // namespace

TEST(Hotkey, KeysAndModifiersReachThePlatformAsTheTableGivesThem) {
    FakePlatform fake;
    Core core;
    Caller c;
    EXPECT_EQ(core.reg(c, "toggle", "Space", R"(["cmd","Shift"])"), kOkTrue);
    auto grab = fake.lastGrab();
    ASSERT_TRUE(grab);
    EXPECT_EQ(grab->second.keycode, 49u);
    EXPECT_EQ(grab->second.modifiers, 256u); // "Shift" is no modifier name
    EXPECT_EQ(core.run(c, "list"),
              R"({"ok":true,"data":{"hotkeys":[{"id":"toggle","key":"Space","modifiers":["cmd","Shift"]}]}})");

    struct Case {
        std::string_view key;
        std::string_view mods;
        uint32_t code, flags;
    } accepted[] = {
        {"ESC", R"(["ctrl"])", 53, 4096},
        {"Enter", R"(["alt",7,null,"option"])", 36, 2048},
        {"f8", R"(["meta","shift","control","command"])", 100, 256 | 512 | 4096},
        {"0", R"(["ctrl"])", 29, 4096},
    };
    for (const Case &k : accepted) {
        EXPECT_EQ(core.reg(c, "k", k.key, k.mods), kOkTrue) << k.key;
        grab = fake.lastGrab();
        ASSERT_TRUE(grab);
        EXPECT_EQ(grab->second.keycode, k.code) << k.key;
        EXPECT_EQ(grab->second.modifiers, k.flags) << k.key;
    }
}

TEST(Hotkey, RefusedParamsKeepNothing) {
    FakePlatform fake;
    Core core;
    Caller c;
    struct Case {
        std::string_view params;
        std::string_view message;
    } cases[] = {
        {"{nope", "bad json"},
        {"[1]", "expected object"},
        {R"({"key":"a","modifiers":["cmd"]})", "missing id"},
        {R"({"id":1,"key":"a","modifiers":["cmd"]})", "missing id"},
        {R"({"id":"x","modifiers":["cmd"]})", "missing key"},
        {R"({"id":"x","key":"F9","modifiers":["cmd"]})", "unknown key"},
        {R"({"id":"x","key":"a1","modifiers":["cmd"]})", "unknown key"},
        {R"({"id":"x","key":"","modifiers":["cmd"]})", "unknown key"},
        {R"({"id":"x","key":"aaaaaaaaaaaaaaaaa","modifiers":["cmd"]})", "unknown key"},
        {R"({"id":"x","key":"a","modifiers":["Cmd"]})", "need >=1 modifier"},
        {R"({"id":"x","key":"a","modifiers":[1,null]})", "need >=1 modifier"},
        {R"({"id":"x","key":"a","modifiers":[]})", "need >=1 modifier"},
        {R"({"id":"x","key":"a","modifiers":"cmd"})", "need >=1 modifier"},
        {R"({"id":"x","key":"a"})", "need >=1 modifier"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(core.run(c, "register", k.params), invalid(k.message)) << k.params;
    EXPECT_EQ(core.run(c, "unregister", "{}"), invalid("missing id"));
    EXPECT_EQ(core.run(c, "list"), R"({"ok":true,"data":{"hotkeys":[]}})");
    EXPECT_TRUE(fake.grabs.empty());
    EXPECT_EQ(core.run(c, "grab\"all"),
              R"({"ok":false,"error":{"code":"UNKNOWN_ACTION","message":"hotkey.grab\"all"}})");

    // The platform's refusal is the tovra's error, and nothing stays of it.
    fake.refuseHotkeys = true;
    EXPECT_EQ(core.reg(c, "x"), R"({"ok":false,"error":{"code":"OS","message":"hotkey unavailable"}})");
    EXPECT_EQ(core.run(c, "list"), R"({"ok":true,"data":{"hotkeys":[]}})");
}

TEST(Hotkey, EachTovraOwnsItsIds) {
    FakePlatform fake;
    Core core;
    Caller a("alpha"), b("beta");
    EXPECT_EQ(core.reg(a, "same", "a"), kOkTrue);
    uint32_t first = fake.lastGrab()->first;
    EXPECT_EQ(core.reg(b, "same", "b"), kOkTrue);
    uint32_t other = fake.lastGrab()->first;
    // The same id again: a new number, the old hotkey released.
    EXPECT_EQ(core.reg(a, "same", "a"), kOkTrue);
    uint32_t again = fake.lastGrab()->first;
    EXPECT_GT(again, other);
    EXPECT_FALSE(fake.grab(first));
    EXPECT_TRUE(fake.grab(other));
    EXPECT_EQ(fake.released, std::vector<uint32_t>{first});

    EXPECT_EQ(core.run(a, "list"), R"({"ok":true,"data":{"hotkeys":[{"id":"same","key":"a","modifiers":["cmd"]}]}})");
    EXPECT_EQ(core.run(b, "list"), R"({"ok":true,"data":{"hotkeys":[{"id":"same","key":"b","modifiers":["cmd"]}]}})");
    // Another tovra's id is out of reach; an unknown one is no error.
    EXPECT_EQ(core.run(b, "unregister", R"({"id":"same"})"), kOkTrue);
    EXPECT_TRUE(fake.grab(again));
    EXPECT_EQ(core.run(b, "unregister", R"({"id":"never"})"), kOkTrue);
    EXPECT_EQ(core.run(b, "list"), R"({"ok":true,"data":{"hotkeys":[]}})");
}

TEST(Hotkey, APressReachesTheCoreAndTovraThatRegisteredIt) {
    FakePlatform fake;
    Core one, two;
    Caller a("alpha"), b("beta");
    EXPECT_EQ(one.reg(a, "say \"hi\"\\"), kOkTrue);
    uint32_t na = fake.lastGrab()->first;
    EXPECT_EQ(two.reg(b, "t"), kOkTrue); // the other core acted last
    uint32_t nb = fake.lastGrab()->first;
    EXPECT_NE(na, nb); // one counter for the process

    hotkey::fired(na);
    hotkey::fired(nb);
    EXPECT_EQ(one.queued, std::vector<std::string>{R"(hotkey.fired|{"id":"say \"hi\"\\"}|alpha)"});
    EXPECT_EQ(two.queued, std::vector<std::string>{R"(hotkey.fired|{"id":"t"}|beta)"});

    // Numbers nobody holds, or no longer holds, raise nothing.
    EXPECT_EQ(one.run(a, "unregister", R"({"id":"say \"hi\"\\"})"), kOkTrue);
    for (int64_t n : {int64_t(na), int64_t(0), int64_t(-1), int64_t(nb) + 1000})
        hotkey::fired(n);
    EXPECT_EQ(one.queued.size(), 1u);

    // Detaching (the core's close) releases its hotkeys; its presses go nowhere.
    two.state.detach();
    EXPECT_FALSE(fake.grab(nb));
    hotkey::fired(nb);
    EXPECT_EQ(two.queued.size(), 1u);
}

TEST(Hotkey, WithoutAPlatformEveryRegistrationIsRefused) {
    Core core;
    Caller c;
    EXPECT_EQ(core.reg(c, "x"), R"({"ok":false,"error":{"code":"OS","message":"hotkey unavailable"}})");
    EXPECT_EQ(hotkey::keyCode("RETURN"), 36u);
    EXPECT_EQ(hotkey::keyCode("f9"), std::nullopt);
}

TEST(Hotkey, PressesFromOtherThreadsRaceRegistrationsAndTheClose) {
    FakePlatform fake;
    auto core = std::make_unique<Core>();
    Caller c;
    ASSERT_EQ(core->reg(c, "first"), kOkTrue);
    uint32_t base = fake.lastGrab()->first;
    std::atomic<bool> done{false};
    std::vector<std::thread> pressers;
    for (int t = 0; t < 4; ++t)
        pressers.emplace_back([&, t] {
            for (uint32_t i = 0; !done.load(); ++i)
                hotkey::fired(int64_t(base + (i * 7 + uint32_t(t)) % 400));
        });
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(core->reg(c, "k" + std::to_string(i % 5)), kOkTrue);
        if (i % 3 == 0)
            EXPECT_EQ(core->run(c, "unregister", R"({"id":"k)" + std::to_string(i % 5) + "\"}"), kOkTrue);
    }
    core->state.detach();
    size_t seen = core->queued.size();
    for (int i = 0; i < 1000; ++i)
        hotkey::fired(int64_t(base + uint32_t(i)));
    done = true;
    for (auto &t : pressers)
        t.join();
    EXPECT_EQ(core->queued.size(), seen); // nothing after the close
    EXPECT_TRUE(fake.grabs.empty());
    for (const std::string &q : core->queued)
        EXPECT_TRUE(q.starts_with(R"(hotkey.fired|{"id":")") && q.ends_with("|app")) << q;
}
