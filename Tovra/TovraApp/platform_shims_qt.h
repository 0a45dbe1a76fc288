// The clipboard and the open and save panels that the core's built-in plugins ask the host
// for, on QClipboard and QFileDialog.
//
// The clipboard is mirrored: the main thread copies the system clipboard's text and image
// representations (and those the tovras wrote) into a locked copy whenever it changes, and the
// core's threads read and write that copy without waiting for the main thread; a write reaches
// the system clipboard on the main queue's next turn. Each representation holds at most 64 MiB.
//
// A pick shows a panel on the main thread without blocking it (the panel is window-modal, not
// run in a nested loop) while the calling core thread waits for the user; the panel is the
// dialog of the toolkit (offscreen, where there is no desktop's). Under the test reach the open
// panels are reached by the names "pick.name", "pick.accept" and "pick.cancel".
#pragma once

#include "core/tovra.h"

#include <vector>

class QWidget;

namespace tovra::host {

// Fills the clipboard and panel members of the table; main thread, after the application.
void fillClipboardAndPanelShims(TovraPlatformShims &shims);
// The pick panels now open. Main thread.
std::vector<QWidget *> openPickPanels();

} // namespace tovra::host
