// The host's log. Every line goes to the core's log (its standard error, ring and tovra.log) at
// level info, with the line's category as its scope ("host" unless the line names one), and to
// the system log (useSystemLog): the journal where one runs, else syslog. Lines are verbatim (a text is never
// taken as a format). Tests swap the sink to read what was said.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tovra::host {

inline constexpr std::string_view kHostCategory = "host";

// A line of the host's own, scope "host"; the system log gets the line as it is.
void hostLog(std::string_view line);
// A line of a category ("render", "locale"); the system log gets "[category] line".
void hostLog(std::string_view category, std::string_view line);

// The system log's text of a line.
std::string systemLogText(std::string_view category, std::string_view line);

// Replaces where lines go in place of the core's log; an empty function restores it. Returns
// the old sink.
using LogSink = std::function<void(std::string_view category, std::string_view line)>;
LogSink setLogSink(LogSink sink);
// Sends the lines to the system log from now on: the journal where one runs, else syslog. The
// program calls it at start; without it (tests, tools) lines reach the core's log alone.
void useSystemLog();
// Replaces the system log (given the category and systemLogText); an empty function restores
// what useSystemLog chose. Returns the old writer.
using SystemLogWriter = std::function<void(std::string_view category, const std::string &text)>;
SystemLogWriter setSystemLogWriter(SystemLogWriter writer);

} // namespace tovra::host
