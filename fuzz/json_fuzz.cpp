// The JSON reader must never crash; whatever it accepts must write out as UTF-8 that a strict
// reader takes, and read back to an equal value (leniently read bytes that are no UTF-8 are
// written as U+FFFD, so there the written text must be a fixed point instead, and two names
// may become one); strings borrowed from the text read the same as copied ones; and the text
// with its lone-surrogate escapes replaced reads as the reader read the original.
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
        if (!tovra::json::isValidUtf8(out))
            std::abort();
        tovra::json::ParseOptions strictOpts = opts;
        strictOpts.requireUtf8 = true;
        auto again = tovra::json::parse(arena, out, strictOpts);
        // Leniently read names that differ only in bytes that are no UTF-8 are one name once
        // written; nothing else may keep the written text from reading back.
        if (!again && (strict || again.error() != tovra::Error::DuplicateMember))
            std::abort();
        if (again && (strict ? !tovra::json::equal(*v, *again) : tovra::json::toString(*again) != out))
            std::abort();
        opts.borrowStrings = true;
        auto borrowed = tovra::json::parse(arena, text, opts);
        if (!borrowed || !tovra::json::equal(*v, *borrowed))
            std::abort();
        opts.borrowStrings = false;
        std::string replaced(text);
        tovra::json::replaceLoneSurrogateEscapes(replaced);
        auto same = tovra::json::parse(arena, replaced, opts);
        if (!same || !tovra::json::equal(*v, *same))
            std::abort();
    }
    return 0;
}
