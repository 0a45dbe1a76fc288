#include "Tovra/Runtime/host_log.h"

#include "core/tovra.h"

#include <atomic>
#include <mutex>
#include <string>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>
#include <utility>

namespace tovra::host {

namespace {

struct Destinations {
    std::mutex m;
    LogSink sink;
    SystemLogWriter system;
    bool systemLog = false;
};

Destinations &destinations() {
    static Destinations d;
    return d;
}

// The journal when its socket is there; syslog where none runs, or once a send failed.
void toSystemLog(std::string_view category, const std::string &text) {
    static const bool journal = ::access("/run/systemd/journal/socket", W_OK) == 0;
    static std::atomic<bool> journalFailed{false};
    static std::once_flag syslogOpened;
    if (journal && !journalFailed.load()) {
        std::string cat(category);
        if (sd_journal_send("MESSAGE=%s", text.c_str(), "PRIORITY=%d", LOG_INFO, "SYSLOG_IDENTIFIER=tovra",
                            "TOVRA_CATEGORY=%s", cat.c_str(), nullptr) >= 0)
            return;
        journalFailed = true;
    }
    std::call_once(syslogOpened, [] { ::openlog("tovra", LOG_PID, LOG_USER); });
    ::syslog(LOG_INFO, "%s", text.c_str());
}

void write(std::string_view category, std::string_view line) {
    LogSink sink;
    SystemLogWriter system;
    bool systemLog;
    {
        Destinations &d = destinations();
        std::lock_guard lock(d.m);
        sink = d.sink;
        system = d.system;
        systemLog = d.systemLog;
    }
    if (sink) {
        sink(category, line);
    } else {
        // One log for both halves: the core writes it to standard error, its ring and tovra.log.
        std::string scope(category), text(line);
        tovra_host_log(scope.c_str(), 1, text.c_str());
    }
    if (system)
        system(category, systemLogText(category, line));
    else if (systemLog)
        toSystemLog(category, systemLogText(category, line));
}

} // namespace

std::string systemLogText(std::string_view category, std::string_view line) {
    if (category == kHostCategory)
        return std::string(line);
    std::string out = "[";
    out += category;
    out += "] ";
    out += line;
    return out;
}

void hostLog(std::string_view line) { write(kHostCategory, line); }

void hostLog(std::string_view category, std::string_view line) {
    write(category.empty() ? kHostCategory : category, line);
}

LogSink setLogSink(LogSink sink) {
    Destinations &d = destinations();
    std::lock_guard lock(d.m);
    return std::exchange(d.sink, std::move(sink));
}

void useSystemLog() {
    Destinations &d = destinations();
    std::lock_guard lock(d.m);
    d.systemLog = true;
}

SystemLogWriter setSystemLogWriter(SystemLogWriter writer) {
    Destinations &d = destinations();
    std::lock_guard lock(d.m);
    return std::exchange(d.system, std::move(writer));
}

} // namespace tovra::host
