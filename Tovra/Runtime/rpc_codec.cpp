#include "Tovra/Runtime/rpc_codec.h"

#include "core/base/msgpack_write.h"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unistd.h>
#include <unordered_map>

namespace tovra::host::rpc {

namespace {

std::string_view codecName(Codec c) { return c == Codec::json ? "json" : "msgpack"; }

std::string_view roleName(Role r) {
    switch (r) {
    case Role::normal: return "normal";
    case Role::host: return "host";
    case Role::watcher: return "watcher";
    case Role::renderer: return "renderer";
    }
    return "normal";
}

bool readExact(int fd, char *dst, size_t n) {
    while (n > 0) {
        ssize_t got = ::read(fd, dst, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        dst += got;
        n -= size_t(got);
    }
    return true;
}

uint64_t readBig(const char *p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = (v << 8) | static_cast<uint8_t>(p[i]);
    return v;
}

// Integral doubles within the signed range travel as integers, as JSON text gave them.
std::optional<int64_t> integralDouble(double d) {
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<int64_t>(d);
}

// Digits the JSON reader kept as text: an unsigned 64-bit integer, or else a double.
std::optional<uint64_t> numberTextUnsigned(std::string_view t) {
    uint64_t u = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), u);
    if (ec != std::errc() || p != t.data() + t.size())
        return std::nullopt;
    return u;
}

bool validUtf8(std::string_view s) {
    size_t i = 0, n = s.size();
    // Replies are mostly ASCII: skip it eight bytes at a time.
    while (i + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        if (w & 0x8080808080808080ull)
            break;
        i += 8;
    }
    while (i < n) {
        auto c = static_cast<uint8_t>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        if (c >= 0xc2 && c <= 0xdf) {
            len = 2;
            cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            len = 3;
            cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n)
            return false;
        for (size_t k = 1; k < len; ++k) {
            auto cc = static_cast<uint8_t>(s[i + k]);
            if ((cc & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)))
            return false;
        i += len;
    }
    return true;
}

struct Decoder {
    Arena &arena;
    std::string_view in;
    size_t pos;

    size_t left() const { return in.size() - pos; }

    std::optional<uint64_t> take(size_t n) {
        if (left() < n)
            return std::nullopt;
        uint64_t v = readBig(in.data() + pos, n);
        pos += n;
        return v;
    }

    std::optional<json::Value> str(uint64_t n) {
        if (left() < n)
            return std::nullopt;
        std::string_view bytes = in.substr(pos, n);
        pos += n;
        return json::Value::string(arena, validUtf8(bytes) ? bytes : std::string_view());
    }

    // A str key as a view of the input (the object copies it once); nullopt for another kind.
    std::optional<std::string_view> strKey() {
        if (pos >= in.size())
            return std::nullopt;
        auto b = static_cast<uint8_t>(in[pos]);
        uint64_t n;
        size_t head;
        if (b >= 0xa0 && b <= 0xbf) {
            n = b & 0x1f;
            head = 1;
        } else if (b >= 0xd9 && b <= 0xdb) {
            head = 1 + (size_t(1) << (b - 0xd9));
            if (left() < head)
                return std::nullopt;
            n = readBig(in.data() + pos + 1, head - 1);
        } else {
            return std::nullopt;
        }
        if (left() - head < n)
            return std::nullopt;
        std::string_view bytes = in.substr(pos + head, n);
        pos += head + n;
        return validUtf8(bytes) ? bytes : std::string_view();
    }

    // Every element takes at least one byte, so a count above what is left cannot be real.
    std::optional<json::Value> array(uint64_t count, uint32_t depth) {
        if (count > left() || depth >= kMaxDepth)
            return std::nullopt;
        json::Value a = json::Value::array();
        a.reserve(arena, count);
        for (uint64_t i = 0; i < count; ++i) {
            auto v = value(depth + 1);
            if (!v)
                return std::nullopt;
            a.push(arena, *v);
        }
        return a;
    }

    std::optional<json::Value> map(uint64_t count, uint32_t depth) {
        if (count > left() / 2 || depth >= kMaxDepth)
            return std::nullopt;
        json::Value o = json::Value::object();
        o.reserve(arena, count);
        // Large maps find repeated keys through an index, so many distinct keys cost linear time.
        constexpr uint64_t kIndexFrom = 16;
        std::unordered_map<std::string, uint32_t> index;
        auto put = [&](std::string_view key, const json::Value &v) {
            if (count < kIndexFrom) {
                o.set(arena, key, v);
                return;
            }
            auto [it, fresh] = index.try_emplace(std::string(key), static_cast<uint32_t>(o.size()));
            if (fresh)
                o.append(arena, key, v);
            else
                o.memberBegin()[it->second].value = v;
        };
        for (uint64_t i = 0; i < count; ++i) {
            size_t keyAt = pos;
            if (auto key = strKey()) {
                auto v = value(depth + 1);
                if (!v)
                    return std::nullopt;
                put(*key, *v);
                continue;
            }
            pos = keyAt;
            auto k = value(depth + 1);
            // A map or array as a key has no sound text: written as JSON and escaped again at
            // each level, nested ones would grow to gigabytes from a few hundred bytes.
            if (!k || k->isArray() || k->isObject())
                return std::nullopt;
            auto v = value(depth + 1);
            if (!v)
                return std::nullopt;
            if (k->isString()) {
                put(k->asString(), *v);
            } else {
                // A key of another kind goes by its JSON text (7 becomes "7").
                put(json::toString(*k), *v);
            }
        }
        return o;
    }

    std::optional<json::Value> value(uint32_t depth) {
        if (pos >= in.size())
            return std::nullopt;
        auto b = static_cast<uint8_t>(in[pos++]);
        if (b <= 0x7f)
            return json::Value::integer(b);
        if (b >= 0xe0)
            return json::Value::integer(static_cast<int8_t>(b));
        if (b >= 0x80 && b <= 0x8f)
            return map(b & 0x0f, depth);
        if (b >= 0x90 && b <= 0x9f)
            return array(b & 0x0f, depth);
        if (b >= 0xa0 && b <= 0xbf)
            return str(b & 0x1f);
        std::optional<uint64_t> n;
        switch (b) {
        case 0xc0: return json::Value::null();
        case 0xc2: return json::Value::boolean(false);
        case 0xc3: return json::Value::boolean(true);
        case 0xca:
            if (!(n = take(4)))
                return std::nullopt;
            return json::Value::number(std::bit_cast<float>(static_cast<uint32_t>(*n)));
        case 0xcb:
            if (!(n = take(8)))
                return std::nullopt;
            return json::Value::number(std::bit_cast<double>(*n));
        case 0xcc:
        case 0xcd:
        case 0xce:
        case 0xcf:
            if (!(n = take(size_t(1) << (b - 0xcc))))
                return std::nullopt;
            return json::Value::integer(static_cast<int64_t>(*n));
        case 0xd0:
            if (!(n = take(1)))
                return std::nullopt;
            return json::Value::integer(static_cast<int8_t>(*n));
        case 0xd1:
            if (!(n = take(2)))
                return std::nullopt;
            return json::Value::integer(static_cast<int16_t>(*n));
        case 0xd2:
            if (!(n = take(4)))
                return std::nullopt;
            return json::Value::integer(static_cast<int32_t>(*n));
        case 0xd3:
            if (!(n = take(8)))
                return std::nullopt;
            return json::Value::integer(static_cast<int64_t>(*n));
        case 0xd9:
        case 0xda:
        case 0xdb:
            if (!(n = take(size_t(1) << (b - 0xd9))))
                return std::nullopt;
            return str(*n);
        case 0xdc:
        case 0xdd:
            if (!(n = take(b == 0xdc ? 2 : 4)))
                return std::nullopt;
            return array(*n, depth);
        case 0xde:
        case 0xdf:
            if (!(n = take(b == 0xde ? 2 : 4)))
                return std::nullopt;
            return map(*n, depth);
        default: return std::nullopt; // 0xc1, bin, ext and fixext
        }
    }
};

} // namespace

std::string encodeHello(const Hello &hello) {
    std::string out = "{\"tovra_hello\":" + std::to_string(hello.proto) + ",\"codec\":\"";
    out += codecName(hello.codec);
    out += "\",\"role\":\"";
    out += roleName(hello.role);
    out += "\"}";
    return out;
}

bool writeFrame(int fd, std::string_view payload) {
    if (payload.size() > UINT32_MAX)
        return false;
    std::string buf;
    buf.reserve(4 + payload.size());
    auto n = static_cast<uint32_t>(payload.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        buf.push_back(static_cast<char>(n >> shift));
    buf.append(payload);
    size_t done = 0;
    while (done < buf.size()) {
        ssize_t put = ::write(fd, buf.data() + done, buf.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += size_t(put);
    }
    return true;
}

std::optional<std::string> readFrame(int fd) {
    char head[4];
    if (!readExact(fd, head, 4))
        return std::nullopt;
    auto n = static_cast<uint32_t>(readBig(head, 4));
    if (n > kMaxFrame)
        return std::nullopt;
    std::string payload(n, '\0');
    if (n > 0 && !readExact(fd, payload.data(), n))
        return std::nullopt;
    return payload;
}

json::Value envelopeToDict(Arena &arena, const Envelope &env) {
    json::Value d = json::Value::object();
    d.append(arena, "jsonrpc", json::Value::stringRef("2.0"));
    switch (env.kind) {
    case Envelope::Kind::request:
        d.append(arena, "id", json::Value::integer(env.id));
        [[fallthrough]];
    case Envelope::Kind::notification:
        d.append(arena, "method", json::Value::string(arena, env.method));
        d.append(arena, "params", env.params);
        return d;
    case Envelope::Kind::response:
        d.append(arena, "id", json::Value::integer(env.id));
        if (env.error) {
            json::Value e = json::Value::object();
            e.append(arena, "code", json::Value::integer(env.error->code));
            e.append(arena, "message", json::Value::string(arena, env.error->message));
            if (env.error->data)
                e.append(arena, "data", *env.error->data);
            d.append(arena, "error", e);
        } else {
            d.append(arena, "result", env.result ? *env.result : json::Value::null());
        }
        return d;
    }
    return d;
}

std::optional<Envelope> dictToEnvelope(const json::Value &dict) {
    if (!dict.isObject())
        return std::nullopt;
    Envelope env;
    const json::Value *id = dict.find("id");
    if (const json::Value *method = dict.find("method")) {
        if (!method->isString())
            return std::nullopt;
        env.method = std::string(method->asString());
        const json::Value *params = dict.find("params");
        env.params = params ? *params : json::Value::null();
        env.kind = id ? Envelope::Kind::request : Envelope::Kind::notification;
        env.id = id ? coerceId(*id) : 0;
        return env;
    }
    env.kind = Envelope::Kind::response;
    env.id = id ? coerceId(*id) : 0;
    if (const json::Value *error = dict.find("error")) {
        if (!error->isObject())
            return std::nullopt;
        RpcError e;
        const json::Value *code = error->find("code");
        e.code = code ? coerceId(*code) : 0;
        const json::Value *message = error->find("message");
        if (message && message->isString())
            e.message = std::string(message->asString());
        if (const json::Value *data = error->find("data"))
            e.data = *data;
        env.error = std::move(e);
        return env;
    }
    if (const json::Value *result = dict.find("result"))
        env.result = *result;
    return env;
}

void encodeMsgpackInto(const json::Value &v, std::string &out) {
    switch (v.kind()) {
    case json::Kind::Null: out.push_back(static_cast<char>(0xc0)); return;
    case json::Kind::Bool: out.push_back(static_cast<char>(v.asBool() ? 0xc3 : 0xc2)); return;
    case json::Kind::Int: msgpack::encodeInt(out, v.asInt()); return;
    case json::Kind::Float:
        if (auto i = integralDouble(v.asFloat()))
            msgpack::encodeInt(out, *i);
        else
            msgpack::appendBig<uint64_t>(out, 0xcb, std::bit_cast<uint64_t>(v.asFloat()));
        return;
    case json::Kind::NumberText: {
        // Digits past the signed range: the unsigned value's bits, else the nearest double.
        if (auto u = numberTextUnsigned(v.asString())) {
            msgpack::encodeInt(out, static_cast<int64_t>(*u));
            return;
        }
        double d = 0;
        std::string_view t = v.asString();
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
        if (ec != std::errc() && ec != std::errc::result_out_of_range)
            d = 0;
        msgpack::appendBig<uint64_t>(out, 0xcb, std::bit_cast<uint64_t>(d));
        return;
    }
    case json::Kind::String: msgpack::encodeStr(out, v.asString()); return;
    case json::Kind::Array:
        msgpack::encodeArrayHeader(out, static_cast<uint32_t>(v.size()));
        for (const json::Value &item : v)
            encodeMsgpackInto(item, out);
        return;
    case json::Kind::Object:
        msgpack::encodeMapHeader(out, static_cast<uint32_t>(v.size()));
        for (const json::Member *m = v.memberBegin(); m != v.memberEnd(); ++m) {
            msgpack::encodeStr(out, m->name);
            encodeMsgpackInto(m->value, out);
        }
        return;
    }
    out.push_back(static_cast<char>(0xc0));
}

std::optional<Decoded> decodeMsgpackAt(Arena &arena, std::string_view bytes, size_t offset) {
    if (offset >= bytes.size())
        return std::nullopt;
    Decoder d{arena, bytes, offset};
    auto v = d.value(0);
    if (!v)
        return std::nullopt;
    return Decoded{*v, d.pos - offset};
}

int64_t coerceId(const json::Value &v) {
    switch (v.kind()) {
    case json::Kind::Int: return v.asInt();
    case json::Kind::Bool: return v.asBool() ? 1 : 0;
    case json::Kind::Float: {
        double d = v.asFloat();
        if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return 0;
        return static_cast<int64_t>(d);
    }
    case json::Kind::NumberText: {
        if (auto u = numberTextUnsigned(v.asString()))
            return static_cast<int64_t>(*u);
        return 0;
    }
    case json::Kind::String: {
        std::string_view s = v.asString();
        bool negative = false;
        if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
            negative = s[0] == '-';
            s.remove_prefix(1);
        }
        if (s.empty())
            return 0;
        uint64_t mag = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), mag);
        if (ec != std::errc() || p != s.data() + s.size())
            return 0;
        if (negative)
            return mag <= uint64_t(INT64_MAX) + 1 ? static_cast<int64_t>(0 - mag) : 0;
        return mag <= uint64_t(INT64_MAX) ? static_cast<int64_t>(mag) : 0;
    }
    default: return 0;
    }
}

} // namespace tovra::host::rpc
