// The socket-verb dispatcher: one table of (name, body) for the verbs that clients of a
// runtime send, then the bridge and plugin actions, then "UNKNOWN_VERB".
#pragma once

#include "core/api/core.h"
#include "core/base/envelope.h"

#include <span>

namespace tovra::api {

// Where a request came from. Only the host's own in-process dispatch may skip the user's
// confirmation of an install ("trusted"); a request that arrived over a socket never can.
enum class RequestOrigin { Socket, InProcess };

struct VerbCall {
    Core &core;
    Arena &arena;
    std::string_view id;       // "" when the request had none
    std::string_view action;
    const json::Value &params; // an object
    std::string_view request;  // the request text as received
    RequestOrigin origin = RequestOrigin::Socket;
    // Offered by a C entry: a verb may write its reply here instead and answer "", and the
    // entry hands that memory over without a copy.
    MallocText *handOver = nullptr;
};

// A body answers the whole reply envelope; an error value becomes an INTERNAL envelope.
using VerbBody = Result<std::string> (*)(VerbCall &);

struct VerbRow {
    std::string_view name;
    VerbBody body;
};

// Every verb the dispatcher knows. Each module adds its rows to the table in verbs.cpp.
std::span<const VerbRow> verbTable();

// Runs the socket verb that a request envelope names, on the calling thread. A request that
// is not JSON or not an object gets a VALIDATION_MANIFEST envelope. Fails only when memory
// runs out. With `handOver`, the reply may come back in it instead (then the result is "").
Result<std::string> dispatchSocketRequest(Core &core, Arena &arena, std::string_view request,
                                          RequestOrigin origin = RequestOrigin::Socket,
                                          MallocText *handOver = nullptr);

// The entry form of the dispatch: counted by the handle's gate, the reply malloc'd; NULL when
// the handle closes or memory runs out. tovra_dispatch_inproc is the host's own (InProcess);
// the served socket passes Socket for every client.
char *dispatchEntry(void *handle, const char *request, size_t length, RequestOrigin origin);

// Bodies of this folder's verbs.
Result<std::string> verbLogTail(VerbCall &);
Result<std::string> verbDevLogTail(VerbCall &);
Result<std::string> verbForwardToHost(VerbCall &); // window.open, daemon.spawn and the rest
// window.tap, window.fill and window.census: forwarded only when the process runs with TOVRA_TEST_REACH=1.
Result<std::string> verbForwardTestReach(VerbCall &);
bool testReachEnabled();
Result<std::string> verbTovraList(VerbCall &);
Result<std::string> verbSnapshotRaw(VerbCall &);
Result<std::string> verbResolveRenderer(VerbCall &);

} // namespace tovra::api
