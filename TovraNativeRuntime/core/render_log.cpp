#include "TovraNativeRuntime/core/render_log.h"

#include <cstdio>
#include <string>

namespace tovra::native {

namespace {
std::function<void(std::string_view)> &sink() {
    static std::function<void(std::string_view)> s;
    return s;
}
} // namespace

void renderLog(std::string_view line) {
    if (sink()) {
        sink()(line);
        return;
    }
    std::string out(line);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stderr);
}

void setRenderLogSink(std::function<void(std::string_view)> s) { sink() = std::move(s); }

} // namespace tovra::native
