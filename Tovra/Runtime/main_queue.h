// Work handed to the host's main thread by the program's event loop, and the in-process
// "open this tovra" event (a tovra's navigator, a notification's tovra:// link). Both are
// fire-and-forget: nothing here waits for the main thread.
#pragma once

#include <functional>
#include <string>

namespace tovra::host {

// How the program queues work on its main thread; empty removes it. Any thread.
using MainPoster = std::function<void(std::function<void()>)>;
void setMainPoster(MainPoster poster);
// False, and the work dropped, when no main loop was installed.
bool postToMain(std::function<void()> work);

// Handler of the open-tovra event, run on the main thread; empty removes it.
void setOpenTovraHandler(std::function<void(const std::string &appId)> handler);
// Queues the event without waiting; with no handler or no main loop it only logs.
void postOpenTovra(const std::string &appId);

} // namespace tovra::host
