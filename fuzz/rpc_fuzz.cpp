// Frames, hellos and JSON-RPC messages from a socket: the frame reader over a stream of the
// input's bytes, then every payload as a hello and as a message in both codecs. None may
// crash; every message read must encode again in both codecs and read back the same kind.
#include "core/servers/frame.h"
#include "core/servers/rpc.h"

#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

using namespace tovra;

namespace {

void message(std::string_view payload) {
    rpc::parseHello(payload);
    for (rpc::Codec codec : {rpc::Codec::Json, rpc::Codec::MsgPack}) {
        Arena arena;
        auto v = rpc::decodePayload(arena, codec, payload);
        if (!v || !v->isObject())
            continue;
        auto m = rpc::envelopeFromObject(*v);
        if (!m)
            continue;
        if (m->kind == rpc::Kind::Request)
            rpc::requestEnvelope(*m);
        if (m->kind == rpc::Kind::Response)
            rpc::hostCallReply(*m);
        for (rpc::Codec out : {rpc::Codec::Json, rpc::Codec::MsgPack}) {
            std::string bytes = rpc::encode(out, *m);
            auto again = rpc::decodePayload(arena, out, bytes);
            if (!again)
                std::abort();
            auto m2 = rpc::envelopeFromObject(*again);
            if (!m2 || m2->kind != m->kind || m2->id != m->id)
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char *>(data), size);
    message(bytes);
    // The same bytes as a stream of frames (small inputs fit the socket buffer whole).
    if (size > 100000)
        return 0;
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
        return 0;
    int buf = 1 << 20;
    ::setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
    ::setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
    if (serve::sendAll(sv[0], data, size)) {
        ::shutdown(sv[0], SHUT_WR);
        serve::FrameReader reader(sv[1]);
        while (auto payload = reader.next())
            message(*payload);
    }
    ::close(sv[0]);
    ::close(sv[1]);
    return 0;
}
