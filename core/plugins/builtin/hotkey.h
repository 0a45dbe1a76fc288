// The hotkey plugin: system-wide key combinations a tovra claims, whose presses raise
// "hotkey.fired" ({"id":<the tovra's id for it>}, source the registering tovra) for that
// tovra's event jobs alone.
//
// Registrations are keyed by (app id, id): each tovra replaces, removes and lists only its
// own. Hotkey numbers come from one process-wide counter and are never reused, and one
// process-wide map leads a press's number back to its core and registration, so presses
// reach the core that registered them whichever core acted last. The platform registers the
// numbers (platform::hotkeyRegister); a refusal is an error and nothing is kept.
//
// All hotkey data of the process is guarded by one mutex, held also while a press is queued;
// queueing never waits, so the host's thread that reports a press is never held up.
#pragma once

#include "core/plugins/plugin.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::plugins::hotkey {

inline constexpr std::string_view kFiredEvent = "hotkey.fired";

// Queues an event for the core's event jobs without waiting (name, payload, source).
using EnqueueFn = std::function<void(std::string_view, std::string_view, std::string_view)>;

// One core's hotkey plugin.
class State {
public:
    State();
    ~State(); // detaches
    State(const State &) = delete;
    State &operator=(const State &) = delete;

    // Where this core's presses go; set once the core's loop can take them.
    void attach(EnqueueFn enqueue);
    // Unregisters this core's hotkeys and forgets the enqueue hook, for the close.
    void detach();

    struct Reg {
        std::string appId; // the registering tovra, the source of its events
        std::string id;    // the tovra's name for it
        std::string key;   // as sent
        std::string modifiersJson; // the array as sent, compact
        uint32_t number = 0;
    };

private:
    friend struct Table;
    // Under the process-wide mutex.
    EnqueueFn enqueue_;
    std::vector<Reg> regs_; // in registration order
};

// The plugin's dispatch; ctx is a State.
Result<std::string> dispatch(void *ctx, std::string_view action, std::string_view paramsJson,
                             const PluginHost &host);

// A press reported by the platform; unknown numbers are ignored.
void fired(int64_t number);

// The platform virtual key code of a key name (ASCII case ignored), none for other names.
std::optional<uint32_t> keyCode(std::string_view name);

} // namespace tovra::plugins::hotkey
