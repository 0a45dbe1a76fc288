#include "core/plugins/builtin/encoding.h"

#include "core/base/arena.h"
#include "core/base/envelope.h"
#include "core/base/json.h"
#include "core/packages/digest.h"
#include "core/plugins/builtin/codecs.h"

#include <array>

namespace tovra::plugins::encoding {

namespace {

using Encoder = std::string (*)(std::string_view);
using Decoder = std::optional<std::string> (*)(std::string_view);

std::optional<std::string> decodeBase64(std::string_view s) {
    auto r = packages::decodeBase64(s);
    return r ? std::optional(std::move(*r)) : std::nullopt;
}

struct Codec {
    std::string_view encodeAction;
    std::string_view decodeAction;
    Encoder encode;
    Decoder decode;
    std::string_view invalid;
    size_t maxBytes; // bounds of the quadratic codec; 0 = none
    size_t maxChars;
};

constexpr std::array kCodecs = {
    Codec{"encodeBase64", "decodeBase64", packages::encodeBase64, decodeBase64, "invalid base64", 0, 0},
    Codec{"encodeBase32", "decodeBase32", codecs::encodeBase32, codecs::decodeBase32, "invalid base32", 0, 0},
    Codec{"encodeBase58", "decodeBase58", codecs::encodeBase58, codecs::decodeBase58, "invalid base58",
          codecs::kBase58MaxBytes, codecs::kBase58MaxChars},
    Codec{"encodeHex", "decodeHex", codecs::encodeHex, codecs::decodeHex, "invalid hex", 0, 0},
    Codec{"encodeAscii85", "decodeAscii85", codecs::encodeAscii85, codecs::decodeAscii85, "invalid ascii85", 0, 0},
};

std::string invalidParams(std::string_view message) { return errorReply("INVALID_PARAMS", message); }

// The params' string member, none when the params are not an object holding one.
std::optional<std::string_view> stringParam(Arena &arena, std::string_view paramsJson, std::string_view name) {
    auto params = json::parse(arena, paramsJson, {.requireUtf8 = false});
    if (!params)
        return std::nullopt;
    const json::Value *v = params->findString(name);
    if (v == nullptr)
        return std::nullopt;
    return v->asString();
}

std::string quotedReply(std::string_view member, std::string_view text) {
    std::string data = "{";
    json::appendQuoted(data, member);
    data += ':';
    json::appendQuoted(data, text);
    data += '}';
    return okReply(data);
}

std::string encode(const Codec &c, std::string_view paramsJson) {
    Arena arena;
    auto b64 = stringParam(arena, paramsJson, "bytes_b64");
    if (!b64)
        return invalidParams("missing bytes_b64");
    auto bytes = packages::decodeBase64(*b64);
    if (!bytes)
        return invalidParams("bytes_b64 not valid base64");
    if (c.maxBytes != 0 && bytes->size() > c.maxBytes)
        return invalidParams("input too large");
    return quotedReply("out", c.encode(*bytes));
}

std::string decode(const Codec &c, std::string_view paramsJson) {
    Arena arena;
    auto s = stringParam(arena, paramsJson, "s");
    if (!s)
        return invalidParams("missing s");
    if (c.maxChars != 0 && s->size() > c.maxChars)
        return invalidParams("input too large");
    auto bytes = c.decode(*s);
    if (!bytes)
        return invalidParams(c.invalid);
    return quotedReply("bytes_b64", packages::encodeBase64(*bytes));
}

} // namespace

Result<std::string> dispatch(void *, std::string_view action, std::string_view paramsJson, const PluginHost &) {
    for (const Codec &c : kCodecs) {
        if (action == c.encodeAction)
            return encode(c, paramsJson);
        if (action == c.decodeAction)
            return decode(c, paramsJson);
    }
    return errorReply("UNKNOWN_ACTION", "encoding." + std::string(action));
}

} // namespace tovra::plugins::encoding
