// The output a job run collects from its script: what __host_log writes on the thread while
// a capture is active there, up to kRunCaptureLimit bytes and one truncation marker. Each
// thread has its own pointer, so concurrent job runs never mix their output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovra::scripts {

inline constexpr size_t kRunCaptureLimit = 16383;
// "…(truncated)" and a line feed: 15 bytes.
inline constexpr std::string_view kTruncatedMarker = "\xE2\x80\xA6(truncated)\n";

struct RunCapture {
    std::string bytes;
    bool truncated = false;
};

// The calling thread's active capture; null when none.
RunCapture *activeRunCapture();

// Appends one logged message and its line feed while it fits the limit; the first message
// that does not fit appends the marker instead, later ones are dropped unless they fit.
void captureMessage(RunCapture &capture, std::string_view message);

// Makes a capture the calling thread's active one for its lifetime (around one script call).
class ScopedRunCapture {
public:
    explicit ScopedRunCapture(RunCapture &capture);
    ~ScopedRunCapture();
    ScopedRunCapture(const ScopedRunCapture &) = delete;
    ScopedRunCapture &operator=(const ScopedRunCapture &) = delete;

private:
    RunCapture *previous_;
};

} // namespace tovra::scripts
