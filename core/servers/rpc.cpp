#include "core/servers/rpc.h"

#include "core/servers/msgpack.h"

#include <charconv>
#include <cmath>

namespace tovra::rpc {

namespace {

int64_t parseDecimal(std::string_view s) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i == s.size())
        return 0;
    // Accumulated as a negative number so that the most negative value fits.
    int64_t acc = 0;
    bool lastDigit = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c == '_') {
            if (!lastDigit || i + 1 == s.size())
                return 0;
            lastDigit = false;
            continue;
        }
        if (c < '0' || c > '9')
            return 0;
        int d = c - '0';
        if (acc < (INT64_MIN + d) / 10)
            return 0;
        acc = acc * 10 - d;
        lastDigit = true;
    }
    if (!lastDigit)
        return 0;
    if (negative)
        return acc;
    if (acc == INT64_MIN)
        return 0;
    return -acc;
}

json::ParseOptions payloadOptions() {
    json::ParseOptions o;
    o.maxDepth = msgpack::kMaxDepth;
    o.maxBytes = size_t(16) << 20;
    // Text that is not UTF-8 would reach storage and every JSON peer that reads it back.
    o.requireUtf8 = true;
    return o;
}

void writeJson(std::string &out, const Message &m) {
    out += "{\"jsonrpc\":\"2.0\"";
    if (m.kind != Kind::Notification) {
        out += ",\"id\":";
        if (m.sentId.isNull())
            out += std::to_string(m.id);
        else
            json::write(m.sentId, out);
    }
    switch (m.kind) {
    case Kind::Request:
    case Kind::Notification:
        out += ",\"method\":";
        json::appendQuoted(out, m.method);
        out += ",\"params\":";
        json::write(m.params, out);
        break;
    case Kind::Response:
        if (m.isError) {
            out += ",\"error\":{\"code\":";
            out += std::to_string(m.errorCode);
            out += ",\"message\":";
            json::appendQuoted(out, m.errorMessage);
            out += '}';
        } else {
            out += ",\"result\":";
            if (m.result)
                json::write(*m.result, out);
            else
                out += "null";
        }
        break;
    }
    out += '}';
}

void writeMsgPack(std::string &out, const Message &m) {
    uint32_t members = m.kind == Kind::Notification ? 3 : (m.kind == Kind::Request ? 4 : 3);
    out.push_back(static_cast<char>(0x80 | members));
    msgpack::encodeStr(out, "jsonrpc");
    msgpack::encodeStr(out, "2.0");
    if (m.kind != Kind::Notification) {
        msgpack::encodeStr(out, "id");
        msgpack::encodeValue(out, m.sentId.isNull() ? json::Value::integer(m.id) : m.sentId);
    }
    switch (m.kind) {
    case Kind::Request:
    case Kind::Notification:
        msgpack::encodeStr(out, "method");
        msgpack::encodeStr(out, m.method);
        msgpack::encodeStr(out, "params");
        msgpack::encodeValue(out, m.params);
        break;
    case Kind::Response:
        if (m.isError) {
            msgpack::encodeStr(out, "error");
            out.push_back(static_cast<char>(0x80 | (m.errorData ? 3 : 2)));
            msgpack::encodeStr(out, "code");
            msgpack::encodeValue(out, json::Value::integer(m.errorCode));
            msgpack::encodeStr(out, "message");
            msgpack::encodeStr(out, m.errorMessage);
            if (m.errorData) {
                msgpack::encodeStr(out, "data");
                msgpack::encodeValue(out, *m.errorData);
            }
        } else {
            msgpack::encodeStr(out, "result");
            msgpack::encodeValue(out, m.result ? *m.result : json::Value::null());
        }
        break;
    }
}

} // namespace

int64_t readIdOrCode(const json::Value &v) {
    switch (v.kind()) {
    case json::Kind::Int:
        return v.asInt();
    case json::Kind::Float: {
        double d = std::trunc(v.asFloat());
        // 2^63 is exactly representable; anything at or beyond it (and NaN) has no id.
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
            return 0;
        return static_cast<int64_t>(d);
    }
    case json::Kind::String:
        return parseDecimal(v.asString());
    default:
        return 0;
    }
}

Result<Message> envelopeFromObject(const json::Value &obj) {
    if (!obj.isObject())
        return fail(Error::BadEnvelope);
    Message m;
    if (const json::Value *method = obj.find("method")) {
        if (!method->isString())
            return fail(Error::BadEnvelope);
        m.method = method->asString();
        if (const json::Value *params = obj.find("params"))
            m.params = *params;
        const json::Value *id = obj.find("id");
        if (id == nullptr) {
            m.kind = Kind::Notification;
            return m;
        }
        m.kind = Kind::Request;
        m.id = readIdOrCode(*id);
        if (id->isString() || id->kind() == json::Kind::Float || id->kind() == json::Kind::NumberText)
            m.sentId = *id;
        return m;
    }
    m.kind = Kind::Response;
    if (const json::Value *id = obj.find("id"))
        m.id = readIdOrCode(*id);
    const json::Value *error = obj.find("error");
    if (error == nullptr) {
        if (const json::Value *result = obj.find("result"))
            m.result = *result;
        return m;
    }
    if (!error->isObject())
        return fail(Error::BadEnvelope);
    m.isError = true;
    if (const json::Value *code = error->find("code"))
        m.errorCode = readIdOrCode(*code);
    if (const json::Value *message = error->findString("message"))
        m.errorMessage = message->asString();
    if (const json::Value *data = error->find("data"))
        m.errorData = *data;
    return m;
}

std::string encode(Codec codec, const Message &m) {
    std::string out;
    if (codec == Codec::MsgPack)
        writeMsgPack(out, m);
    else
        writeJson(out, m);
    return out;
}

Result<json::Value> decodePayload(Arena &arena, Codec codec, std::string_view payload, bool requireUtf8) {
    if (codec == Codec::Json) {
        json::ParseOptions o = payloadOptions();
        o.requireUtf8 = requireUtf8;
        return json::parse(arena, payload, o);
    }
    msgpack::Reader r{payload, 0, requireUtf8};
    return msgpack::decodeValue(arena, r);
}

namespace {

// The end of the JSON value starting at `at` (after blanks), found by counting brackets rather
// than by recursing; npos when the text ends first.
size_t jsonValueEnd(std::string_view text, size_t at) {
    size_t depth = 0;
    for (size_t i = at; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
            if (i >= text.size())
                return std::string_view::npos;
            if (depth == 0)
                return i + 1;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (depth == 0)
                return i; // a scalar's end: the container's close
            if (--depth == 0)
                return i + 1;
        } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (i > at)
                return i;
        }
    }
    return depth == 0 && at < text.size() ? text.size() : std::string_view::npos;
}

size_t skipBlanks(std::string_view text, size_t i) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
        ++i;
    return i;
}

Result<json::Value> jsonTopLevel(Arena &arena, std::string_view text) {
    json::ParseOptions o = payloadOptions();
    size_t i = skipBlanks(text, 0);
    if (i >= text.size() || text[i] != '{')
        return fail(Error::BadJson);
    json::Value obj = json::Value::object();
    i = skipBlanks(text, i + 1);
    while (i < text.size() && text[i] != '}') {
        size_t keyEnd = jsonValueEnd(text, i);
        if (text[i] != '"' || keyEnd == std::string_view::npos)
            return fail(Error::BadJson);
        json::Value key = TRY(json::parse(arena, text.substr(i, keyEnd - i), o));
        i = skipBlanks(text, keyEnd);
        if (i >= text.size() || text[i] != ':')
            return fail(Error::BadJson);
        i = skipBlanks(text, i + 1);
        size_t end = jsonValueEnd(text, i);
        if (end == std::string_view::npos)
            return fail(Error::BadJson);
        auto value = json::parse(arena, text.substr(i, end - i), o);
        obj.append(arena, key.asString(), value ? *value : json::Value::null());
        i = skipBlanks(text, end);
        if (i < text.size() && text[i] == ',')
            i = skipBlanks(text, i + 1);
    }
    return obj;
}

Result<json::Value> msgpackTopLevel(Arena &arena, std::string_view bytes) {
    msgpack::Reader r{bytes, 0, true};
    if (r.left() == 0)
        return fail(Error::Truncated);
    auto b = static_cast<uint8_t>(bytes[0]);
    uint64_t count;
    if (b >= 0x80 && b <= 0x8f) {
        count = b & 0x0f;
        r.pos = 1;
    } else if ((b == 0xde && bytes.size() >= 3) || (b == 0xdf && bytes.size() >= 5)) {
        size_t n = b == 0xde ? 2 : 4;
        count = 0;
        for (size_t k = 1; k <= n; ++k)
            count = (count << 8) | static_cast<uint8_t>(bytes[k]);
        r.pos = 1 + n;
    } else {
        return fail(Error::BadFormat);
    }
    json::Value obj = json::Value::object();
    for (uint64_t k = 0; k < count; ++k) {
        std::string_view name = TRY(msgpack::readKey(r));
        size_t at = r.pos;
        auto value = msgpack::decodeValue(arena, r);
        if (!value) {
            r.pos = at;
            TRY_STATUS(msgpack::skipValue(r));
        }
        obj.append(arena, name, value ? *value : json::Value::null());
    }
    return obj;
}

} // namespace

Result<json::Value> decodeTopLevel(Arena &arena, Codec codec, std::string_view payload) {
    return codec == Codec::Json ? jsonTopLevel(arena, payload) : msgpackTopLevel(arena, payload);
}

std::string envelopeId(const Message &request) {
    if (request.sentId.isString())
        return std::string(request.sentId.asString());
    if (!request.sentId.isNull())
        return json::toString(request.sentId);
    return std::to_string(request.id);
}

ReplyId replyIdOf(const Message &request) {
    ReplyId r;
    r.number = request.id;
    if (!request.sentId.isNull())
        r.sent = json::toString(request.sentId);
    r.envelope = envelopeId(request);
    return r;
}

std::string encodeResponse(Codec codec, const ReplyId &id, const json::Value &result) {
    Message m = Message::response(id.number, result);
    Arena a;
    if (!id.sent.empty())
        if (auto v = json::parse(a, id.sent, payloadOptions()))
            m.sentId = *v;
    return encode(codec, m);
}

std::string requestEnvelope(const Message &request) {
    std::string out;
    out += "{\"id\":";
    json::appendQuoted(out, envelopeId(request));
    out += ",\"action\":";
    json::appendQuoted(out, request.method);
    out += ",\"params\":";
    json::write(request.params, out);
    out += '}';
    return out;
}

std::string_view eventMethod(const json::Value &event) {
    if (const json::Value *name = event.findString("event"))
        return name->asString();
    return "event";
}

std::string hostCallReply(const Message &response) {
    if (response.isError || !response.result)
        return "null";
    return json::toString(*response.result);
}

std::optional<Hello> parseHello(std::string_view payload) {
    Arena arena;
    auto v = json::parse(arena, payload, payloadOptions());
    if (!v || !v->isObject() || v->find("tovra_hello") == nullptr)
        return std::nullopt;
    Hello h;
    if (const json::Value *codec = v->findString("codec"); codec && codec->asString() == "msgpack")
        h.codec = Codec::MsgPack;
    if (const json::Value *role = v->findString("role")) {
        std::string_view r = role->asString();
        if (r == "host")
            h.role = Role::Host;
        else if (r == "watcher")
            h.role = Role::Watcher;
        else if (r == "renderer")
            h.role = Role::Renderer;
    }
    return h;
}

} // namespace tovra::rpc
