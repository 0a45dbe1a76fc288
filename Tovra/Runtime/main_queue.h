// Work handed to the host's main thread by the program's event loop, and the in-process
// "open this tovra" event (a tovra's navigator, a notification's tovra:// link, the launcher).
// Both are fire-and-forget: nothing here waits for the main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tovra::host {

// How the program queues work on its main thread; empty removes it. Any thread; once it
// returns, the previous poster is no longer being called. A poster only queues the work: it
// must not run it, nor post from inside itself.
using MainPoster = std::function<void(std::function<void()>)>;
void setMainPoster(MainPoster poster);
// False, and the work dropped, when no main loop was installed.
bool postToMain(std::function<void()> work);

// Posts "tovraOpenTovra" on the host's notification centre, the tovra's id in the user info
// ({"appId":...}); the shell's observer, which opens the tovra, runs on the main thread.
void postOpenTovra(const std::string &appId);
// The id of such a notification's user info; none for anything else.
std::optional<std::string> openTovraId(const std::string &userInfoJson);

} // namespace tovra::host
