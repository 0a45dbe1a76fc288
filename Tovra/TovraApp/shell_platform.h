// The Qt side of the toolkit-free shell: where the localisation reads and stores its choice,
// how notifications reach the main thread, and what the activation policy sees of the
// windows. Installed once each, after the application object exists.
#pragma once

#include <QString>

#include <string>

namespace tovra::host {

// $XDG_CONFIG_HOME/tovra/tovra.conf (~/.config when unset).
QString settingsPath();
// TOVRA_RESOURCES_DIR, else "resources" beside the program.
std::string resourcesDir();

// The language choice and the process language, before any window or menu is built.
void installLocalisation();
// The program's main queue (postToMain, which the notifications use) and the windows of
// the activation policy.
void installMainQueueAndPolicy();

} // namespace tovra::host
