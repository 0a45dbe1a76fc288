// The host's end of the runtime socket's protocol: length-prefixed frames, the hello that
// opens a connection, JSON-RPC 2.0 messages as envelopes, and MessagePack for their values.
// Stateless; every operation may run on any thread. Nothing here throws on bad input or logs:
// failures come back as nullopt or false and the caller decides what to say.
#pragma once

#include "core/base/arena.h"
#include "core/base/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::host::rpc {

// What the reader accepts from a peer. The server's frames are at most 16 MiB, and its
// values nest no deeper than its own JSON reader allows.
constexpr uint32_t kMaxFrame = uint32_t(16) << 20;
constexpr uint32_t kMaxDepth = 128;

enum class Codec { json, msgpack };
enum class Role { normal, host, watcher, renderer };

struct Hello {
    int proto = 1;
    Codec codec = Codec::msgpack;
    Role role = Role::normal;
};

struct RpcError {
    int64_t code = 0;
    std::string message;
    std::optional<json::Value> data;
};

// One JSON-RPC message. Values live in the arena of whoever built the envelope.
struct Envelope {
    enum class Kind { request, response, notification };
    Kind kind = Kind::response;
    int64_t id = 0;
    std::string method;
    json::Value params;                 // request, notification
    std::optional<json::Value> result;  // response
    std::optional<RpcError> error;      // response
};

std::string encodeHello(const Hello &hello);

// The whole frame or false. Interrupted writes are retried; a write of 0 or less otherwise
// ends it (a short write leaves the stream unusable, so the caller drops the connection).
bool writeFrame(int fd, std::string_view payload);
// The next payload; nullopt at end of stream, on a read error or for a length above kMaxFrame.
std::optional<std::string> readFrame(int fd);

json::Value envelopeToDict(Arena &arena, const Envelope &env);
std::optional<Envelope> dictToEnvelope(const json::Value &dict);

void encodeMsgpackInto(const json::Value &value, std::string &out);

struct Decoded {
    json::Value value;
    size_t taken = 0;
};
// One value at offset; nullopt for a bad or truncated value, a count the remaining bytes
// cannot hold, or nesting past kMaxDepth.
std::optional<Decoded> decodeMsgpackAt(Arena &arena, std::string_view bytes, size_t offset);

// Lenient id and numeric parameter conversion; 0 when the value cannot be converted.
int64_t coerceId(const json::Value &value);

} // namespace tovra::host::rpc
