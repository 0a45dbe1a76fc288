// JSON-RPC 2.0 messages on the runtime's socket, and the translations between them and the
// core's envelopes: a request becomes a request envelope, a reply envelope becomes a
// response's result, an event becomes a notification, a host call becomes a request.
//
// The server never sends error responses; the member "jsonrpc" is written but never checked.
#pragma once

#include "core/base/arena.h"
#include "core/base/error.h"
#include "core/base/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::rpc {

enum class Codec : uint8_t { Json, MsgPack };

enum class Kind : uint8_t { Request, Response, Notification };

struct Message {
    Kind kind = Kind::Notification;
    int64_t id = 0;              // request, response
    // A request's id as its client wrote it when that is a string or a number other than a
    // 64-bit integer (JSON-RPC allows both); null otherwise. Responses carry it back unchanged.
    json::Value sentId;
    std::string_view method;     // request, notification
    json::Value params;          // request, notification; null when absent
    std::optional<json::Value> result; // response without error
    bool isError = false;        // response with an error member
    int64_t errorCode = 0;
    std::string_view errorMessage;
    std::optional<json::Value> errorData;

    static Message request(int64_t id, std::string_view method, json::Value params) {
        Message m;
        m.kind = Kind::Request;
        m.id = id;
        m.method = method;
        m.params = params;
        return m;
    }
    static Message notification(std::string_view method, json::Value params) {
        Message m;
        m.kind = Kind::Notification;
        m.method = method;
        m.params = params;
        return m;
    }
    static Message response(int64_t id, std::optional<json::Value> result) {
        Message m;
        m.kind = Kind::Response;
        m.id = id;
        m.result = result;
        return m;
    }
};

// An id or an error code read from any JSON value: integers as they are, floats truncated
// toward zero (0 outside the 64-bit range), decimal strings with an optional sign and single
// underscores between digits; anything else gives 0.
int64_t readIdOrCode(const json::Value &v);

// Reads a message from a decoded JSON object; BadEnvelope when it is not one. Views in the
// message point into the value's arena.
Result<Message> envelopeFromObject(const json::Value &obj);

// The payload of one frame. Memory exhaustion throws std::bad_alloc.
std::string encode(Codec codec, const Message &m);

// Decodes a frame payload in the connection's codec. Errors of the JSON reader or of the
// MessagePack reader (Truncated, BadFormat); the depth of both is bounded, and strings that
// are not valid UTF-8 are InvalidUtf8 in both.
// requireUtf8 false lets such bytes through (to find out whom to refuse).
Result<json::Value> decodePayload(Arena &arena, Codec codec, std::string_view payload, bool requireUtf8 = true);
// The top-level object of a payload that decodePayload refused as nested too deeply, with
// every member too deep to read replaced by null: enough to learn whom to answer. Nothing of
// it runs. Errors as decodePayload's when even that much cannot be read.
Result<json::Value> decodeTopLevel(Arena &arena, Codec codec, std::string_view payload);

// {"id":"<id>","action":"<method>","params":<params>} as compact JSON. <id> is the text of
// envelopeId.
std::string requestEnvelope(const Message &request);
// The request envelope's id: a string id itself, another number's JSON text, else the
// integer in decimal.
std::string envelopeId(const Message &request);

// What the response to a request needs of its id, kept past the request's frame.
struct ReplyId {
    int64_t number = 0;
    std::string sent;     // compact JSON of the id as sent when it is no integer; else empty
    std::string envelope; // envelopeId
};
ReplyId replyIdOf(const Message &request);
// The payload of the response with that id and result.
std::string encodeResponse(Codec codec, const ReplyId &id, const json::Value &result);

// The method of an event's notification: its string member "event", else "event".
std::string_view eventMethod(const json::Value &event);

// A host call's reply text from a response: its result as compact JSON, else "null".
std::string hostCallReply(const Message &response);

// ---- hello ----

enum class Role : uint8_t { Ordinary, Host, Watcher, Renderer };

struct Hello {
    Codec codec = Codec::Json;
    Role role = Role::Ordinary;
};

// The first frame: a JSON object with the member "tovra_hello" (any value), "codec" exactly
// "msgpack" for MessagePack, "role" exactly "host", "watcher" or "renderer". nullopt when
// the payload is not such an object.
std::optional<Hello> parseHello(std::string_view payload);

} // namespace tovra::rpc
