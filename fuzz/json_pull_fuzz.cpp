// The pull reader accepts exactly what the tree reader accepts (same depth, strict UTF-8), and
// a walk of it meets the same values: kinds, member names in order, decoded strings.
#include "core/base/json.h"
#include "core/base/json_pull.h"

#include <cstdlib>

namespace {

using tovra::json::PullReader;
using tovra::json::Value;
using Next = PullReader::Next;

void check(bool ok) {
    if (!ok)
        std::abort();
}

// Walks the next value of the reader beside the tree's value.
void walk(PullReader &in, const Value &v) {
    switch (in.peek()) {
    case Next::Object: {
        check(v.isObject());
        check(in.enterObject());
        const tovra::json::Member *m = v.memberBegin();
        std::string_view name;
        while (in.nextMember(name)) {
            check(m != v.memberEnd() && m->name == name);
            walk(in, m->value);
            ++m;
        }
        check(!in.failed() && m == v.memberEnd());
        return;
    }
    case Next::Array: {
        check(v.isArray());
        check(in.enterArray());
        size_t i = 0;
        while (in.nextItem()) {
            check(i < v.size());
            walk(in, v[i++]);
        }
        check(!in.failed() && i == v.size());
        return;
    }
    case Next::String: {
        std::string_view s;
        check(in.readString(s) && v.isString() && s == v.asString());
        return;
    }
    case Next::True: check(v.isTrue()); break;
    case Next::False: check(v.isBool() && !v.asBool()); break;
    case Next::Null: check(v.isNull()); break;
    case Next::Number: check(v.isNumber()); break;
    case Next::Bad: std::abort();
    }
    check(in.skipValue());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    tovra::Arena arena;
    // Small limits too, so that the depth and size bounds are met on both sides.
    for (uint32_t depth : {64u, 3u}) {
        for (size_t maxBytes : {size_t(1) << 20, size_t(16)}) {
            auto tree = tovra::json::parse(arena, text, {.maxDepth = depth, .maxBytes = maxBytes});
            PullReader skipped(text, depth, maxBytes);
            bool accepted = skipped.skipValue() && skipped.finish();
            check(accepted == tree.has_value());
            if (!tree)
                continue;
            PullReader walked(text, depth, maxBytes);
            walk(walked, *tree);
            check(walked.finish());
        }
    }
    return 0;
}
