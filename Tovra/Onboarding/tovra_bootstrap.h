// The first run: the marker that says it is done (~/.tovra/initialized, whatever data
// directory the runtime uses), the directory of the packages shipped with the host, and the
// notification permission the welcome window asks for.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tovra::host::TovraBootstrap {

// $HOME/.tovra/initialized.
std::string markerPath();
// Something exists at the marker path (a directory counts).
bool isInitialized();
// Creates ~/.tovra and the empty marker; failures are silent (the welcome shows again).
void markInitialized();
// <resources>/tovras/system; none without a resource directory.
std::optional<std::string> systemTovrasDir(const std::optional<std::string> &resourceDir);

// Asks whether notifications can be shown (the desktop's notification service answers
// GetServerInformation) on a worker, and calls `completion` with the answer on the main
// thread (postToMain). Without a main loop the answer is dropped.
void requestNotificationPermission(std::function<void(bool granted)> completion);

} // namespace tovra::host::TovraBootstrap
