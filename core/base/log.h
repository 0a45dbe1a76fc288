// The core's one log, process-wide: standard error, an in-memory ring of JSON-able lines, a
// development ring, and one file sink ("tovra.log") per attached data directory. Code that
// holds no handle logs too, so nothing here belongs to a handle.
//
// Every function may be called from any thread and never fails its caller. Locks: the
// standard-error lock, the ring's mutex and the development ring's mutex are each held alone;
// the sink-set mutex is taken before a sink's own mutex.
#pragma once

#include <chrono>
#include <mutex>

#include "core/base/error.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::log {

enum class Level { Debug = 0, Info = 1, Warning = 2, Error = 3 };

// "debug", "info", "warning" or "error".
std::string_view levelName(Level level);

inline constexpr size_t kRingSlots = 2048;
// Messages longer than this are kept whole on standard error only; the ring and the file get
// kTruncatedMessage in their place.
inline constexpr size_t kMaxMessageBytes = 1024;
inline constexpr std::string_view kTruncatedMessage = "<truncated>";
inline constexpr size_t kMaxDevTextBytes = 1024;
inline constexpr std::string_view kClippedSuffix = " <clipped>";
// tovra.log moves to tovra.log.1 after the line that brings it to this size.
inline constexpr uint64_t kRotateBytes = 4194304;

// One line below the threshold (info) does nothing. Otherwise: "<level>(<scope>): <message>\n"
// on standard error, then the ring, then every open file sink.
void write(Level level, std::string_view scope, std::string_view message) noexcept;

inline void debug(std::string_view scope, std::string_view message) { write(Level::Debug, scope, message); }
inline void info(std::string_view scope, std::string_view message) { write(Level::Info, scope, message); }
inline void warning(std::string_view scope, std::string_view message) { write(Level::Warning, scope, message); }
inline void error(std::string_view scope, std::string_view message) { write(Level::Error, scope, message); }

// A line of the ring. seq is process-wide, 1 for the first line, one more for each after it.
struct Entry {
    uint64_t seq = 0;
    int64_t ts = 0; // Unix seconds
    Level level = Level::Info;
    std::string scope;
    std::string msg;
};

// The ring's lines with seq > since, oldest first, at most `limit` of the newest.
std::vector<Entry> tail(uint64_t since, size_t limit);

// {"ts":<s>,"level":"<level>","scope":"<scope>","msg":"<message>"} without a line feed.
std::string formatJsonLine(const Entry &entry);

// The development request log: its own ring of 2048 texts with its own sequence numbers. A
// text longer than kMaxDevTextBytes keeps its beginning and ends with kClippedSuffix.
void devAppend(std::string_view text) noexcept;

struct DevEntry {
    uint64_t seq = 0;
    std::string text;
};

std::vector<DevEntry> devTail(uint64_t since, size_t limit);

// Opens "<dataDir>/tovra.log" for appending (created with mode 0600), or counts one more
// holder of the sink already open for that directory. On failure the warning
// "log: cannot open <path>: <ErrorName>" is logged and the error returned; the caller goes on
// without a file and must not call detachFile for this attach.
Status attachFile(const std::string &dataDir);
// Drops one holder of the directory's sink; the last one closes the file.
void detachFile(const std::string &dataDir);

// Tests silence standard error with false; the ring and the files still get every line.
void setStderrEnabled(bool enabled);

// Repeated drops of one kind (events a flood cannot get queued) are logged at most once a
// second: the first at once, then one line with the count since the last line. Any thread.
class DropReport {
public:
    // Counts one drop and logs `message` at warning when a line is due, followed by
    // " (<n> dropped since the last report)" when n > 1.
    void drop(std::string_view scope, std::string_view message);
    uint64_t total() const;

private:
    mutable std::mutex mu_;
    uint64_t pending_ = 0; // dropped since the last line
    uint64_t total_ = 0;
    std::chrono::steady_clock::time_point last_{};
    bool logged_ = false;
};

} // namespace tovra::log
