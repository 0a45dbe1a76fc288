// The MessagePack forms that both ends of the runtime's socket write alike: integers, strings
// and the array and map headers, each in its smallest form, big-endian. How a JSON value maps
// onto them is each end's own choice.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovra::msgpack {

// Appends head and then the low sizeof(T) bytes of v, most significant first.
template <class T> void appendBig(std::string &out, uint8_t head, T v) {
    char buf[1 + sizeof(T)];
    buf[0] = static_cast<char>(head);
    auto u = static_cast<std::make_unsigned_t<T>>(v);
    for (size_t i = 0; i < sizeof(T); ++i)
        buf[1 + i] = static_cast<char>(u >> (8 * (sizeof(T) - 1 - i)));
    out.append(buf, sizeof buf);
}

void encodeInt(std::string &out, int64_t i);
// One str (fixstr, str 8, 16 or 32) holding the bytes unchanged.
void encodeStr(std::string &out, std::string_view bytes);
void encodeArrayHeader(std::string &out, uint32_t count);
void encodeMapHeader(std::string &out, uint32_t count);

} // namespace tovra::msgpack
