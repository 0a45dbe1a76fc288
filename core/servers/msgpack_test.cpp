#include "core/servers/msgpack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>

using namespace tovra;

namespace {

std::string hex(std::string_view bytes) {
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string unhex(std::string_view text) {
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == ' ')
            continue;
        out += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
        ++i;
    }
    return out;
}

std::string encodeJson(std::string_view jsonText) {
    Arena a;
    auto v = json::parse(a, jsonText);
    EXPECT_TRUE(v.has_value()) << jsonText;
    std::string out;
    msgpack::encodeValue(out, *v);
    return out;
}

Result<json::Value> decode(Arena &a, std::string_view bytes) {
    msgpack::Reader r{bytes, 0};
    return msgpack::decodeValue(a, r);
}

} // namespace

TEST(MsgPackWriter, SmallestFormForEachValue) {
    struct Case {
        const char *json;
        const char *bytes;
    } cases[] = {
        {"null", "c0"},
        {"false", "c2"},
        {"true", "c3"},
        {"0", "00"},
        {"127", "7f"},
        {"128", "cc 80"},
        {"255", "cc ff"},
        {"256", "cd 01 00"},
        {"65535", "cd ff ff"},
        {"65536", "ce 00 01 00 00"},
        {"4294967295", "ce ff ff ff ff"},
        {"4294967296", "cf 00 00 00 01 00 00 00 00"},
        {"-1", "ff"},
        {"-32", "e0"},
        {"-33", "d0 df"},
        {"-128", "d0 80"},
        {"-129", "d1 ff 7f"},
        {"-32768", "d1 80 00"},
        {"-32769", "d2 ff ff 7f ff"},
        {"-2147483648", "d2 80 00 00 00"},
        {"-2147483649", "d3 ff ff ff ff 7f ff ff ff"},
        {"1.0", "cb 3f f0 00 00 00 00 00 00"},
        {"\"\"", "a0"},
        {"\"ab\"", "a2 61 62"},
        {"[]", "90"},
        {"{}", "80"},
        {"[1,[2]]", "92 01 91 02"},
        {"{\"a\":1,\"b\":null}", "82 a1 61 01 a1 62 c0"},
        // Beyond 64 bits the reader keeps the digits; they travel as a str.
        {"123456789012345678901234567890", "be 31 32 33 34 35 36 37 38 39 30 31 32 33 34 35 36 37 38 39 30 31 32 33 "
                                           "34 35 36 37 38 39 30"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hex(encodeJson(c.json)), c.bytes) << c.json;
}

TEST(MsgPackWriter, LengthHeadsAtTheirBoundaries) {
    auto head = [](const std::string &bytes, size_t n) { return hex(bytes.substr(0, n)); };
    EXPECT_EQ(head(encodeJson("\"" + std::string(31, 'x') + "\""), 1), "bf");
    EXPECT_EQ(head(encodeJson("\"" + std::string(32, 'x') + "\""), 2), "d9 20");
    EXPECT_EQ(head(encodeJson("\"" + std::string(256, 'x') + "\""), 3), "da 01 00");
    EXPECT_EQ(head(encodeJson("\"" + std::string(65536, 'x') + "\""), 5), "db 00 01 00 00");

    auto array = [](size_t n) {
        std::string s = "[";
        for (size_t i = 0; i < n; ++i)
            s += i ? ",0" : "0";
        return s + "]";
    };
    EXPECT_EQ(head(encodeJson(array(15)), 1), "9f");
    EXPECT_EQ(head(encodeJson(array(16)), 3), "dc 00 10");
    EXPECT_EQ(head(encodeJson(array(65536)), 5), "dd 00 01 00 00");

    auto object = [](size_t n) {
        std::string s = "{";
        for (size_t i = 0; i < n; ++i)
            s += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
        return s + "}";
    };
    EXPECT_EQ(head(encodeJson(object(15)), 1), "8f");
    EXPECT_EQ(head(encodeJson(object(16)), 3), "de 00 10");
    EXPECT_EQ(head(encodeJson(object(65536)), 5), "df 00 01 00 00");
}

TEST(MsgPackReader, ValuesFromEveryForm) {
    struct Case {
        const char *bytes;
        const char *json;
    } cases[] = {
        {"7f", "127"},
        {"e0", "-32"},
        {"cc 80", "128"},
        {"cd 01 00", "256"},
        {"ce 00 01 00 00", "65536"},
        {"cf 7f ff ff ff ff ff ff ff", "9223372036854775807"},
        {"d0 df", "-33"},
        {"d1 80 00", "-32768"},
        {"d2 80 00 00 00", "-2147483648"},
        {"d3 80 00 00 00 00 00 00 00", "-9223372036854775808"},
        {"ca 3f c0 00 00", "1.5"},
        {"cb 3f f0 00 00 00 00 00 00", "1.0"},
        {"c0", "null"},
        {"c2", "false"},
        {"c3", "true"},
        {"a3 61 62 63", "\"abc\""},
        {"d9 01 78", "\"x\""},
        {"da 00 01 78", "\"x\""},
        {"db 00 00 00 01 78", "\"x\""},
        {"c4 03 61 62 63", "\"abc\""},
        {"c5 00 01 78", "\"x\""},
        {"c6 00 00 00 01 78", "\"x\""},
        {"92 01 a0", "[1,\"\"]"},
        {"dc 00 01 c0", "[null]"},
        {"dd 00 00 00 01 c3", "[true]"},
        {"81 a1 61 90", "{\"a\":[]}"},
        {"de 00 01 a1 61 01", "{\"a\":1}"},
        {"df 00 00 00 01 a1 61 01", "{\"a\":1}"},
        {"81 c4 01 6b 01", "{\"k\":1}"}, // a bin key
        // A repeated key keeps the first key's place and takes the later value.
        {"83 a1 61 01 a1 62 02 a1 61 03", "{\"a\":3,\"b\":2}"},
        // Bytes after the value are left unread.
        {"01 02", "1"},
    };
    for (const Case &c : cases) {
        Arena a;
        auto v = decode(a, unhex(c.bytes));
        ASSERT_TRUE(v.has_value()) << c.bytes << " " << errorName(v.error());
        auto want = json::parse(a, c.json);
        ASSERT_TRUE(want.has_value());
        EXPECT_EQ(json::toString(*v), json::toString(*want)) << c.bytes;
        EXPECT_EQ(v->kind(), want->kind()) << c.bytes;
    }
}

TEST(MsgPackReader, Uint64FromTwoToThe63IsAFloat) {
    Arena a;
    auto v = decode(a, unhex("cf 80 00 00 00 00 00 00 00"));
    ASSERT_TRUE(v.has_value());
    ASSERT_TRUE(v->isFloat());
    EXPECT_EQ(v->asFloat(), 9223372036854775808.0);
    auto f = decode(a, unhex("ca 3d cc cc cd")); // 0.1f
    ASSERT_TRUE(f && f->isFloat());
    EXPECT_EQ(f->asFloat(), static_cast<double>(0.1f));
}

TEST(MsgPackReader, RefusedInputs) {
    struct Case {
        const char *bytes;
        Error error;
    } cases[] = {
        {"", Error::Truncated},
        {"da 00 05 61 62", Error::Truncated},    // str 16 longer than the bytes left
        {"da 00", Error::Truncated},             // its length field cut short
        {"cd 01", Error::Truncated},
        {"cb 00 00 00", Error::Truncated},
        {"92 01", Error::Truncated},
        {"dd ff ff ff ff 00", Error::Truncated}, // a count far beyond the input
        {"df ff ff ff ff", Error::Truncated},
        {"81 a1 61", Error::Truncated},
        {"c1", Error::BadFormat},
        {"c7 01 00 00", Error::BadFormat}, // ext 8
        {"c8 00 01 00 00", Error::BadFormat},
        {"c9 00 00 00 01 00 00", Error::BadFormat},
        {"d4 00 00", Error::BadFormat}, // fixext 1
        {"d8 00", Error::BadFormat},    // fixext 16
        {"81 01 02", Error::BadFormat}, // integer key
        {"81 c0 02", Error::BadFormat}, // nil key
        {"81 90 02", Error::BadFormat}, // array key
        {"91 c1", Error::BadFormat},    // the error stops the array
    };
    for (const Case &c : cases) {
        Arena a;
        auto v = decode(a, unhex(c.bytes));
        ASSERT_FALSE(v.has_value()) << c.bytes;
        EXPECT_EQ(v.error(), c.error) << c.bytes << " gave " << errorName(v.error());
    }
}

TEST(MsgPackReader, Utf8IsCheckedWhenAsked) {
    struct Case {
        const char *bytes;
        bool valid;
    } cases[] = {
        {"a2 ff fe", false},             // str
        {"c4 02 ff fe", false},          // bin
        {"81 a1 ff 01", false},          // key
        {"91 a2 c0 af", false},          // overlong, inside an array
        {"a3 ed a0 80", false},          // a surrogate
        {"a2 e2 82", false},             // cut short
        {"a9 c3 a9 e2 82 ac f0 9f 98 80", true},
        {"81 a2 c3 a9 a0", true},
    };
    for (const Case &c : cases) {
        Arena a;
        std::string bytes = unhex(c.bytes);
        msgpack::Reader strict{bytes, 0, true};
        auto v = msgpack::decodeValue(a, strict);
        EXPECT_EQ(v.has_value(), c.valid) << c.bytes;
        if (!c.valid && !v)
            EXPECT_EQ(v.error(), Error::InvalidUtf8) << c.bytes;
        msgpack::Reader lenient{bytes, 0};
        EXPECT_TRUE(msgpack::decodeValue(a, lenient).has_value()) << c.bytes; // the bytes as they are
    }
}

TEST(MsgPackReader, NestingIsBounded) {
    Arena a;
    std::string ok(msgpack::kMaxDepth, static_cast<char>(0x91));
    ok += '\x01';
    EXPECT_TRUE(decode(a, ok).has_value());
    std::string deep(msgpack::kMaxDepth + 1, static_cast<char>(0x91));
    deep += '\x01';
    auto v = decode(a, deep);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error(), Error::BadFormat);
    // Far beyond the bound, maps as well: refused without exhausting the stack.
    std::string maps;
    for (int i = 0; i < 1000000; ++i)
        maps += "\x81\xa1k";
    v = decode(a, maps);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error(), Error::BadFormat);
}

TEST(MsgPackReader, ManyDistinctKeysStayLinear) {
    // 200,000 distinct keys: quadratic duplicate checks would take minutes.
    std::string bytes = unhex("df 00 03 0d 41"); // 200,001 pairs
    for (uint32_t i = 0; i < 200000; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "%06u", i);
        bytes += static_cast<char>(0xa6);
        bytes += key;
        bytes += '\x00';
    }
    bytes += "\xa6" "000007" "\x05"; // one repeat at the end
    Arena a;
    auto v = decode(a, bytes);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->size(), 200000u);
    ASSERT_NE(v->find("000007"), nullptr);
    EXPECT_EQ(v->find("000007")->asInt(), 5);
    EXPECT_EQ(v->memberBegin()[7].name, "000007");
}

TEST(MsgPackCodec, RoundTripsThroughTheCoreValue) {
    const char *texts[] = {
        "{\"jsonrpc\":\"2.0\",\"id\":-7,\"method\":\"tovra.list\",\"params\":{\"a\":[1,2.5,\"x\",null,true,{}]}}",
        "[-9223372036854775808,9223372036854775807,0.1,-0.0,1e300]",
        "\"\\u0000\\n\\u00e9\"",
    };
    for (const char *t : texts) {
        Arena a;
        auto v = json::parse(a, t);
        ASSERT_TRUE(v.has_value());
        std::string bytes;
        msgpack::encodeValue(bytes, *v);
        auto back = decode(a, bytes);
        ASSERT_TRUE(back.has_value()) << t;
        EXPECT_TRUE(json::equal(*v, *back)) << t;
        EXPECT_EQ(json::toString(*v), json::toString(*back));
    }
}

// The same bytes through the reference implementation in Python, both ways.
namespace {

std::string pythonWithMsgpack() {
    for (const char *py : {"/usr/bin/python3", "python3"}) {
        std::string cmd = std::string(py) + " -c 'import msgpack' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0)
            return py;
    }
    return "";
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(MsgPackCodec, AgreesWithPythonMsgpack) {
    std::string py = pythonWithMsgpack();
    if (py.empty())
        GTEST_SKIP() << "python3 with msgpack not available";
    char dir[] = "/tmp/tovra_msgpack_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string d = dir;
    const std::string value = "{\"s\":\"" + std::string(40, 'y') + "\",\"i\":[0,127,128,255,256,65535,65536,"
                              "4294967295,4294967296,-1,-32,-33,-128,-129,-32768,-32769,-2147483648,"
                              "-2147483649,-9223372036854775808,9223372036854775807],\"f\":[1.0,-2.5,1e-300],"
                              "\"n\":null,\"b\":[true,false],\"o\":{\"x\":{\"y\":[[]]}},\"e\":{},\"u\":\"\\u00e9\"}";
    Arena a;
    auto v = json::parse(a, value);
    ASSERT_TRUE(v.has_value());
    std::string ours;
    msgpack::encodeValue(ours, *v);
    {
        std::ofstream(d + "/ours.bin", std::ios::binary) << ours;
        std::ofstream(d + "/value.json") << value;
    }
    // Python packs the same JSON (its smallest forms must equal ours byte for byte) and
    // unpacks ours (it must read the same value back).
    const std::string script =
        "import json,msgpack,sys\n"
        "d=sys.argv[1]\n"
        "v=json.load(open(d+'/value.json'))\n"
        "open(d+'/theirs.bin','wb').write(msgpack.packb(v,use_bin_type=True))\n"
        "back=msgpack.unpackb(open(d+'/ours.bin','rb').read(),raw=False)\n"
        "sys.exit(0 if back==v else 3)\n";
    std::ofstream(d + "/check.py") << script;
    int rc = std::system((py + " " + d + "/check.py " + d).c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 0) << "python read our bytes differently";
    std::string theirs = readFile(d + "/theirs.bin");
    EXPECT_EQ(hex(theirs), hex(ours));
    auto back = decode(a, theirs);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(json::equal(*v, *back));
    std::system(("rm -rf " + d).c_str());
}
