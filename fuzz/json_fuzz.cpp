// The JSON reader must never crash, and whatever it accepts must write out and read back
// to an equal value; strings borrowed from the text read the same as copied ones.
#include "core/base/json.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tovra::Arena arena;
    std::string_view text(reinterpret_cast<const char *>(data), size);
    for (bool strict : {true, false}) {
        tovra::json::ParseOptions opts;
        opts.requireUtf8 = strict;
        opts.maxDepth = 64;
        auto v = tovra::json::parse(arena, text, opts);
        if (!v)
            continue;
        std::string out = tovra::json::toString(*v);
        auto again = tovra::json::parse(arena, out, opts);
        if (!again || !tovra::json::equal(*v, *again))
            std::abort();
        opts.borrowStrings = true;
        auto borrowed = tovra::json::parse(arena, text, opts);
        if (!borrowed || !tovra::json::equal(*v, *borrowed))
            std::abort();
    }
    return 0;
}
