// The MessagePack reader must never crash, and whatever it accepts must write out, read back
// and write out again to the same bytes (bytes, not values: a NaN equals nothing). Checking
// UTF-8 refuses a subset of that.
#include "core/servers/msgpack.h"
#include "core/servers/rpc.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tovra::Arena arena;
    tovra::msgpack::Reader r{std::string_view(reinterpret_cast<const char *>(data), size), 0};
    auto v = tovra::msgpack::decodeValue(arena, r);
    // The UTF-8 check only ever refuses more: what it accepts, the plain reader accepts too.
    tovra::msgpack::Reader strict{r.bytes, 0, true};
    auto checked = tovra::msgpack::decodeValue(arena, strict);
    if (checked && (!v || strict.pos != r.pos))
        std::abort();
    // Skipping steps over exactly what decoding reads, at any depth.
    tovra::msgpack::Reader skip{r.bytes, 0};
    if (v && (!tovra::msgpack::skipValue(skip) || skip.pos != r.pos))
        std::abort();
    // The top level of a frame is read without recursing, whatever it holds.
    (void)tovra::rpc::decodeTopLevel(arena, tovra::rpc::Codec::MsgPack, r.bytes);
    (void)tovra::rpc::decodeTopLevel(arena, tovra::rpc::Codec::Json, r.bytes);
    if (!v)
        return 0;
    if (r.pos > size)
        std::abort();
    std::string once;
    tovra::msgpack::encodeValue(once, *v);
    tovra::msgpack::Reader again{once, 0};
    auto back = tovra::msgpack::decodeValue(arena, again);
    if (!back || again.pos != once.size())
        std::abort();
    std::string twice;
    tovra::msgpack::encodeValue(twice, *back);
    if (once != twice)
        std::abort();
    return 0;
}
