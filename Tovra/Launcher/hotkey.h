// The launcher's global shortcut: its stored value, its readable description, the recorder's
// rules, and the one grab registry through which both the launcher and the hotkey plugin hold
// system-wide keys. Toolkit-free; the X11 half (xcb key grabs) plugs in as a GrabBackend.
//
// Shortcuts keep the stored key codes and modifier masks the rest of the system uses (the
// hotkey plugin's key table: "a" is 0, Space 49, F1 122; command 0x100, shift 0x200, option
// 0x800, control 0x1000); on X11 they become keysyms and Super, Shift, Alt and Control.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tovra::host {

inline constexpr uint32_t kModCommand = 0x100;
inline constexpr uint32_t kModShift = 0x200;
inline constexpr uint32_t kModOption = 0x800;
inline constexpr uint32_t kModControl = 0x1000;

inline constexpr uint32_t kKeyEscape = 53;
inline constexpr uint32_t kKeyDelete = 51;

struct HotkeyValue {
    uint32_t keyCode = 0;
    uint32_t modifiers = 0;
    bool operator==(const HotkeyValue &) const = default;
};

// Where the preference lives (the program's settings file, under the same keys).
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;
    virtual std::optional<std::string> read(const std::string &key) = 0; // none when absent
    virtual void write(const std::string &key, int64_t value) = 0;
    virtual void remove(const std::string &key) = 0;
};

namespace HotkeyPreference {
inline constexpr const char *kKeyCodeKey = "launcherHotkey.keyCode";
inline constexpr const char *kModifiersKey = "launcherHotkey.modifiers";
// None when unset, out of 0..4294967295, not an integer, or with no modifier.
std::optional<HotkeyValue> read(PreferenceStore &store);
// Stores (or for none removes) the value, then calls the changed handler.
void write(PreferenceStore &store, std::optional<HotkeyValue> value);
void setChangedHandler(std::function<void()> handler);
// As this desktop writes it: "Ctrl+", "Alt+", "Shift+" and "Super+" for the modifiers that
// are set, in that order, then the key's name ("Ctrl+Alt+K", "Super+Return").
std::string describe(HotkeyValue v);
} // namespace HotkeyPreference

// Space, ↩, ⇥, ⎋, ⌫, arrows and F1 to F12 by name; otherwise the key's character in upper case;
// otherwise "key <code>".
std::string keyCodeToReadable(uint32_t keyCode);
// The X keysym of a key code (US positions); none for codes without one.
std::optional<uint32_t> keysymForKeyCode(uint32_t keyCode);
// The reverse, for the recorder: the key code of an X keysym (letters of either case).
std::optional<uint32_t> keyCodeForKeysym(uint32_t keysym);
// The key's character as UTF-8 (through xkbcommon); none when it produces none.
std::optional<std::string> unicodeFromKeyCode(uint32_t keyCode);

// X modifier bits.
inline constexpr uint16_t kXShift = 0x01, kXLock = 0x02, kXControl = 0x04, kXMod1 = 0x08, kXMod2 = 0x10,
                          kXMod4 = 0x40;
uint16_t xModifiers(uint32_t carbon);
uint32_t carbonModifiers(uint16_t x);

// The platform's key grabs. Calls come from any thread, serialised by the registry.
class GrabBackend {
public:
    virtual ~GrabBackend() = default;
    virtual std::vector<uint8_t> keycodes(uint32_t keysym) = 0;
    // 0 when grabbed, else the platform's error code.
    virtual int grab(uint8_t keycode, uint16_t mods) = 0;
    virtual void ungrab(uint8_t keycode, uint16_t mods) = 0;
};

// Every global key of the process, each held by one owner: the launcher (kLauncherOwner) or
// a hotkey plugin registration (its number). A press reaches only the registration of exactly
// that key and those modifiers (NumLock and CapsLock aside). Guarded by one mutex; a press's
// callback runs without it.
class GrabRegistry {
public:
    using Owner = uint64_t;
    static constexpr Owner kLauncherOwner = uint64_t(1) << 40;
    // Statuses of add: 0 registered, or one of these, or the platform's error code.
    static constexpr int kNoGlobalKeys = -1; // no X11 display (Wayland, offscreen)
    static constexpr int kNoSuchKey = -2;    // the key code has no key on this keyboard
    static constexpr int kTaken = -3;        // another registration holds that key and modifiers

    static GrabRegistry &shared();
    // The platform; null means nothing can be grabbed. Registrations made before are dropped.
    void setBackend(std::shared_ptr<GrabBackend> backend);

    // Replaces the owner's earlier registration.
    int add(Owner owner, HotkeyValue value, std::function<void()> onPress);
    void remove(Owner owner);
    // A key press from the platform; true when a registration took it.
    bool press(uint8_t keycode, uint16_t state);
    size_t size();

private:
    struct Reg {
        Owner owner;
        HotkeyValue value;
        uint16_t mods;
        std::vector<uint8_t> keycodes;
        std::shared_ptr<std::function<void()>> onPress;
    };
    void releaseLocked(const Reg &r);

    std::mutex m_;
    std::shared_ptr<GrabBackend> backend_;
    std::vector<Reg> regs_;
};

// The one launcher shortcut: register(none) only removes it.
class GlobalHotkey {
public:
    static GlobalHotkey &shared();
    void setOnFire(std::function<void()> f);
    // Logs "[hotkey] register failed: <status>" when the registry refuses.
    bool registerHotkey(std::optional<HotkeyValue> value);

private:
    std::mutex m_;
    std::function<void()> onFire_;
};

// The hotkey plugin's platform functions (TovraPlatformShims' hotkey_register and
// hotkey_unregister) over the same registry: a press reports tovra_hotkey_on_fired(number).
int32_t pluginHotkeyRegister(void *ctx, uint32_t number, uint32_t keycode, uint32_t modifiers);
void pluginHotkeyUnregister(void *ctx, uint32_t number);

// The recorder control's rules: while recording, Escape stops without change, Delete clears
// (once), a key with at least one modifier (Shift alone counts) records, a bare key beeps.
class RecorderModel {
public:
    enum class Outcome { beep, captured, cancelled, cleared, ignored };
    std::optional<HotkeyValue> value;
    bool recording = false;
    std::function<void(HotkeyValue)> onCapture;
    std::function<void()> onClear;

    void focusIn() { recording = true; }
    void focusOut() { recording = false; }
    // After captured, cancelled and cleared the control gives up the focus (recording ends).
    Outcome key(uint32_t keyCode, uint32_t modifiers);
    std::string label() const; // "Press shortcut…", "Click to record" or the description
};

} // namespace tovra::host
