#include "core/servers/rpc.h"

#include "core/servers/msgpack.h"

#include <gtest/gtest.h>

using namespace tovra;
using rpc::Kind;

namespace {

json::Value parse(Arena &a, std::string_view text) {
    auto v = json::parse(a, text);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? *v : json::Value();
}

} // namespace

TEST(RpcIds, ReadFromAnyValue) {
    struct Case {
        const char *json;
        int64_t id;
    } cases[] = {
        {"42", 42},
        {"\"42\"", 42},
        {"\"-7\"", -7},
        {"\"+8\"", 8},
        {"\"4x\"", 0},
        {"\"1_000\"", 1000},
        {"\"1__0\"", 0},
        {"\"_1\"", 0},
        {"\"1_\"", 0},
        {"\"\"", 0},
        {"\"-\"", 0},
        {"\"9223372036854775807\"", INT64_MAX},
        {"\"-9223372036854775808\"", INT64_MIN},
        {"\"9223372036854775808\"", 0},
        {"3.9", 3},
        {"-3.9", -3},
        {"1e300", 0},
        {"true", 0},
        {"null", 0},
        {"[1]", 0},
        {"{}", 0},
    };
    for (const Case &c : cases) {
        Arena a;
        EXPECT_EQ(rpc::readIdOrCode(parse(a, c.json)), c.id) << c.json;
    }
}

TEST(RpcMessages, DecodedByTheirMembers) {
    Arena a;
    // The method decides: with both method and result it is a request.
    auto m = rpc::envelopeFromObject(parse(a, R"({"method":"x","result":1,"id":5})"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, Kind::Request);
    EXPECT_EQ(m->id, 5);
    EXPECT_TRUE(m->params.isNull());

    m = rpc::envelopeFromObject(parse(a, R"({"method":"tovra.list"})"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, Kind::Notification);

    m = rpc::envelopeFromObject(parse(a, R"({"method":"m","id":null,"params":[1]})"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, Kind::Request);
    EXPECT_EQ(m->id, 0);
    EXPECT_EQ(json::toString(m->params), "[1]");

    m = rpc::envelopeFromObject(parse(a, R"({"jsonrpc":"1.0"})"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, Kind::Response);
    EXPECT_EQ(m->id, 0);
    EXPECT_FALSE(m->result.has_value());
    EXPECT_FALSE(m->isError);

    m = rpc::envelopeFromObject(parse(a, R"({"id":"9","result":{"ok":true}})"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, 9);
    ASSERT_TRUE(m->result.has_value());
    EXPECT_EQ(rpc::hostCallReply(*m), R"({"ok":true})");

    m = rpc::envelopeFromObject(parse(a, R"({"id":3,"error":{"code":"-32601","message":7,"data":[1]}})"));
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->isError);
    EXPECT_EQ(m->errorCode, -32601);
    EXPECT_EQ(m->errorMessage, "");
    ASSERT_TRUE(m->errorData.has_value());
    EXPECT_EQ(rpc::hostCallReply(*m), "null");

    for (const char *bad : {R"({"method":1})", R"({"error":"boom"})", R"([1])", R"("x")"}) {
        auto r = rpc::envelopeFromObject(parse(a, bad));
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), Error::BadEnvelope);
    }
}

TEST(RpcMessages, WrittenAsJsonText) {
    Arena a;
    EXPECT_EQ(rpc::encode(rpc::Codec::Json, rpc::Message::request(-5, "host.x", parse(a, R"({"a":"\""})"))),
              R"({"jsonrpc":"2.0","id":-5,"method":"host.x","params":{"a":"\""}})");
    EXPECT_EQ(rpc::encode(rpc::Codec::Json, rpc::Message::response(1, std::nullopt)),
              R"({"jsonrpc":"2.0","id":1,"result":null})");
    EXPECT_EQ(rpc::encode(rpc::Codec::Json, rpc::Message::notification("event", json::Value())),
              R"({"jsonrpc":"2.0","method":"event","params":null})");
    rpc::Message err = rpc::Message::response(2, std::nullopt);
    err.isError = true;
    err.errorCode = -1;
    err.errorMessage = "no";
    err.errorData = json::Value::integer(4);
    // JSON text leaves the error's data out; MessagePack carries it.
    EXPECT_EQ(rpc::encode(rpc::Codec::Json, err), R"({"jsonrpc":"2.0","id":2,"error":{"code":-1,"message":"no"}})");
    std::string packed = rpc::encode(rpc::Codec::MsgPack, err);
    msgpack::Reader r{packed, 0};
    auto v = msgpack::decodeValue(a, r);
    ASSERT_TRUE(v);
    EXPECT_EQ(json::toString(*v), R"({"jsonrpc":"2.0","id":2,"error":{"code":-1,"message":"no","data":4}})");
}

TEST(RpcMessages, MsgPackMapsKeepTheJsonOrder) {
    Arena a;
    struct Case {
        rpc::Message m;
        const char *json;
    } cases[] = {
        {rpc::Message::request(7, "m", parse(a, "[1]")), R"({"jsonrpc":"2.0","id":7,"method":"m","params":[1]})"},
        {rpc::Message::response(8, std::nullopt), R"({"jsonrpc":"2.0","id":8,"result":null})"},
        {rpc::Message::response(8, parse(a, R"({"ok":true})")), R"({"jsonrpc":"2.0","id":8,"result":{"ok":true}})"},
        {rpc::Message::notification("window.closed", parse(a, "{}")),
         R"({"jsonrpc":"2.0","method":"window.closed","params":{}})"},
    };
    for (const Case &c : cases) {
        std::string packed = rpc::encode(rpc::Codec::MsgPack, c.m);
        auto v = rpc::decodePayload(a, rpc::Codec::MsgPack, packed);
        ASSERT_TRUE(v);
        EXPECT_EQ(json::toString(*v), c.json);
        // The same message read back from both codecs.
        auto viaJson = rpc::decodePayload(a, rpc::Codec::Json, rpc::encode(rpc::Codec::Json, c.m));
        ASSERT_TRUE(viaJson);
        EXPECT_TRUE(json::equal(*v, *viaJson));
    }
}

TEST(RpcMessages, RequestEnvelopeAndEventMethod) {
    Arena a;
    auto m = rpc::envelopeFromObject(parse(a, R"({"id":-5,"method":"tovra.list"})"));
    ASSERT_TRUE(m);
    EXPECT_EQ(rpc::requestEnvelope(*m), R"({"id":"-5","action":"tovra.list","params":null})");
    m = rpc::envelopeFromObject(parse(a, R"({"id":1,"method":"a\"b","params":{"x":1}})"));
    ASSERT_TRUE(m);
    EXPECT_EQ(rpc::requestEnvelope(*m), R"({"id":"1","action":"a\"b","params":{"x":1}})");

    EXPECT_EQ(rpc::eventMethod(parse(a, R"({"type":"event","event":"window.closed"})")), "window.closed");
    EXPECT_EQ(rpc::eventMethod(parse(a, R"({"type":"event","kind":"state.changed","path":"/a"})")), "event");
    EXPECT_EQ(rpc::eventMethod(parse(a, R"({"event":3})")), "event");
    EXPECT_EQ(rpc::eventMethod(parse(a, "[1]")), "event");
}

TEST(RpcHello, CodecAndRoleExactly) {
    struct Case {
        const char *payload;
        bool valid;
        rpc::Codec codec;
        rpc::Role role;
    } cases[] = {
        {R"({"tovra_hello":1})", true, rpc::Codec::Json, rpc::Role::Ordinary},
        {R"({"tovra_hello":"yes","codec":"msgpack","role":"watcher"})", true, rpc::Codec::MsgPack,
         rpc::Role::Watcher},
        {R"({"tovra_hello":null,"codec":"MsgPack","role":"Host"})", true, rpc::Codec::Json, rpc::Role::Ordinary},
        {R"({"tovra_hello":1,"codec":"json","role":"host"})", true, rpc::Codec::Json, rpc::Role::Host},
        {R"({"tovra_hello":1,"role":"renderer","extra":[1]})", true, rpc::Codec::Json, rpc::Role::Renderer},
        {R"({"tovra_hello":1,"codec":1,"role":["host"]})", true, rpc::Codec::Json, rpc::Role::Ordinary},
        {R"([{"tovra_hello":1}])", false, {}, {}},
        {R"({"codec":"msgpack"})", false, {}, {}},
        {"\x81\xabtovra_hello\x01", false, {}, {}}, // a hello in MessagePack is no hello
        {R"({"tovra_hello":1)", false, {}, {}},
    };
    for (const Case &c : cases) {
        auto h = rpc::parseHello(c.payload);
        ASSERT_EQ(h.has_value(), c.valid) << c.payload;
        if (!h)
            continue;
        EXPECT_EQ(h->codec, c.codec) << c.payload;
        EXPECT_EQ(h->role, c.role) << c.payload;
    }
}
