// The host's MessagePack reader must never crash; whatever it accepts must write out, read
// back and write out again to the same bytes, and must take no more bytes than it was given.
#include "Tovra/Runtime/rpc_codec.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace tovra::host::rpc;
    tovra::Arena arena;
    std::string_view in(reinterpret_cast<const char *>(data), size);
    auto v = decodeMsgpackAt(arena, in, 0);
    if (!v)
        return 0;
    if (v->taken == 0 || v->taken > size)
        std::abort();
    (void)dictToEnvelope(v->value);
    std::string once;
    encodeMsgpackInto(v->value, once);
    auto back = decodeMsgpackAt(arena, once, 0);
    if (!back || back->taken != once.size())
        std::abort();
    std::string twice;
    encodeMsgpackInto(back->value, twice);
    if (once != twice)
        std::abort();
    return 0;
}
