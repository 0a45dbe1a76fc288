// The process-wide store of toasts: at most five across all tovras, oldest first, each
// removed when its duration has passed. Toolkit-free: the widget layer installs the timer
// that schedules removals and draws the groups. Main thread only.
#pragma once

#include "TovraNativeRuntime/core/signal.h"
#include "TovraNativeRuntime/core/value.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::native {

struct ToastEntry {
    int64_t id = 0;
    std::string appId, title, desc, color, icon, position;
    bool operator==(const ToastEntry &) const = default;
};

class ToastStore {
public:
    static constexpr size_t kMaxToasts = 5;
    // What the core gives a toast that lacks them; a toast without them would hold a place
    // and never be drawn nor removed.
    static constexpr std::string_view kDefaultPosition = "top";
    static constexpr double kDefaultDurationMs = 4000;
    // Group order of drawing.
    static constexpr std::array<std::string_view, 6> kPositions = {"top-start",    "top",    "top-end",
                                                                   "bottom-start", "bottom", "bottom-end"};

    using Scheduler = std::function<void(double ms, std::function<void()> fire)>;

    static ToastStore &shared();

    // Runs fire after ms; without one, removals by time never happen.
    void setScheduler(Scheduler s) { scheduler_ = std::move(s); }
    // params: an object, or a text taken as the title; anything else pushes nothing. The id,
    // or nullopt when nothing was stored (no title and no description).
    std::optional<int64_t> push(std::string_view appId, const std::optional<Value> &params);
    void remove(int64_t id);
    const std::vector<ToastEntry> &toasts() const { return toasts_; }
    // The tovra's toasts at one position in drawing order: top groups newest first, bottom
    // groups newest last.
    std::vector<ToastEntry> group(std::string_view appId, std::string_view position) const;
    // Empties the store (tests).
    void clear();

    Signal changed;

private:
    std::vector<ToastEntry> toasts_;
    int64_t nextId_ = 1;
    Scheduler scheduler_;
};

} // namespace tovra::native
