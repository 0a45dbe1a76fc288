// The clipboard plugin: the platform clipboard's types, bytes, text and images for reading
// and writing (platform::clipboard*), and the watcher that raises "clipboard.changed"
// ({"changeCount":n}, source "clipboard") when its change count moves. Bytes cross as
// standard base64 in "bytes_b64". The dispatch keeps nothing between calls.
#pragma once

#include "core/base/thread.h"
#include "core/plugins/plugin.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace tovra::plugins::clipboard {

inline constexpr std::string_view kTextType = "public.utf8-plain-text";

// The plugin's dispatch; ctx unused.
Result<std::string> dispatch(void *ctx, std::string_view action, std::string_view paramsJson,
                             const PluginHost &host);

// Polls the change count every period on a thread of its own (16 MiB stack) and queues one
// event per period in which it moved, with the latest count. A platform installed meanwhile
// is a new baseline (its count at the install), not a change. The count present at start
// raises nothing.
class Watcher {
public:
    using EnqueueFn = std::function<void(std::string_view name, std::string_view payload, std::string_view source)>;
    static constexpr std::chrono::milliseconds kPeriod{250};

    // None when the thread cannot start.
    static std::unique_ptr<Watcher> start(EnqueueFn enqueue, std::chrono::milliseconds period = kPeriod);
    ~Watcher(); // stops
    // Ends the thread at once (not at the end of its period) and joins it.
    void stop();

private:
    struct Baseline {
        uint64_t generation;
        int64_t count;
    };
    Watcher() = default;
    void run(EnqueueFn enqueue, std::chrono::milliseconds period, Baseline from);

    std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    Thread thread_;
};

} // namespace tovra::plugins::clipboard
