// The renderer's log lines. By default they go to standard error; the host (or a test)
// replaces the sink. Main thread.
#pragma once

#include <functional>
#include <string_view>

namespace tovra::native {

void renderLog(std::string_view line);
// nullptr restores standard error.
void setRenderLogSink(std::function<void(std::string_view)> sink);

} // namespace tovra::native
