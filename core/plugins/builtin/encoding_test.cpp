#include "core/plugins/builtin/encoding.h"

#include "core/base/arena.h"
#include "core/base/json.h"
#include "core/packages/digest.h"
#include "core/plugins/builtin/builtin_plugins.h"
#include "core/plugins/builtin/codecs.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::plugins;

namespace {

std::string run(std::string_view action, std::string_view params) {
    auto r = encoding::dispatch(nullptr, action, params, PluginHost{});
    return r ? *r : std::string(errorName(r.error()));
}

std::string encodeParams(std::string_view bytes) {
    return R"({"bytes_b64":")" + tovra::encodeBase64(bytes) + "\"}";
}

// The "out" of an encode reply, or the error message.
std::string outOf(const std::string &reply) {
    Arena a;
    auto v = json::parse(a, reply);
    EXPECT_TRUE(v) << reply;
    if (!v)
        return "";
    if (const json::Value *d = v->findObject("data"))
        return std::string(d->stringOr("out", d->stringOr("bytes_b64", "")));
    return std::string(v->findObject("error")->stringOr("message", ""));
}

} // namespace

TEST(Encoding, EveryCodecRoundTrips) {
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(char(i));
    std::string inputs[] = {"", std::string(1, '\0'), std::string(7, '\0') + "x", "f", "fo", "foo", "foob", "fooba",
                            "foobar", all, all + all.substr(0, 3)};
    for (std::string_view codec : {"Base64", "Base32", "Base58", "Hex", "Ascii85"}) {
        for (const std::string &bytes : inputs) {
            std::string out = outOf(run("encode" + std::string(codec), encodeParams(bytes)));
            std::string params;
            json::appendQuoted(params, out);
            std::string back = outOf(run("decode" + std::string(codec), "{\"s\":" + params + "}"));
            EXPECT_EQ(back, tovra::encodeBase64(bytes)) << codec << " " << bytes.size();
        }
    }
}

TEST(Encoding, DecodersAndTheirEdges) {
    struct Case {
        std::string_view action;
        std::string_view s;
        std::string_view result; // base64 of the bytes, or the message
    } cases[] = {
        {"decodeBase32", "MZXW6YQ=", "Zm9vYg=="},
        {"decodeBase32", "MZXW6===", "Zm9v"},
        {"decodeBase32", "M", "invalid base32"},        // 1 character cannot end a group
        {"decodeBase32", "MZX", "invalid base32"},      // nor 3
        {"decodeBase32", "MY=A", "invalid base32"},     // "=" inside
        {"decodeBase32", "M1======", "invalid base32"}, // "1" is not in the alphabet
        {"decodeBase58", "1", "AA=="},
        {"decodeBase58", "1 1", "invalid base58"},
        {"decodeBase58", "O", "invalid base58"},
        {"decodeHex", "\tab\r\n01 ", "qwE="},
        {"decodeHex", "0g", "invalid hex"},
        {"decodeAscii85", "z", "AAAAAA=="},
        {"decodeAscii85", "!", "invalid ascii85"},      // a last group of one digit
        {"decodeAscii85", "!z", "invalid ascii85"},     // "z" inside a group
        {"decodeAscii85", "uuuuu", "invalid ascii85"},  // above 2^32 - 1
        {"decodeAscii85", "s8W-!", "/////w=="},         // exactly 2^32 - 1
        {"decodeAscii85", "v", "invalid ascii85"},
        {"decodeBase64", "QUJD RA==", "invalid base64"},
        {"decodeBase64", "", ""},
    };
    for (const Case &c : cases) {
        std::string params;
        json::appendQuoted(params, c.s);
        EXPECT_EQ(outOf(run(c.action, "{\"s\":" + params + "}")), c.result) << c.action << " " << c.s;
    }
}

TEST(Encoding, ParamsAreJson) {
    // The member is the params' own, escapes read as JSON, anything else is missing.
    EXPECT_EQ(outOf(run("encodeHex", R"({"note":"\"bytes_b64\":\"QUJD\"","bytes_b64":"QQ=="})")), "41");
    EXPECT_EQ(outOf(run("encodeHex", R"({"bytes_b64":"\u0051UJD"})")), "414243");
    for (std::string_view params : {"null", "{}", R"({"bytes_b64":7})", R"(["bytes_b64","QUJD"])", "{not json"})
        EXPECT_EQ(outOf(run("encodeHex", params)), "missing bytes_b64") << params;
    EXPECT_EQ(outOf(run("decodeHex", R"({"bytes_b64":"QUJD"})")), "missing s");
    EXPECT_EQ(outOf(run("encodeHex", R"({"bytes_b64":"QUJ"})")), "bytes_b64 not valid base64");
    EXPECT_EQ(run("encodeFoo\"", "{}"),
              R"({"ok":false,"error":{"code":"UNKNOWN_ACTION","message":"encoding.encodeFoo\""}})");
}

TEST(Encoding, Ascii85OutputIsEscaped) {
    // 1 * 85^4 + 59 * 85^3: the digits 1 and 59 are the characters " and \.
    std::string reply = run("encodeAscii85", R"({"bytes_b64":"BUVlUA=="})");
    EXPECT_EQ(reply, R"({"ok":true,"data":{"out":"\"\\!!!"}})");
    EXPECT_EQ(outOf(reply), "\"\\!!!");
    EXPECT_EQ(outOf(run("decodeAscii85", R"({"s":"\"\\!!!"})")), "BUVlUA==");
}

TEST(Encoding, Base58IsBounded) {
    std::string atBound(codecs::kBase58MaxBytes, '\xff');
    EXPECT_NE(outOf(run("encodeBase58", encodeParams(atBound))), "input too large");
    EXPECT_EQ(outOf(run("encodeBase58", encodeParams(atBound + "x"))), "input too large");
    std::string chars(codecs::kBase58MaxChars, 'z');
    EXPECT_NE(outOf(run("decodeBase58", "{\"s\":\"" + chars + "\"}")), "input too large");
    EXPECT_EQ(outOf(run("decodeBase58", "{\"s\":\"" + chars + "z\"}")), "input too large");
}

// The base change done one digit at a time, as the alphabet defines it.
std::string base58Reference(std::string_view bytes) {
    static constexpr char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    size_t zeros = 0;
    while (zeros < bytes.size() && bytes[zeros] == 0)
        ++zeros;
    std::vector<uint8_t> digits;
    for (size_t i = zeros; i < bytes.size(); ++i) {
        uint32_t carry = static_cast<unsigned char>(bytes[i]);
        for (uint8_t &d : digits) {
            carry += uint32_t(d) << 8;
            d = uint8_t(carry % 58);
            carry /= 58;
        }
        for (; carry > 0; carry /= 58)
            digits.push_back(uint8_t(carry % 58));
    }
    std::string out(zeros, '1');
    for (auto it = digits.rbegin(); it != digits.rend(); ++it)
        out.push_back(kAlphabet[*it]);
    return out;
}

// Lengths around every chunk and limb boundary, leading zero bytes, all-zero and all-0xff
// inputs, and the bound itself: the encoding matches the digit-by-digit one, and decoding
// gives the bytes back.
TEST(Encoding, Base58AgreesWithTheDigitByDigitConversion) {
    std::vector<std::string> inputs = {"", std::string(1, '\0'), std::string(7, '\0'), "\x01", "\xff",
                                       std::string(codecs::kBase58MaxBytes, '\xff'), std::string(3, '\0') + "\x3a"};
    uint32_t seed = 12345;
    for (size_t len : {1, 2, 3, 4, 5, 8, 9, 15, 16, 17, 31, 32, 33, 100, 257, 1000}) {
        for (size_t lead : {0, 1, 3}) {
            std::string b(lead, '\0');
            for (size_t i = 0; i < len; ++i) {
                seed = seed * 1103515245u + 12345u;
                b.push_back(char(seed >> 16));
            }
            inputs.push_back(b);
            inputs.push_back(std::string(lead, '\0') + std::string(len, '\xff'));
        }
    }
    for (const std::string &b : inputs) {
        std::string text = codecs::encodeBase58(b);
        ASSERT_EQ(text, base58Reference(b)) << b.size();
        auto back = codecs::decodeBase58(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(*back, b) << text;
    }
    // Decoding texts with digits that no encoding gives first ("1" runs, then others).
    EXPECT_EQ(codecs::decodeBase58("11"), std::string(2, '\0'));
    EXPECT_EQ(codecs::decodeBase58("z"), std::string(1, '\x39'));
    EXPECT_EQ(codecs::decodeBase58("1z"), std::string("\0\x39", 2));
    for (std::string_view bad : {"0", "zzzzzO", "abcdefghijkl0", "zz zz"})
        EXPECT_FALSE(codecs::decodeBase58(bad)) << bad;
}

TEST(BuiltinPlugins, ManifestsPassTheValidatorAndListTheActions) {
    Registry registry;
    auto states = builtin::registerStatic(registry);
    ASSERT_TRUE(states) << errorName(states.error());
    auto all = registry.list();
    ASSERT_EQ(all.size(), 6u);
    std::vector<std::string> order;
    for (const auto &p : all) {
        order.push_back(p.ns);
        EXPECT_EQ(p.version, "0.1.0");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"sysinfo", "clipboard", "encoding", "oauth", "fs", "hotkey"}));
    Arena a;
    auto doc = json::parse(a, builtin::manifestText("hotkey"));
    ASSERT_TRUE(doc);
    const json::Value &m = *doc->findObject("manifest");
    EXPECT_EQ(json::toString(*m.find("backend")),
              R"({"kind":"static","module":"tovra-plugin-hotkey","emits":["fired"]})");
    EXPECT_EQ(m.find("actions")->size(), 3u);
    EXPECT_EQ(json::toString((*m.find("actions"))[0]),
              R"({"name":"register","params":[{"key":"id","type":"string"},{"key":"key","type":"string"},)"
              R"({"key":"modifiers","type":"array"}],"result":[{"key":"ok","type":"boolean"}],)"
              R"("permission":"hotkey:register"})");
    EXPECT_TRUE(builtin::manifestText("hotkey").starts_with("{\n  \"manifest\": {\n    \"id\": \"hotkey\",\n"));
    // Each namespace reaches its own plugin.
    runtime::PluginCall call{"app", "default", "fs", "", "stat", "{}"};
    EXPECT_EQ(registry.dispatch(call).value(), R"({"ok":false,"error":{"code":"INVALID_PARAMS","message":"path"}})");
    EXPECT_EQ(errorName(builtin::registerStatic(registry).error()), "PluginAlreadyRegistered");
}
