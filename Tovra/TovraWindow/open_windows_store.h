// Where each tovra window stood, so the next launch reopens the windows that were open where
// they were: one frame per tovra id, in memory and in ~/.tovra/open_windows.json (an array
// sorted by "appId", written atomically, readable by the user alone). Records are gathered:
// one write 0.5 s after the last of a burst; a forget writes at once. Any thread: one mutex
// guards the entries, and the delayed write runs on a thread of the store's own.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/thread.h"

namespace tovra::host {

struct Frame {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Frame &) const = default;
};

struct OpenWindowEntry {
    std::string appId;
    Frame frame;
    bool operator==(const OpenWindowEntry &) const = default;
};

class OpenWindowsStore {
public:
    static constexpr double kSaveDelay = 0.5;

    // Loads path once; a missing, unreadable or undecodable file reads as no entries.
    explicit OpenWindowsStore(std::string path, double saveDelay = kSaveDelay);
    ~OpenWindowsStore(); // a pending write is dropped, as at quit
    OpenWindowsStore(const OpenWindowsStore &) = delete;
    OpenWindowsStore &operator=(const OpenWindowsStore &) = delete;

    // $HOME/.tovra/open_windows.json (the directory made when missing).
    static std::string storePath();
    static OpenWindowsStore &shared();

    std::vector<OpenWindowEntry> all() const;
    std::optional<Frame> frame(const std::string &appId) const;
    void record(const std::string &appId, Frame frame);
    void forget(const std::string &appId);
    // Forgets every one of the ids that has an entry, with one write when any had one; the
    // number forgotten.
    size_t forgetAll(const std::vector<std::string> &appIds);
    // The program is quitting: a pending save is written now, and the windows that close on the
    // way out change nothing, so the next launch reopens them where they were.
    void holdForQuit();
    // Writes a pending save now (tests, benchmarks); false when none was pending.
    bool flushPending();
    int writes() const;

    // The file's text for entries, and entries from a text (nullopt when it does not decode).
    static std::string encode(const std::vector<OpenWindowEntry> &entries);
    static std::optional<std::vector<OpenWindowEntry>> decode(std::string_view text);

private:
    void saverLoop();
    void writeLocked();

    const std::string path_;
    const double saveDelay_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::map<std::string, Frame> entries_;
    std::optional<double> saveAt_; // monotonic seconds of the pending write
    bool stop_ = false;
    bool held_ = false;
    int writes_ = 0;
    Thread saver_;
};

} // namespace tovra::host
