#include "Tovra/Launcher/hotkey.h"

#include "Tovra/Runtime/host_log.h"
#include "core/tovra.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace tovra::host {

namespace {

struct KeyMap {
    uint32_t code;
    uint32_t keysym;
};

// Key codes at their US-layout positions and the X keysym each stands for.
constexpr std::array<KeyMap, 62> kKeysyms = {{
    {0, 'a'},      {1, 's'},      {2, 'd'},      {3, 'f'},      {4, 'h'},      {5, 'g'},      {6, 'z'},
    {7, 'x'},      {8, 'c'},      {9, 'v'},      {11, 'b'},     {12, 'q'},     {13, 'w'},     {14, 'e'},
    {15, 'r'},     {16, 'y'},     {17, 't'},     {18, '1'},     {19, '2'},     {20, '3'},     {21, '4'},
    {22, '6'},     {23, '5'},     {24, '='},     {25, '9'},     {26, '7'},     {27, '-'},     {28, '8'},
    {29, '0'},     {30, ']'},     {31, 'o'},     {32, 'u'},     {33, '['},     {34, 'i'},     {35, 'p'},
    {36, 0xff0d},  {37, 'l'},     {38, 'j'},     {39, '\''},    {40, 'k'},     {41, ';'},     {42, '\\'},
    {43, ','},     {44, '/'},     {45, 'n'},     {46, 'm'},     {47, '.'},     {48, 0xff09},  {49, ' '},
    {50, '`'},     {51, 0xff08},  {53, 0xff1b},  {123, 0xff51}, {124, 0xff53}, {125, 0xff54}, {126, 0xff52},
    {122, 0xffbe}, {120, 0xffbf}, {99, 0xffc0},  {118, 0xffc1}, {96, 0xffc2},  {97, 0xffc3},
}};
constexpr std::array<KeyMap, 6> kMoreKeysyms = {{
    {98, 0xffc4}, {100, 0xffc5}, {101, 0xffc6}, {109, 0xffc7}, {103, 0xffc8}, {111, 0xffc9},
}};

struct Named {
    uint32_t code;
    const char *text;
};
constexpr std::array<Named, 21> kNames = {{
    // The names this desktop gives these keys in a shortcut.
    {49, "Space"}, {36, "Return"}, {48, "Tab"}, {53, "Esc"}, {51, "Backspace"}, {123, "Left"}, {124, "Right"},
    {126, "Up"},   {125, "Down"},  {122, "F1"}, {120, "F2"}, {99, "F3"},         {118, "F4"},  {96, "F5"},
    {97, "F6"},    {98, "F7"},     {100, "F8"}, {101, "F9"}, {109, "F10"},       {103, "F11"}, {111, "F12"},
}};

std::mutex handlerMutex;
std::function<void()> changedHandler;

std::optional<uint32_t> parseU32(const std::string &text) {
    int64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size() || v < 0 || v > 4294967295LL)
        return std::nullopt;
    return static_cast<uint32_t>(v);
}

} // namespace

namespace HotkeyPreference {

std::optional<HotkeyValue> read(PreferenceStore &store) {
    auto code = store.read(kKeyCodeKey);
    if (!code)
        return std::nullopt;
    auto mods = store.read(kModifiersKey);
    auto c = parseU32(*code);
    auto m = mods ? parseU32(*mods) : std::nullopt;
    if (!c || !m || *m == 0)
        return std::nullopt;
    return HotkeyValue{*c, *m};
}

void write(PreferenceStore &store, std::optional<HotkeyValue> value) {
    if (value) {
        store.write(kKeyCodeKey, value->keyCode);
        store.write(kModifiersKey, value->modifiers);
    } else {
        store.remove(kKeyCodeKey);
        store.remove(kModifiersKey);
    }
    std::function<void()> h;
    {
        std::lock_guard lock(handlerMutex);
        h = changedHandler;
    }
    if (h)
        h();
}

void setChangedHandler(std::function<void()> handler) {
    std::lock_guard lock(handlerMutex);
    changedHandler = std::move(handler);
}

std::string describe(HotkeyValue v) {
    // As this desktop writes a shortcut: the modifiers by name, each followed by "+".
    std::string out;
    if (v.modifiers & kModControl)
        out += "Ctrl+";
    if (v.modifiers & kModOption)
        out += "Alt+";
    if (v.modifiers & kModShift)
        out += "Shift+";
    if (v.modifiers & kModCommand)
        out += "Super+";
    return out + keyCodeToReadable(v.keyCode);
}

} // namespace HotkeyPreference

std::optional<uint32_t> keysymForKeyCode(uint32_t keyCode) {
    for (const KeyMap &k : kKeysyms)
        if (k.code == keyCode)
            return k.keysym;
    for (const KeyMap &k : kMoreKeysyms)
        if (k.code == keyCode)
            return k.keysym;
    return std::nullopt;
}

std::optional<uint32_t> keyCodeForKeysym(uint32_t keysym) {
    uint32_t lower = xkb_keysym_to_lower(keysym);
    for (const KeyMap &k : kKeysyms)
        if (k.keysym == lower || k.keysym == keysym)
            return k.code;
    for (const KeyMap &k : kMoreKeysyms)
        if (k.keysym == keysym)
            return k.code;
    return std::nullopt;
}

std::optional<std::string> unicodeFromKeyCode(uint32_t keyCode) {
    if (keyCode > 65535)
        return std::nullopt;
    auto sym = keysymForKeyCode(keyCode);
    if (!sym)
        return std::nullopt;
    char buf[8] = {};
    int n = xkb_keysym_to_utf8(*sym, buf, sizeof buf);
    // n counts the terminating NUL; control characters are no character to show.
    if (n <= 1 || static_cast<unsigned char>(buf[0]) < 0x20 || static_cast<unsigned char>(buf[0]) == 0x7f)
        return std::nullopt;
    return std::string(buf, size_t(n - 1));
}

std::string keyCodeToReadable(uint32_t keyCode) {
    for (const Named &n : kNames)
        if (n.code == keyCode)
            return n.text;
    if (auto sym = keysymForKeyCode(keyCode)) {
        char buf[8] = {};
        int n = xkb_keysym_to_utf8(xkb_keysym_to_upper(*sym), buf, sizeof buf);
        if (n > 1 && static_cast<unsigned char>(buf[0]) >= 0x20 && static_cast<unsigned char>(buf[0]) != 0x7f)
            return std::string(buf, size_t(n - 1));
    }
    return "key " + std::to_string(keyCode);
}

uint16_t xModifiers(uint32_t carbon) {
    uint16_t x = 0;
    if (carbon & kModCommand)
        x |= kXMod4;
    if (carbon & kModShift)
        x |= kXShift;
    if (carbon & kModOption)
        x |= kXMod1;
    if (carbon & kModControl)
        x |= kXControl;
    return x;
}

uint32_t carbonModifiers(uint16_t x) {
    uint32_t c = 0;
    if (x & kXMod4)
        c |= kModCommand;
    if (x & kXShift)
        c |= kModShift;
    if (x & kXMod1)
        c |= kModOption;
    if (x & kXControl)
        c |= kModControl;
    return c;
}

namespace {
// The lock keys must not change what a press means, so each grab is made with and without them.
constexpr std::array<uint16_t, 4> kLockVariants = {0, kXLock, kXMod2, kXLock | kXMod2};
constexpr uint16_t kMeaningful = kXShift | kXControl | kXMod1 | kXMod4;
} // namespace

GrabRegistry &GrabRegistry::shared() {
    static GrabRegistry r;
    return r;
}

void GrabRegistry::setBackend(std::shared_ptr<GrabBackend> backend) {
    std::lock_guard lock(m_);
    for (const Reg &r : regs_)
        releaseLocked(r);
    regs_.clear();
    backend_ = std::move(backend);
}

void GrabRegistry::releaseLocked(const Reg &r) {
    if (!backend_)
        return;
    for (uint8_t kc : r.keycodes)
        for (uint16_t v : kLockVariants)
            backend_->ungrab(kc, uint16_t(r.mods | v));
}

int GrabRegistry::add(Owner owner, HotkeyValue value, std::function<void()> onPress) {
    std::lock_guard lock(m_);
    if (auto it = std::find_if(regs_.begin(), regs_.end(), [&](const Reg &r) { return r.owner == owner; });
        it != regs_.end()) {
        releaseLocked(*it);
        regs_.erase(it);
    }
    if (!backend_)
        return kNoGlobalKeys;
    uint16_t mods = xModifiers(value.modifiers);
    auto sym = keysymForKeyCode(value.keyCode);
    if (!sym)
        return kNoSuchKey;
    for (const Reg &r : regs_)
        if (r.value.keyCode == value.keyCode && r.mods == mods)
            return kTaken;
    Reg reg{owner, value, mods, backend_->keycodes(*sym),
            std::make_shared<std::function<void()>>(std::move(onPress))};
    if (reg.keycodes.empty())
        return kNoSuchKey;
    for (size_t i = 0; i < reg.keycodes.size(); ++i)
        for (uint16_t v : kLockVariants)
            if (int status = backend_->grab(reg.keycodes[i], uint16_t(mods | v)); status != 0) {
                // Undo what was taken: a half-grabbed key would catch presses nobody handles.
                Reg partial = reg;
                partial.keycodes.resize(i + 1);
                releaseLocked(partial);
                return status;
            }
    regs_.push_back(std::move(reg));
    return 0;
}

void GrabRegistry::remove(Owner owner) {
    std::lock_guard lock(m_);
    auto it = std::find_if(regs_.begin(), regs_.end(), [&](const Reg &r) { return r.owner == owner; });
    if (it == regs_.end())
        return;
    releaseLocked(*it);
    regs_.erase(it);
}

bool GrabRegistry::press(uint8_t keycode, uint16_t state) {
    uint16_t mods = state & kMeaningful;
    std::shared_ptr<std::function<void()>> cb;
    {
        std::lock_guard lock(m_);
        for (const Reg &r : regs_)
            if (r.mods == mods && std::find(r.keycodes.begin(), r.keycodes.end(), keycode) != r.keycodes.end()) {
                cb = r.onPress;
                break;
            }
    }
    if (!cb)
        return false;
    if (*cb)
        (*cb)();
    return true;
}

size_t GrabRegistry::size() {
    std::lock_guard lock(m_);
    return regs_.size();
}

GlobalHotkey &GlobalHotkey::shared() {
    static GlobalHotkey h;
    return h;
}

void GlobalHotkey::setOnFire(std::function<void()> f) {
    std::lock_guard lock(m_);
    onFire_ = std::move(f);
}

bool GlobalHotkey::registerHotkey(std::optional<HotkeyValue> value) {
    GrabRegistry &reg = GrabRegistry::shared();
    reg.remove(GrabRegistry::kLauncherOwner);
    if (!value)
        return true;
    // Read when the press comes, so a later setOnFire takes effect.
    int status = reg.add(GrabRegistry::kLauncherOwner, *value, [this] {
        std::function<void()> f;
        {
            std::lock_guard lock(m_);
            f = onFire_;
        }
        if (f)
            f();
    });
    if (status != 0) {
        hostLog("[hotkey] register failed: " + std::to_string(status));
        return false;
    }
    return true;
}

int32_t pluginHotkeyRegister(void *, uint32_t number, uint32_t keycode, uint32_t modifiers) {
    int status = GrabRegistry::shared().add(number, {keycode, modifiers},
                                            [number] { tovra_hotkey_on_fired(static_cast<int32_t>(number)); });
    if (status != 0) {
        hostLog("[hotkey] plugin key " + std::to_string(number) + " register failed: " + std::to_string(status));
        return 0;
    }
    return 1;
}

void pluginHotkeyUnregister(void *, uint32_t number) { GrabRegistry::shared().remove(number); }

RecorderModel::Outcome RecorderModel::key(uint32_t keyCode, uint32_t modifiers) {
    if (!recording)
        return Outcome::ignored;
    if (keyCode == kKeyEscape) {
        recording = false;
        return Outcome::cancelled;
    }
    if (keyCode == kKeyDelete) {
        value.reset();
        recording = false;
        if (onClear)
            onClear();
        return Outcome::cleared;
    }
    uint32_t mods = modifiers & (kModCommand | kModShift | kModOption | kModControl);
    if (mods == 0)
        return Outcome::beep;
    value = HotkeyValue{keyCode, mods};
    recording = false;
    if (onCapture)
        onCapture(*value);
    return Outcome::captured;
}

std::string RecorderModel::label() const {
    if (recording)
        return "Press shortcut\u2026";
    if (!value)
        return "Click to record";
    return HotkeyPreference::describe(*value);
}

} // namespace tovra::host
