#include "core/scripts/run_capture.h"

namespace tovra::scripts {

namespace {
thread_local RunCapture *tCapture = nullptr;
}

RunCapture *activeRunCapture() { return tCapture; }

void captureMessage(RunCapture &c, std::string_view message) {
    if (c.bytes.size() + message.size() <= kRunCaptureLimit) {
        c.bytes += message;
        c.bytes += '\n';
    } else if (!c.truncated) {
        c.truncated = true;
        c.bytes += kTruncatedMarker;
    }
}

ScopedRunCapture::ScopedRunCapture(RunCapture &capture) : previous_(tCapture) { tCapture = &capture; }
ScopedRunCapture::~ScopedRunCapture() { tCapture = previous_; }

} // namespace tovra::scripts
