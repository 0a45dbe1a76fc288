#include "Tovra/Launcher/hotkey.h"

#include "Tovra/Launcher/prefs_test_support.h"
#include "Tovra/Runtime/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace tovra::host {
namespace {

using testing::LogCapture;
using testing::MemoryPrefs;

TEST(HotkeyDescribe, NamesModifiersInOrderThenTheKey) {
    struct Case {
        uint32_t code, mods;
        const char *text;
    } cases[] = {
        {49, kModCommand | kModOption, "Alt+Super+Space"},
        {122, kModControl, "Ctrl+F1"},
        {111, kModControl | kModOption | kModShift | kModCommand, "Ctrl+Alt+Shift+Super+F12"},
        {0, kModCommand | kModShift, "Shift+Super+A"},
        {40, kModControl | kModOption, "Ctrl+Alt+K"},
        {24, kModOption, "Alt+="},
        {36, kModCommand, "Super+Return"},
        {53, kModControl, "Ctrl+Esc"},
        {51, kModShift, "Shift+Backspace"},
        {123, kModControl, "Ctrl+Left"},
        {200, kModControl, "Ctrl+key 200"}, // no key on the keyboard
        {70000, kModShift, "Shift+key 70000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HotkeyPreference::describe({c.code, c.mods}), c.text) << c.code;
    EXPECT_EQ(unicodeFromKeyCode(0), "a");
    EXPECT_FALSE(unicodeFromKeyCode(51)) << "BackSpace produces no character to show";
    EXPECT_EQ(keyCodeForKeysym('A'), 0u);
    EXPECT_EQ(keyCodeForKeysym(0xffbe), 122u);
}

TEST(HotkeyPreferenceStore, ReadsOnlyWhatIsAShortcut) {
    MemoryPrefs p;
    EXPECT_FALSE(HotkeyPreference::read(p));
    int changed = 0;
    HotkeyPreference::setChangedHandler([&] { ++changed; });
    HotkeyPreference::write(p, HotkeyValue{49, 0x100 | 0x800});
    EXPECT_EQ(p.values["launcherHotkey.keyCode"], "49");
    EXPECT_EQ(p.values["launcherHotkey.modifiers"], "2304");
    EXPECT_EQ(HotkeyPreference::read(p), (HotkeyValue{49, 0x900}));
    HotkeyPreference::write(p, std::nullopt);
    EXPECT_TRUE(p.values.empty());
    EXPECT_EQ(changed, 2);
    HotkeyPreference::setChangedHandler(nullptr);
    for (auto [code, mods] : {std::pair{"49", "0"}, {"-1", "256"}, {"4294967296", "256"}, {"49", "x"},
                              {"49", "4294967296"}}) {
        p.values = {{"launcherHotkey.keyCode", code}, {"launcherHotkey.modifiers", mods}};
        EXPECT_FALSE(HotkeyPreference::read(p)) << code << " " << mods;
    }
    p.values = {{"launcherHotkey.keyCode", "4294967295"}, {"launcherHotkey.modifiers", "512"}};
    EXPECT_EQ(HotkeyPreference::read(p), (HotkeyValue{4294967295u, 512}));
}

// X keycodes are keysym % 200 + 8 here; "grabbed" holds what is held.
class FakeGrabs : public GrabBackend {
public:
    std::vector<uint8_t> keycodes(uint32_t keysym) override { return {uint8_t(keysym % 200 + 8)}; }
    int grab(uint8_t kc, uint16_t mods) override {
        if (refuse.count(kc))
            return 10; // BadAccess: another program holds it
        grabbed.insert({kc, mods});
        return 0;
    }
    void ungrab(uint8_t kc, uint16_t mods) override { grabbed.erase({kc, mods}); }
    std::set<std::pair<uint8_t, uint16_t>> grabbed;
    std::set<uint8_t> refuse;
};

class Grabs : public ::testing::Test {
protected:
    void SetUp() override { GrabRegistry::shared().setBackend(backend_); }
    void TearDown() override { GrabRegistry::shared().setBackend(nullptr); }
    static uint8_t kc(uint32_t keyCode) { return uint8_t(*keysymForKeyCode(keyCode) % 200 + 8); }
    std::shared_ptr<FakeGrabs> backend_ = std::make_shared<FakeGrabs>();
    LogCapture log_;
};

TEST_F(Grabs, APressReachesOnlyTheRegistrationOfExactlyThatKey) {
    GrabRegistry &r = GrabRegistry::shared();
    std::vector<std::string> got;
    GlobalHotkey::shared().setOnFire([&] { got.push_back("launcher"); });
    ASSERT_TRUE(GlobalHotkey::shared().registerHotkey(HotkeyValue{49, kModCommand | kModOption}));
    EXPECT_EQ(backend_->grabbed.size(), 4u) << "with and without NumLock and CapsLock";
    ASSERT_EQ(r.add(7, {49, kModCommand | kModOption | kModShift}, [&] { got.push_back("plugin 7"); }), 0);
    EXPECT_EQ(r.add(8, {49, kModCommand | kModOption}, [&] { got.push_back("plugin 8"); }), GrabRegistry::kTaken);

    uint8_t space = kc(49);
    EXPECT_TRUE(r.press(space, kXMod4 | kXMod1));
    EXPECT_TRUE(r.press(space, kXMod4 | kXMod1 | kXMod2 | kXLock));
    EXPECT_TRUE(r.press(space, kXMod4 | kXMod1 | kXShift));
    EXPECT_FALSE(r.press(space, kXMod4));
    EXPECT_FALSE(r.press(kc(0), kXMod4 | kXMod1));
    EXPECT_EQ(got, (std::vector<std::string>{"launcher", "launcher", "plugin 7"}));

    // A second launcher shortcut replaces the first; none removes it.
    ASSERT_TRUE(GlobalHotkey::shared().registerHotkey(HotkeyValue{122, kModControl}));
    EXPECT_EQ(r.size(), 2u);
    EXPECT_FALSE(r.press(space, kXMod4 | kXMod1));
    EXPECT_TRUE(r.press(kc(122), kXControl));
    GlobalHotkey::shared().registerHotkey(std::nullopt);
    r.remove(7);
    EXPECT_TRUE(backend_->grabbed.empty());
    GlobalHotkey::shared().setOnFire(nullptr);
}

TEST_F(Grabs, RefusalsAreReportedAndLeaveNothingGrabbed) {
    backend_->refuse.insert(kc(3));
    EXPECT_FALSE(GlobalHotkey::shared().registerHotkey(HotkeyValue{3, kModControl}));
    EXPECT_TRUE(log_.has("[hotkey] register failed: 10"));
    EXPECT_TRUE(backend_->grabbed.empty());
    EXPECT_EQ(GrabRegistry::shared().add(1, {200, kModControl}, {}), GrabRegistry::kNoSuchKey);
    // The hotkey plugin's shim: 1 registered, 0 refused.
    EXPECT_EQ(pluginHotkeyRegister(nullptr, 5, 0, kModCommand), 1);
    EXPECT_EQ(pluginHotkeyRegister(nullptr, 6, 0, kModCommand), 0);
    pluginHotkeyUnregister(nullptr, 5);
    EXPECT_TRUE(backend_->grabbed.empty());
    // No platform (Wayland, offscreen): nothing can be grabbed.
    GrabRegistry::shared().setBackend(nullptr);
    EXPECT_FALSE(GlobalHotkey::shared().registerHotkey(HotkeyValue{49, kModCommand}));
    EXPECT_TRUE(log_.has("[hotkey] register failed: -1"));
}

TEST(HotkeyRecorder, RecordsOnlyKeysWithAModifier) {
    RecorderModel r;
    int captured = 0, cleared = 0;
    r.onCapture = [&](HotkeyValue) { ++captured; };
    r.onClear = [&] { ++cleared; };
    EXPECT_EQ(r.label(), "Click to record");
    EXPECT_EQ(r.key(0, kModShift), RecorderModel::Outcome::ignored) << "keys count only while recording";
    r.focusIn();
    EXPECT_EQ(r.label(), "Press shortcut\u2026");
    EXPECT_EQ(r.key(0, 0), RecorderModel::Outcome::beep);
    EXPECT_TRUE(r.recording);
    EXPECT_EQ(r.key(0, kModShift), RecorderModel::Outcome::captured);
    EXPECT_EQ(r.value, (HotkeyValue{0, 0x200}));
    EXPECT_FALSE(r.recording);
    EXPECT_EQ(r.label(), "Shift+A");
    r.focusIn();
    EXPECT_EQ(r.key(kKeyEscape, 0), RecorderModel::Outcome::cancelled);
    EXPECT_EQ(r.value, (HotkeyValue{0, 0x200})) << "Escape keeps the old value";
    r.focusIn();
    EXPECT_EQ(r.key(kKeyDelete, 0), RecorderModel::Outcome::cleared);
    EXPECT_FALSE(r.value);
    EXPECT_EQ(r.key(kKeyDelete, 0), RecorderModel::Outcome::ignored);
    EXPECT_EQ(captured, 1);
    EXPECT_EQ(cleared, 1);
}

} // namespace
} // namespace tovra::host
