// The shell's start-up and the two values the tray menu, the launcher, the store and the
// settings windows read: the installed tovras and whether the user runtime is ready. Its
// state changes only through its handlers of the connection state, the list changing and the
// language. Main thread; the core calls themselves run in the background, and their results
// come back to the main thread, which never waits on the core.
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
        // Runs core work off the main thread; results come back through postToMain. Empty:
        // in place (tests that drive the delegate on one thread).
        std::function<void(std::function<void()>)> background;
    };

    explicit AppDelegate(Runtime runtime);
    ~AppDelegate();
    AppDelegate(const AppDelegate &) = delete;
    AppDelegate &operator=(const AppDelegate &) = delete;

    const std::vector<TovraEntry> &tovras() const { return tovras_; }
    bool runtimeReady() const { return runtimeReady_; }
    // Whether the last list came from the runtime's answer; false while none did.
    bool listAnswered() const { return listAnswered_; }
    // Called after every change of either value (the tray menu rebuilds).
    void setOnChange(std::function<void()> fn) { onChange_ = std::move(fn); }

    // The shell's part of start-up, in order: the user runtime, runtimeReady, the language
    // push, the connection-state handler, the list-changed handler (observeListChanged
    // subscribes to the broadcast and says whether the bus is heard), the language handler;
    // then, in the background, the shipped packages of systemTovrasDir and the installed list.
    void didFinishLaunching(const std::string &systemTovrasDir, const std::function<bool()> &observeListChanged);
    // Runs fn once the first installed list is in (at once when it is).
    void whenListed(std::function<void()> fn);

    void connectionStateChanged();
    // Reloads the installed list; reloads asked while one runs are answered by one more.
    void reloadTovras();
    void localeChanged();
    // After the host installed or removed a package itself: with no bus to hear the core's
    // broadcast, the list is reloaded here.
    void packagesChangedByHost();

private:
    void changed();
    // work off the main thread, then done with its result on the main thread.
    void offMain(std::function<std::vector<TovraEntry>()> work, std::function<void(std::vector<TovraEntry>)> done);
    void listed(std::vector<TovraEntry> list);

    Runtime runtime_;
    std::vector<TovraEntry> tovras_;
    bool runtimeReady_ = false;
    bool busHeard_ = false;
    bool listing_ = false;     // a list request is on its way
    bool listAgain_ = false;   // and another was asked meanwhile
    bool firstListed_ = false;
    bool listAnswered_ = false;
    std::vector<std::function<void()>> whenListed_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::function<void()> onChange_;
    std::vector<uint64_t> observers_;
};

} // namespace tovra::host
