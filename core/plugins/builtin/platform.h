// The built-ins' view of the platform table the host installs (tovra_set_platform_shims):
// each call takes the table in place at that moment and answers as the empty platform when
// the table or its function is missing. Results come back as owned copies, the host's
// buffers released with its own free functions.
#pragma once

#include "core/tovra.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::plugins::platform {

// Copies the table; null removes it. Any thread.
void install(const TovraPlatformShims *shims);
// Counts installs, so a poller can tell a new platform from a change on the old one; with the
// clipboard's change count as the table stood when it was installed, so a change made after
// the install and before the poller looks still counts as one.
struct Generation {
    uint64_t number = 0;
    int64_t changeCountAtInstall = 0;
};
Generation generation();

// False when refused or there is no platform.
bool hotkeyRegister(uint32_t number, uint32_t keycode, uint32_t modifiers);
void hotkeyUnregister(uint32_t number);

// The chosen path; none when cancelled or there is no platform. Waits for the user.
std::optional<std::string> fsPick(std::string_view mode, std::string_view name);

// The types joined by "\n" ("" when empty or without a platform).
std::string clipboardTypes();
// The bytes of a type; none when it holds none.
std::optional<std::string> clipboardRead(std::string_view type);
// False when refused or there is no platform. A payload beyond 2 GiB is refused.
bool clipboardWrite(std::string_view type, std::string_view bytes, bool clearFirst);
void clipboardClear();
int64_t clipboardChangeCount(); // 0 without a platform

} // namespace tovra::plugins::platform
