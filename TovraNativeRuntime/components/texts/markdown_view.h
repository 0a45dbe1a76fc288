// Markdown: the source goes to the markdown plugin ("markdown.render") on the thread pool, so
// the window never waits for it; the source shows as plain text until the plugin's display
// nodes arrive, and a reply later than kMarkdownTimeoutMs, or for an older source, is dropped.
#pragma once

namespace tovra::native {

inline constexpr int kMarkdownTimeoutMs = 5000;
// The time-out in force (kMarkdownTimeoutMs unless a test shortened it). Main thread.
int markdownTimeoutMs();
void setMarkdownTimeoutMs(int ms);

} // namespace tovra::native
