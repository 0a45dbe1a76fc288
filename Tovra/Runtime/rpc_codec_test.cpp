#include "Tovra/Runtime/rpc_codec.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace tovra::host::rpc {
namespace {

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        if (!out.empty())
            out.push_back(' ');
        out.push_back(digits[static_cast<uint8_t>(c) >> 4]);
        out.push_back(digits[static_cast<uint8_t>(c) & 15]);
    }
    return out;
}

std::string unhex(std::string_view text) {
    std::string out;
    for (size_t i = 0; i + 1 < text.size() + 1; i += 3)
        out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

std::string encodeJson(std::string_view text) {
    Arena arena;
    auto v = json::parse(arena, text);
    EXPECT_TRUE(v) << text;
    std::string out;
    encodeMsgpackInto(*v, out);
    return out;
}

struct SocketPair {
    int fd[2];
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    ~SocketPair() {
        for (int f : fd)
            if (f >= 0)
                ::close(f);
    }
};

TEST(RpcCodec, HelloFrameIsExactBytes) {
    std::string hello = encodeHello({1, Codec::msgpack, Role::normal});
    EXPECT_EQ(hello, R"({"tovra_hello":1,"codec":"msgpack","role":"normal"})");
    EXPECT_EQ(hello.size(), 51u);
    EXPECT_EQ(encodeHello({1, Codec::json, Role::renderer}), R"({"tovra_hello":1,"codec":"json","role":"renderer"})");
    SocketPair p;
    ASSERT_TRUE(writeFrame(p.fd[0], hello));
    char head[4];
    ASSERT_EQ(::read(p.fd[1], head, 4), 4);
    EXPECT_EQ(hex({head, 4}), "00 00 00 33");
}

TEST(RpcCodec, EncodesEachValueInItsSmallestForm) {
    struct Case {
        const char *json;
        const char *bytes;
    } cases[] = {
        {"127", "7f"},         {"128", "cc 80"},       {"255", "cc ff"},
        {"256", "cd 01 00"},   {"65536", "ce 00 01 00 00"},
        {"-1", "ff"},          {"-32", "e0"},          {"-33", "d0 df"},
        {"-129", "d1 ff 7f"},  {"true", "c3"},         {"false", "c2"},
        {"null", "c0"},        {"1", "01"},            {"3.0", "03"},
        {"2.5", "cb 40 04 00 00 00 00 00 00"},
        {"9223372036854775808", "d3 80 00 00 00 00 00 00 00"},
        {R"({"a":[1,"b"]})", "81 a1 61 92 01 a1 62"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hex(encodeJson(c.json)), c.bytes) << c.json;
}

TEST(RpcCodec, LengthHeadersSwitchAtTheirLimits) {
    auto strOf = [](size_t n) { return "\"" + std::string(n, 'x') + "\""; };
    auto arrayOf = [](size_t n) {
        std::string s = "[";
        for (size_t i = 0; i < n; ++i)
            s += i ? ",0" : "0";
        return s + "]";
    };
    auto objectOf = [](size_t n) {
        std::string s = "{";
        for (size_t i = 0; i < n; ++i)
            s += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
        return s + "}";
    };
    EXPECT_EQ(hex(encodeJson(strOf(31)).substr(0, 1)), "bf");
    EXPECT_EQ(hex(encodeJson(strOf(32)).substr(0, 2)), "d9 20");
    EXPECT_EQ(hex(encodeJson(arrayOf(15)).substr(0, 1)), "9f");
    EXPECT_EQ(hex(encodeJson(arrayOf(16)).substr(0, 3)), "dc 00 10");
    EXPECT_EQ(hex(encodeJson(objectOf(16)).substr(0, 3)), "de 00 10");
}

TEST(RpcCodec, DecodesTheAcceptedFormsAndRefusesTheRest) {
    struct Case {
        const char *bytes;
        const char *json; // nullptr: the value fails
        size_t taken;
    } cases[] = {
        {"cf ff ff ff ff ff ff ff ff", "-1", 9},
        {"d2 ff ff ff ff", "-1", 5},
        {"ce ff ff ff ff", "4294967295", 5},
        {"ca 3f c0 00 00", "1.5", 5},
        {"82 a1 61 01 a1 61 02", R"({"a":2})", 7},
        {"81 01 02", R"({"1":2})", 3},
        {"81 c3 02", R"({"true":2})", 3},
        {"81 81 01 02 03", nullptr, 0}, // a map or an array is no key
        {"81 91 01 02", nullptr, 0},
        {"a1 ff", R"("")", 2},
        {"01 02", "1", 1},
        {"92 01 c4", nullptr, 0},
        {"c1", nullptr, 0},
        {"c4 01 00", nullptr, 0},
        {"d4 00 00", nullptr, 0},
        {"a3 61 62", nullptr, 0},
        {"dd ff ff ff ff", nullptr, 0},   // a count the input cannot hold
        {"df 00 01 00 00 01", nullptr, 0},
        {"d9", nullptr, 0},
    };
    for (const Case &c : cases) {
        Arena arena;
        std::string in = unhex(c.bytes);
        auto d = decodeMsgpackAt(arena, in, 0);
        if (c.json == nullptr) {
            EXPECT_FALSE(d) << c.bytes;
            continue;
        }
        ASSERT_TRUE(d) << c.bytes;
        EXPECT_EQ(json::toString(d->value), c.json) << c.bytes;
        EXPECT_EQ(d->taken, c.taken) << c.bytes;
    }
    Arena arena;
    EXPECT_FALSE(decodeMsgpackAt(arena, "\x01", 1)); // offset at the end
}

TEST(RpcCodec, NestingPastTheLimitFailsWithoutDeepRecursion) {
    Arena arena;
    std::string deep(kMaxDepth, '\x91');
    deep.push_back('\x01');
    EXPECT_TRUE(decodeMsgpackAt(arena, deep, 0));
    std::string tooDeep(100000, '\x91');
    tooDeep.push_back('\x01');
    EXPECT_FALSE(decodeMsgpackAt(arena, tooDeep, 0));
}

TEST(RpcCodec, RoundTripsThroughTheEncoder) {
    const char *text = R"({"id":7,"ok":true,"data":{"list":[null,false,-5,2.5,"é"],"n":-9223372036854775808}})";
    Arena arena;
    std::string bytes = encodeJson(text);
    auto d = decodeMsgpackAt(arena, bytes, 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->taken, bytes.size());
    EXPECT_EQ(json::toString(d->value), text);
}

TEST(RpcCodec, FramesEndAtStreamEndAndRefuseOversizedLengths) {
    {
        SocketPair p;
        ASSERT_EQ(::write(p.fd[0], "\0\0\0\0", 4), 4);
        auto f = readFrame(p.fd[1]);
        ASSERT_TRUE(f);
        EXPECT_TRUE(f->empty());
    }
    {
        SocketPair p; // end of stream inside the prefix
        ASSERT_EQ(::write(p.fd[0], "\0\0", 2), 2);
        ::shutdown(p.fd[0], SHUT_WR);
        EXPECT_FALSE(readFrame(p.fd[1]));
    }
    {
        SocketPair p; // end of stream inside the payload
        ASSERT_EQ(::write(p.fd[0], "\0\0\0\x05" "ab", 6), 6);
        ::shutdown(p.fd[0], SHUT_WR);
        EXPECT_FALSE(readFrame(p.fd[1]));
    }
    {
        SocketPair p; // one byte past 16 MiB is no frame, and nothing is reserved for it
        ASSERT_EQ(::write(p.fd[0], "\x01\0\0\x01", 4), 4);
        EXPECT_FALSE(readFrame(p.fd[1]));
    }
    {
        SocketPair p;
        ASSERT_TRUE(writeFrame(p.fd[0], "hello"));
        auto f = readFrame(p.fd[1]);
        ASSERT_TRUE(f);
        EXPECT_EQ(*f, "hello");
    }
    {
        SocketPair p; // the peer has gone: false, not SIGPIPE (the host ignores it)
        ::close(p.fd[1]);
        p.fd[1] = -1;
        signal(SIGPIPE, SIG_IGN);
        EXPECT_FALSE(writeFrame(p.fd[0], "x"));
    }
}

TEST(RpcCodec, DictionariesBecomeEnvelopes) {
    struct Case {
        const char *json;
        std::optional<Envelope::Kind> kind; // nullopt: not a message
        int64_t id;
        bool result, error;
    } cases[] = {
        {R"({"id":3,"result":{"ok":true}})", Envelope::Kind::response, 3, true, false},
        {R"({"method":"event","params":{}})", Envelope::Kind::notification, 0, false, false},
        {R"({"method":"x","id":null})", Envelope::Kind::request, 0, false, false},
        {R"({"method":"x","id":"12"})", Envelope::Kind::request, 12, false, false},
        {R"({"method":5})", std::nullopt, 0, false, false},
        {R"({"id":1,"error":5})", std::nullopt, 0, false, false},
        {R"({"id":1,"error":{"code":-32601,"message":"no"}})", Envelope::Kind::response, 1, false, true},
        {R"({})", Envelope::Kind::response, 0, false, false},
    };
    for (const Case &c : cases) {
        Arena arena;
        auto env = dictToEnvelope(*json::parse(arena, c.json));
        if (!c.kind) {
            EXPECT_FALSE(env) << c.json;
            continue;
        }
        ASSERT_TRUE(env) << c.json;
        EXPECT_EQ(env->kind, *c.kind) << c.json;
        EXPECT_EQ(env->id, c.id) << c.json;
        EXPECT_EQ(env->result.has_value(), c.result) << c.json;
        EXPECT_EQ(env->error.has_value(), c.error) << c.json;
    }
    Arena arena;
    auto err = dictToEnvelope(*json::parse(arena, R"({"id":1,"error":{"code":-32601,"message":"no","data":[1]}})"));
    EXPECT_EQ(err->error->code, -32601);
    EXPECT_EQ(err->error->message, "no");
    EXPECT_EQ(json::toString(*err->error->data), "[1]");
}

TEST(RpcCodec, EnvelopesBecomeDictionaries) {
    Arena arena;
    Envelope both;
    both.id = 4;
    both.result = json::Value::integer(1);
    both.error = RpcError{7, "bad", std::nullopt};
    EXPECT_EQ(json::toString(envelopeToDict(arena, both)),
              R"({"jsonrpc":"2.0","id":4,"error":{"code":7,"message":"bad"}})");
    Envelope none;
    none.id = 5;
    EXPECT_EQ(json::toString(envelopeToDict(arena, none)), R"({"jsonrpc":"2.0","id":5,"result":null})");
    Envelope req;
    req.kind = Envelope::Kind::request;
    req.id = 1;
    req.method = "log.tail";
    req.params = json::Value::object();
    EXPECT_EQ(json::toString(envelopeToDict(arena, req)), R"({"jsonrpc":"2.0","id":1,"method":"log.tail","params":{}})");
    Envelope note;
    note.kind = Envelope::Kind::notification;
    note.method = "event";
    note.params = json::Value::null();
    EXPECT_EQ(json::toString(envelopeToDict(arena, note)), R"({"jsonrpc":"2.0","method":"event","params":null})");
}

TEST(RpcCodec, CoerceIdIsLenientButNeverWraps) {
    struct Case {
        const char *json;
        int64_t id;
    } cases[] = {
        {"42", 42},           {R"("42")", 42},     {R"("+42")", 42},     {R"("-7")", -7},
        {R"(" 42")", 0},      {R"("4.2")", 0},     {R"("")", 0},         {R"("+")", 0},
        {R"("9223372036854775808")", 0},           {R"("-9223372036854775808")", INT64_MIN},
        {"4.9", 4},           {"-4.9", -4},        {"1e300", 0},         {"true", 1},
        {"false", 0},         {"null", 0},         {"[1]", 0},           {R"({"a":1})", 0},
        {"18446744073709551615", -1},
    };
    for (const Case &c : cases) {
        Arena arena;
        EXPECT_EQ(coerceId(*json::parse(arena, c.json)), c.id) << c.json;
    }
}

} // namespace
} // namespace tovra::host::rpc
