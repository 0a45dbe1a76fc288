#include "core/base/log.h"

#include <utility>

#include "core/base/io.h"
#include "core/base/json.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra::log {

namespace {

// key and holders are guarded by the sink-set mutex, fd and size by the sink's own.
struct FileSink {
    std::string key;                  // the resolved directory, one sink per directory
    std::vector<std::string> holders; // the paths attached through, one per holder
    std::string path;                 // <dir>/tovra.log, fixed at creation

    std::mutex mu;
    int fd = -1;
    uint64_t size = 0;
};

struct LogState {
    std::atomic<bool> stderrEnabled{true};
    std::mutex stderrMu;

    std::mutex ringMu;
    std::vector<Entry> ring = std::vector<Entry>(kRingSlots);
    uint64_t lastSeq = 0;

    std::mutex devMu;
    std::vector<DevEntry> dev = std::vector<DevEntry>(kRingSlots);
    uint64_t devLastSeq = 0;

    std::mutex sinksMu;
    std::vector<std::unique_ptr<FileSink>> sinks;
};

// Never destroyed: detached threads and static destructors may still log at exit.
LogState &state() {
    static LogState *s = new LogState;
    return *s;
}

void writeAll(int fd, std::string_view bytes, uint64_t *written = nullptr) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return; // write failures of the log are ignored
        }
        if (written)
            *written += static_cast<uint64_t>(n);
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void writeStderr(Level level, std::string_view scope, std::string_view message) {
    LogState &s = state();
    if (!s.stderrEnabled.load(std::memory_order_relaxed))
        return;
    std::string line;
    line.reserve(levelName(level).size() + scope.size() + message.size() + 5);
    line.append(levelName(level)).append("(").append(scope).append("): ").append(message).append("\n");
    std::lock_guard lock(s.stderrMu);
    writeAll(STDERR_FILENO, line);
}

void ringAppend(Entry e) {
    LogState &s = state();
    std::lock_guard lock(s.ringMu);
    e.seq = ++s.lastSeq;
    s.ring[(e.seq - 1) % kRingSlots] = std::move(e);
}

template <class T> std::vector<T> ringTail(const std::vector<T> &slots, uint64_t last, uint64_t since, size_t limit) {
    std::vector<T> out;
    if (limit == 0 || since >= last)
        return out;
    uint64_t first = last >= kRingSlots ? last - kRingSlots + 1 : 1;
    if (first <= since)
        first = since + 1;
    if (last - first + 1 > limit)
        first = last - limit + 1;
    out.reserve(static_cast<size_t>(last - first + 1));
    for (uint64_t seq = first; seq <= last; ++seq)
        out.push_back(slots[(seq - 1) % kRingSlots]);
    return out;
}

int openLogFile(const std::string &path, bool truncate) {
    int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0);
    int fd;
    do
        fd = ::open(path.c_str(), flags, 0600);
    while (fd < 0 && errno == EINTR);
    return fd;
}

uint64_t fileSize(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

std::string cannotOpen(const std::string &path, int err) {
    return "log: cannot open " + path + ": " + std::string(errorName(errorFromErrno(err)));
}

// Under the sink's mutex. The line that reached the limit stays in the old file, and no other
// line can be written between closing and reopening, so rotation splits and loses nothing.
void rotate(FileSink &sink, std::vector<std::string> &warnings) {
    ::close(sink.fd);
    sink.fd = -1;
    std::string old = sink.path + ".1";
    // Should the rename fail, start the file over so that it cannot grow without bound.
    bool renamed = ::rename(sink.path.c_str(), old.c_str()) == 0;
    sink.fd = openLogFile(sink.path, !renamed);
    if (sink.fd < 0) {
        warnings.push_back(cannotOpen(sink.path, errno));
        sink.size = 0;
        return;
    }
    sink.size = fileSize(sink.fd);
}

void writeSinks(std::string_view line) {
    LogState &s = state();
    std::vector<std::string> warnings;
    {
        std::lock_guard setLock(s.sinksMu);
        for (auto &sink : s.sinks) {
            std::lock_guard lock(sink->mu);
            if (sink->fd < 0)
                continue;
            writeAll(sink->fd, line, &sink->size);
            if (sink->size >= kRotateBytes)
                rotate(*sink, warnings);
        }
    }
    // Logged with no lock held; a sink that failed to reopen has no file, so this ends.
    for (const std::string &w : warnings)
        write(Level::Warning, "runtime", w);
}

std::string sinkKey(const std::string &dataDir) {
    char buf[PATH_MAX];
    if (::realpath(dataDir.c_str(), buf))
        return buf;
    return dataDir;
}

std::string logPath(const std::string &dataDir) {
    if (!dataDir.empty() && dataDir.back() == '/')
        return dataDir + "tovra.log";
    return dataDir + "/tovra.log";
}

size_t utf8Boundary(std::string_view text, size_t at) {
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

} // namespace

std::string_view levelName(Level level) {
    switch (level) {
    case Level::Debug:
        return "debug";
    case Level::Info:
        return "info";
    case Level::Warning:
        return "warning";
    case Level::Error:
        return "error";
    }
    return "info";
}

void write(Level level, std::string_view scope, std::string_view message) noexcept {
    if (level < Level::Info)
        return;
    try {
        writeStderr(level, scope, message);
        Entry e;
        e.ts = static_cast<int64_t>(std::time(nullptr));
        e.level = level;
        e.scope = scope;
        e.msg = message.size() <= kMaxMessageBytes ? message : kTruncatedMessage;
        std::string line = formatJsonLine(e);
        line.push_back('\n');
        ringAppend(std::move(e));
        writeSinks(line);
    } catch (...) {
        // Out of memory: the line is lost, the caller goes on.
    }
}

std::vector<Entry> tail(uint64_t since, size_t limit) {
    LogState &s = state();
    std::lock_guard lock(s.ringMu);
    return ringTail(s.ring, s.lastSeq, since, limit);
}

std::string formatJsonLine(const Entry &entry) {
    std::string out;
    out.reserve(entry.scope.size() + entry.msg.size() + 64);
    out.append("{\"ts\":").append(std::to_string(entry.ts)).append(",\"level\":\"");
    out.append(levelName(entry.level)).append("\",\"scope\":\"");
    json::appendEscaped(out, entry.scope);
    out.append("\",\"msg\":\"");
    json::appendEscaped(out, entry.msg);
    out.append("\"}");
    return out;
}

void devAppend(std::string_view text) noexcept {
    try {
        std::string kept;
        if (text.size() <= kMaxDevTextBytes) {
            kept = text;
        } else {
            size_t cut = utf8Boundary(text, kMaxDevTextBytes - kClippedSuffix.size());
            kept.reserve(cut + kClippedSuffix.size());
            kept.append(text.substr(0, cut)).append(kClippedSuffix);
        }
        LogState &s = state();
        std::lock_guard lock(s.devMu);
        uint64_t seq = ++s.devLastSeq;
        DevEntry &slot = s.dev[(seq - 1) % kRingSlots];
        slot.seq = seq;
        slot.text = std::move(kept);
    } catch (...) {
    }
}

std::vector<DevEntry> devTail(uint64_t since, size_t limit) {
    LogState &s = state();
    std::lock_guard lock(s.devMu);
    return ringTail(s.dev, s.devLastSeq, since, limit);
}

Status attachFile(const std::string &dataDir) {
    LogState &s = state();
    std::string key = sinkKey(dataDir);
    std::string path = logPath(dataDir);
    int err = 0;
    {
        std::lock_guard setLock(s.sinksMu);
        FileSink *sink = nullptr;
        for (auto &candidate : s.sinks)
            if (candidate->key == key)
                sink = candidate.get();
        if (sink) {
            // A sink whose file could not be reopened after a rotation gets another try.
            std::lock_guard lock(sink->mu);
            if (sink->fd < 0) {
                sink->fd = openLogFile(sink->path, false);
                sink->size = sink->fd >= 0 ? fileSize(sink->fd) : 0;
            }
            if (sink->fd >= 0) {
                sink->holders.push_back(dataDir);
                return {};
            }
            err = errno;
            path = sink->path;
        } else if (int fd = openLogFile(path, false); fd >= 0) {
            auto fresh = std::make_unique<FileSink>();
            fresh->key = std::move(key);
            fresh->holders.push_back(dataDir);
            fresh->path = path;
            fresh->fd = fd;
            fresh->size = fileSize(fd);
            s.sinks.push_back(std::move(fresh));
            return {};
        } else {
            err = errno;
        }
    }
    write(Level::Warning, "runtime", cannotOpen(path, err));
    return fail(errorFromErrno(err));
}

void detachFile(const std::string &dataDir) {
    LogState &s = state();
    std::string key = sinkKey(dataDir);
    std::lock_guard setLock(s.sinksMu);
    // By resolved directory first; by the attached spelling when the directory is gone.
    auto holds = [&](const FileSink &sink) {
        for (const std::string &h : sink.holders)
            if (h == dataDir)
                return true;
        return false;
    };
    auto it = s.sinks.begin();
    for (; it != s.sinks.end(); ++it)
        if ((*it)->key == key)
            break;
    if (it == s.sinks.end())
        for (it = s.sinks.begin(); it != s.sinks.end(); ++it)
            if (holds(**it))
                break;
    if (it == s.sinks.end())
        return;
    FileSink &sink = **it;
    auto h = std::find(sink.holders.begin(), sink.holders.end(), dataDir);
    sink.holders.erase(h != sink.holders.end() ? h : sink.holders.begin());
    if (!sink.holders.empty())
        return;
    {
        std::lock_guard lock(sink.mu);
        if (sink.fd >= 0)
            ::close(sink.fd);
        sink.fd = -1;
    }
    s.sinks.erase(it);
}

void setStderrEnabled(bool enabled) { state().stderrEnabled.store(enabled, std::memory_order_relaxed); }

void DropReport::drop(std::string_view scope, std::string_view message) {
    uint64_t count;
    {
        std::lock_guard lock(mu_);
        ++pending_;
        ++total_;
        auto now = std::chrono::steady_clock::now();
        if (logged_ && now - last_ < std::chrono::seconds(1))
            return;
        logged_ = true;
        last_ = now;
        count = std::exchange(pending_, 0);
    }
    std::string line(message);
    if (count > 1)
        line += " (" + std::to_string(count) + " dropped since the last report)";
    warning(scope, line);
}

uint64_t DropReport::total() const {
    std::lock_guard lock(mu_);
    return total_;
}

} // namespace tovra::log
