// Helpers the C-interface tests share.
#pragma once

#include "core/tovra.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tovra::api::test_support {

// A fresh directory under /tmp; the test removes it.
inline std::string tempDir(const char *prefix = "tovra-test") {
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    char *d = mkdtemp(tmpl.data());
    return d ? std::string(d) : std::string();
}

// Takes ownership of a text the core returned; "<null>" for NULL.
inline std::string take(char *text) {
    if (text == nullptr)
        return "<null>";
    std::string s(text);
    tovra_free_string(text);
    return s;
}

// A window sink that keeps the events it is given; the core may call it from any thread.
struct Sink {
    std::mutex mu;
    std::vector<std::string> events;
    static void call(void *ctx, const char *ev) {
        auto *s = static_cast<Sink *>(ctx);
        std::lock_guard lock(s->mu);
        s->events.emplace_back(ev);
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mu);
        return std::exchange(events, {});
    }
    // Waits until an event holding the text arrives (the loop delivers some later).
    bool waitFor(std::string_view text) {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(mu);
                for (const std::string &e : events)
                    if (e.find(text) != std::string::npos)
                        return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

} // namespace tovra::api::test_support
