// The host's in-process notifications: a name, the object that posted it and an optional
// JSON user-info text. Observers run on the main thread: a post made there is delivered
// before post returns, a post from another thread hops to the main queue (postToMain)
// without waiting, so no core thread ever waits for the main thread. With no main loop
// installed (toolkit-free tests) observers run on the posting thread. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace tovra::host {

// Names every part of the host posts and observes.
inline constexpr std::string_view kConnectionStateChanged = "dev.tovra.connectionStateChanged";
inline constexpr std::string_view kLocaleChanged = "tovraLocaleChanged";
inline constexpr std::string_view kHotkeyChanged = "tovraHotkeyChanged";
inline constexpr std::string_view kOpenTovra = "tovraOpenTovra";
inline constexpr std::string_view kOpenWindow = "tovraOpenWindow";
inline constexpr std::string_view kOpenTovraSettingsWindow = "openTovraSettingsWindow";
inline constexpr std::string_view kOpenStore = "tovraOpenStore";
inline constexpr std::string_view kOpenHostSettings = "tovraOpenHostSettings";
inline constexpr std::string_view kOpenOnboarding = "tovraOpenOnboarding";
inline constexpr std::string_view kOpenAppSettings = "dev.tovra.app.openAppSettings";

struct Notification {
    std::string name;
    const void *object = nullptr; // who posted it; compared, never dereferenced by the centre
    std::string userInfoJson;     // "" for none
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification &)>;

    static NotificationCenter &shared();

    // A token for remove(); observers are called in the order they were added.
    uint64_t observe(std::string_view name, Handler handler);
    void remove(uint64_t token);
    void post(Notification n);

private:
    void deliver(const Notification &n);

    std::mutex mu_;
    uint64_t next_ = 0;
    std::map<uint64_t, std::pair<std::string, Handler>> observers_;
};

} // namespace tovra::host
