// The host's log: one line per call in the core's log (scope "host", level info), verbatim (a text logged without
// arguments is never taken as a format). Tests swap the sink to read what was said.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tovra::host {

void hostLog(std::string_view line);

// Replaces where lines go; an empty function restores standard error. Returns the old sink.
using LogSink = std::function<void(std::string_view)>;
LogSink setLogSink(LogSink sink);

} // namespace tovra::host
