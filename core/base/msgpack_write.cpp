#include "core/base/msgpack_write.h"

namespace tovra::msgpack {

namespace {

void putHead(std::string &out, uint32_t n, uint8_t fix, uint32_t fixMax, uint8_t h16, uint8_t h32) {
    if (n <= fixMax)
        out.push_back(static_cast<char>(fix | n));
    else if (n <= 0xffff)
        appendBig<uint16_t>(out, h16, static_cast<uint16_t>(n));
    else
        appendBig<uint32_t>(out, h32, n);
}

} // namespace

void encodeInt(std::string &out, int64_t i) {
    if (i >= 0) {
        if (i <= 127)
            out.push_back(static_cast<char>(i));
        else if (i <= 0xff)
            appendBig<uint8_t>(out, 0xcc, static_cast<uint8_t>(i));
        else if (i <= 0xffff)
            appendBig<uint16_t>(out, 0xcd, static_cast<uint16_t>(i));
        else if (i <= 0xffffffffLL)
            appendBig<uint32_t>(out, 0xce, static_cast<uint32_t>(i));
        else
            appendBig<uint64_t>(out, 0xcf, static_cast<uint64_t>(i));
    } else {
        if (i >= -32)
            out.push_back(static_cast<char>(i)); // 0xe0 to 0xff
        else if (i >= -128)
            appendBig<int8_t>(out, 0xd0, static_cast<int8_t>(i));
        else if (i >= -32768)
            appendBig<int16_t>(out, 0xd1, static_cast<int16_t>(i));
        else if (i >= INT32_MIN)
            appendBig<int32_t>(out, 0xd2, static_cast<int32_t>(i));
        else
            appendBig<int64_t>(out, 0xd3, i);
    }
}

void encodeStr(std::string &out, std::string_view bytes) {
    auto n = static_cast<uint32_t>(bytes.size());
    if (n <= 31)
        out.push_back(static_cast<char>(0xa0 | n));
    else if (n <= 0xff)
        appendBig<uint8_t>(out, 0xd9, static_cast<uint8_t>(n));
    else if (n <= 0xffff)
        appendBig<uint16_t>(out, 0xda, static_cast<uint16_t>(n));
    else
        appendBig<uint32_t>(out, 0xdb, n);
    out.append(bytes);
}

void encodeArrayHeader(std::string &out, uint32_t count) { putHead(out, count, 0x90, 15, 0xdc, 0xdd); }
void encodeMapHeader(std::string &out, uint32_t count) { putHead(out, count, 0x80, 15, 0xde, 0xdf); }

} // namespace tovra::msgpack
