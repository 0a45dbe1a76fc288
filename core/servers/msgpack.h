// MessagePack for the socket's binary codec. The core holds no MessagePack data of its own:
// messages are JSON values, so the writer maps each JSON value to the smallest MessagePack
// form that holds it and the reader maps a subset of MessagePack back.
//
// Reader mapping: ints (all widths), floats (32 widens to 64), nil, booleans, str and bin
// (both give strings), arrays and maps with str/bin keys. A uint 64 from 2^63 up becomes the
// nearest float. ext forms and 0xc1 are BadFormat; nesting beyond the depth bound is
// BadFormat; a length that runs past the input is Truncated.
#pragma once

#include "core/base/arena.h"
#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/msgpack_write.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tovra::msgpack {

// Nesting of arrays and maps that the reader accepts; the same bound as the JSON reader.
constexpr uint32_t kMaxDepth = 128;

// Appends the value. Memory exhaustion throws std::bad_alloc (from the string or the arena).
void encodeValue(std::string &out, const json::Value &v);

// A byte slice and the position that decoding advances. With requireUtf8, a str or bin (and
// so a key) whose bytes are not valid UTF-8 is InvalidUtf8, as the strict JSON reader has it.
struct Reader {
    std::string_view bytes;
    size_t pos = 0;
    bool requireUtf8 = false;
    size_t left() const { return bytes.size() - pos; }
};

// Decodes one value; strings, arrays and objects live in the arena. Bytes after the value
// are left unread. Errors: Truncated, BadFormat (OutOfMemory surfaces as std::bad_alloc).
Result<json::Value> decodeValue(Arena &arena, Reader &r, uint32_t maxDepth = kMaxDepth);

// Steps over one value of any depth without building it or recursing (ext forms and 0xc1
// are BadFormat, as in decodeValue). Errors: Truncated, BadFormat.
Status skipValue(Reader &r);
// A map key at the reader: a str or bin, as a view of the input.
Result<std::string_view> readKey(Reader &r);

// Each takes the reader after the length field and the length it gave.
Result<json::Value> decodeStr(Arena &arena, Reader &r, uint32_t length);
Result<json::Value> decodeArray(Arena &arena, Reader &r, uint32_t count, uint32_t depthLeft);
Result<json::Value> decodeMap(Arena &arena, Reader &r, uint32_t count, uint32_t depthLeft);

} // namespace tovra::msgpack
