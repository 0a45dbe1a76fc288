#include "core/servers/msgpack.h"

#include <bit>
#include <cstring>
#include <unordered_map>

namespace tovra::msgpack {

namespace {

uint64_t readBig(const char *p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = (v << 8) | static_cast<uint8_t>(p[i]);
    return v;
}

// Takes an n-byte big-endian field; Truncated when fewer bytes are left.
Result<uint64_t> take(Reader &r, size_t n) {
    if (r.left() < n)
        return fail(Error::Truncated);
    uint64_t v = readBig(r.bytes.data() + r.pos, n);
    r.pos += n;
    return v;
}

} // namespace

// A map key: a str or bin, as a view of the input (the object copies it once).
Result<std::string_view> readKey(Reader &r) {
    if (r.left() == 0)
        return fail(Error::Truncated);
    auto b = static_cast<uint8_t>(r.bytes[r.pos++]);
    uint64_t n;
    if (b >= 0xa0 && b <= 0xbf)
        n = b & 0x1f;
    else if (b == 0xd9 || b == 0xc4)
        n = TRY(take(r, 1));
    else if (b == 0xda || b == 0xc5)
        n = TRY(take(r, 2));
    else if (b == 0xdb || b == 0xc6)
        n = TRY(take(r, 4));
    else
        return fail(Error::BadFormat); // any other value is no key
    if (r.left() < n)
        return fail(Error::Truncated);
    std::string_view key = r.bytes.substr(r.pos, n);
    if (r.requireUtf8 && !json::isValidUtf8(key))
        return fail(Error::InvalidUtf8);
    r.pos += n;
    return key;
}


void encodeValue(std::string &out, const json::Value &v) {
    switch (v.kind()) {
    case json::Kind::Null:
        out.push_back(static_cast<char>(0xc0));
        return;
    case json::Kind::Bool:
        out.push_back(static_cast<char>(v.asBool() ? 0xc3 : 0xc2));
        return;
    case json::Kind::Int:
        encodeInt(out, v.asInt());
        return;
    case json::Kind::Float:
        appendBig<uint64_t>(out, 0xcb, std::bit_cast<uint64_t>(v.asFloat()));
        return;
    case json::Kind::NumberText:
    case json::Kind::String:
        encodeStr(out, v.asString());
        return;
    case json::Kind::Array:
        encodeArrayHeader(out, static_cast<uint32_t>(v.size()));
        for (const json::Value &item : v)
            encodeValue(out, item);
        return;
    case json::Kind::Object:
        encodeMapHeader(out, static_cast<uint32_t>(v.size()));
        for (const json::Member *m = v.memberBegin(); m != v.memberEnd(); ++m) {
            encodeStr(out, m->name);
            encodeValue(out, m->value);
        }
        return;
    }
}

Result<json::Value> decodeStr(Arena &arena, Reader &r, uint32_t length) {
    if (r.left() < length)
        return fail(Error::Truncated);
    std::string_view bytes = r.bytes.substr(r.pos, length);
    if (r.requireUtf8 && !json::isValidUtf8(bytes))
        return fail(Error::InvalidUtf8);
    json::Value s = json::Value::string(arena, bytes);
    r.pos += length;
    return s;
}

Result<json::Value> decodeArray(Arena &arena, Reader &r, uint32_t count, uint32_t depthLeft) {
    if (depthLeft == 0)
        return fail(Error::BadFormat);
    if (r.left() < count) // every element takes at least one byte
        return fail(Error::Truncated);
    json::Value arr = json::Value::array();
    for (uint32_t i = 0; i < count; ++i)
        arr.push(arena, TRY(decodeValue(arena, r, depthLeft - 1)));
    return arr;
}

Result<json::Value> decodeMap(Arena &arena, Reader &r, uint32_t count, uint32_t depthLeft) {
    if (depthLeft == 0)
        return fail(Error::BadFormat);
    if (r.left() / 2 < count) // a key and a value take at least one byte each
        return fail(Error::Truncated);
    json::Value obj = json::Value::object();
    // Small maps look repeated keys up in place; large ones through an index, so a frame of
    // many distinct keys costs linear time.
    constexpr uint32_t kIndexFrom = 16;
    std::unordered_map<std::string_view, uint32_t> index;
    for (uint32_t i = 0; i < count; ++i) {
        std::string_view name = TRY(readKey(r));
        json::Value value = TRY(decodeValue(arena, r, depthLeft - 1));
        if (count < kIndexFrom) {
            if (json::Value *existing = obj.find(name))
                *existing = value;
            else
                obj.append(arena, name, value);
            continue;
        }
        auto [it, fresh] = index.try_emplace(name, static_cast<uint32_t>(obj.size()));
        if (!fresh) {
            obj.memberBegin()[it->second].value = value;
            continue;
        }
        obj.append(arena, name, value); // the index keeps viewing the input, which outlives it
    }
    return obj;
}

Result<json::Value> decodeValue(Arena &arena, Reader &r, uint32_t maxDepth) {
    if (r.left() == 0)
        return fail(Error::Truncated);
    auto b = static_cast<uint8_t>(r.bytes[r.pos++]);
    if (b <= 0x7f)
        return json::Value::integer(b);
    if (b >= 0xe0)
        return json::Value::integer(static_cast<int8_t>(b));
    if (b <= 0x8f)
        return decodeMap(arena, r, b & 0x0f, maxDepth);
    if (b <= 0x9f)
        return decodeArray(arena, r, b & 0x0f, maxDepth);
    if (b <= 0xbf)
        return decodeStr(arena, r, b & 0x1f);
    switch (b) {
    case 0xc0:
        return json::Value::null();
    case 0xc2:
        return json::Value::boolean(false);
    case 0xc3:
        return json::Value::boolean(true);
    case 0xc4:
    case 0xd9:
        return decodeStr(arena, r, static_cast<uint32_t>(TRY(take(r, 1))));
    case 0xc5:
    case 0xda:
        return decodeStr(arena, r, static_cast<uint32_t>(TRY(take(r, 2))));
    case 0xc6:
    case 0xdb:
        return decodeStr(arena, r, static_cast<uint32_t>(TRY(take(r, 4))));
    case 0xca:
        return json::Value::number(std::bit_cast<float>(static_cast<uint32_t>(TRY(take(r, 4)))));
    case 0xcb:
        return json::Value::number(std::bit_cast<double>(TRY(take(r, 8))));
    case 0xcc:
        return json::Value::integer(static_cast<int64_t>(TRY(take(r, 1))));
    case 0xcd:
        return json::Value::integer(static_cast<int64_t>(TRY(take(r, 2))));
    case 0xce:
        return json::Value::integer(static_cast<int64_t>(TRY(take(r, 4))));
    case 0xcf: {
        uint64_t u = TRY(take(r, 8));
        if (u < (uint64_t(1) << 63))
            return json::Value::integer(static_cast<int64_t>(u));
        return json::Value::number(static_cast<double>(u));
    }
    case 0xd0:
        return json::Value::integer(static_cast<int8_t>(TRY(take(r, 1))));
    case 0xd1:
        return json::Value::integer(static_cast<int16_t>(TRY(take(r, 2))));
    case 0xd2:
        return json::Value::integer(static_cast<int32_t>(TRY(take(r, 4))));
    case 0xd3:
        return json::Value::integer(static_cast<int64_t>(TRY(take(r, 8))));
    case 0xdc:
        return decodeArray(arena, r, static_cast<uint32_t>(TRY(take(r, 2))), maxDepth);
    case 0xdd:
        return decodeArray(arena, r, static_cast<uint32_t>(TRY(take(r, 4))), maxDepth);
    case 0xde:
        return decodeMap(arena, r, static_cast<uint32_t>(TRY(take(r, 2))), maxDepth);
    case 0xdf:
        return decodeMap(arena, r, static_cast<uint32_t>(TRY(take(r, 4))), maxDepth);
    default: // 0xc1, ext 8/16/32, fixext 1 to 16
        return fail(Error::BadFormat);
    }
}

Status skipValue(Reader &r) {
    // Values still to step over: containers add their elements instead of recursing.
    uint64_t pending = 1;
    while (pending > 0) {
        --pending;
        if (r.left() == 0)
            return fail(Error::Truncated);
        auto b = static_cast<uint8_t>(r.bytes[r.pos++]);
        uint64_t skip = 0;
        if (b <= 0x7f || b >= 0xe0 || b == 0xc0 || b == 0xc2 || b == 0xc3) {
        } else if (b <= 0x8f) {
            pending += 2 * uint64_t(b & 0x0f);
        } else if (b <= 0x9f) {
            pending += b & 0x0f;
        } else if (b <= 0xbf) {
            skip = b & 0x1f;
        } else {
            switch (b) {
            case 0xc4: case 0xd9: skip = TRY(take(r, 1)); break;
            case 0xc5: case 0xda: skip = TRY(take(r, 2)); break;
            case 0xc6: case 0xdb: skip = TRY(take(r, 4)); break;
            case 0xca: skip = 4; break;
            case 0xcb: skip = 8; break;
            case 0xcc: case 0xd0: skip = 1; break;
            case 0xcd: case 0xd1: skip = 2; break;
            case 0xce: case 0xd2: skip = 4; break;
            case 0xcf: case 0xd3: skip = 8; break;
            case 0xdc: pending += TRY(take(r, 2)); break;
            case 0xdd: pending += TRY(take(r, 4)); break;
            case 0xde: pending += 2 * TRY(take(r, 2)); break;
            case 0xdf: pending += 2 * TRY(take(r, 4)); break;
            default: return fail(Error::BadFormat);
            }
        }
        if (r.left() < skip || pending > r.left()) // every pending value takes a byte at least
            return fail(Error::Truncated);
        r.pos += skip;
    }
    return {};
}

} // namespace tovra::msgpack
