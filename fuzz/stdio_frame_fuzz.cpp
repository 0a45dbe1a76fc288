// A child's output of any bytes: the frame reader returns whole bodies or an error and never
// reads past what it was given; a body read as a tools/call response gives an envelope that
// is one JSON value, or an error.
#include "core/base/arena.h"
#include "core/base/json.h"
#include "core/plugins/stdio_framing.h"
#include "core/plugins/stdio_plugin.h"

#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace tovra;
    std::string_view input(reinterpret_cast<const char *>(data), size);
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0)
        return 0;
    std::thread writer([&] {
        for (size_t off = 0; off < input.size();) {
            ssize_t n = ::write(p[1], input.data() + off, input.size() - off);
            if (n <= 0)
                break;
            off += size_t(n);
        }
        ::close(p[1]);
    });
    plugins::stdio::FrameReader reader(p[0], -1, "fuzz");
    size_t total = 0;
    for (;;) {
        auto body = reader.readFrame();
        if (!body)
            break;
        total += body->size();
        if (total > size)
            std::abort();
        if (auto envelope = plugins::StdioPlugin::interpretToolCallResponse(1, *body)) {
            Arena arena;
            if (!json::parse(arena, *envelope, {.maxBytes = size_t(64) << 20, .requireUtf8 = false}))
                std::abort();
        }
    }
    writer.join();
    ::close(p[0]);
    return 0;
}
