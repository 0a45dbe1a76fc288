// The shell's start-up and the two values the tray menu, the launcher, the store and the
// settings windows read: the installed tovras and whether the user runtime is ready. Its
// state changes only through the handlers of the connection state (A), the list-changed
// broadcast (B) and the language (C). Main thread.
#pragma once

#include "Tovra/Runtime/tovra_client.h"
#include "Tovra/Shell/tovra_entry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovra::host {

class AppDelegate {
public:
    struct Runtime {
        std::function<void()> install; // opens the user runtime and publishes its client
        std::function<std::shared_ptr<TovraClient>()> userClient;
        std::function<std::string()> dataDir; // the user data directory, read after install
    };

    explicit AppDelegate(Runtime runtime);
    ~AppDelegate();
    AppDelegate(const AppDelegate &) = delete;
    AppDelegate &operator=(const AppDelegate &) = delete;

    const std::vector<TovraEntry> &tovras() const { return tovras_; }
    bool runtimeReady() const { return runtimeReady_; }
    // Called after every change of either value (the tray menu rebuilds).
    void setOnChange(std::function<void()> fn) { onChange_ = std::move(fn); }

    // The shell's part of start-up, in order: the user runtime, runtimeReady, the language
    // push, handler A, the shipped packages of systemTovrasDir, the installed list, handler B
    // (observeListChanged subscribes to the broadcast and says whether the bus is heard) and
    // handler C.
    void didFinishLaunching(const std::string &systemTovrasDir, const std::function<bool()> &observeListChanged);

    void connectionStateChanged(); // A
    void reloadTovras();           // B
    void localeChanged();          // C
    // After the host installed or removed a package itself: with no bus to hear the core's
    // broadcast, the list is reloaded here.
    void packagesChangedByHost();

private:
    void changed();

    Runtime runtime_;
    std::vector<TovraEntry> tovras_;
    bool runtimeReady_ = false;
    bool busHeard_ = false;
    std::function<void()> onChange_;
    std::vector<uint64_t> observers_;
};

} // namespace tovra::host
