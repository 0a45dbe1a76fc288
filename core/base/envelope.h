// Request and reply envelopes, the only shapes that cross the core's boundaries.
//   request: {"id":"<tag>","action":"<action>","params":{...}}
//   reply:   {"id":"<tag>","ok":true,"data":<any>}
//            {"id":"<tag>","ok":false,"error":{"code":"<CODE>","message":"<text>"}}
// Every text written into an envelope is escaped, so ids and messages from outside can
// neither break the JSON nor add members.
#pragma once

#include "core/base/json.h"

#include <string>
#include <string_view>

namespace tovra {

// The reading rules every path uses: id and action when strings, else ""; params when an
// object, else an empty object.
struct Request {
    std::string_view id;
    std::string_view action;
    json::Value params = json::Value::object();
};
Request readRequest(const json::Value &envelope);

// {"id":"<id>","ok":true,"data":<dataJson>}; dataJson is inserted unchanged.
std::string okEnvelope(std::string_view id, std::string_view dataJson);
// The same with a value written as compact JSON.
std::string okEnvelope(std::string_view id, const json::Value &data);
// Writes {"id":"<id>","ok":true,"data": and leaves the data and the closing brace to the caller.
void beginOkEnvelope(std::string &out, std::string_view id);

// A large reply's text is best written into memory the thread has already touched: a buffer
// the thread kept from an earlier reply (empty, its capacity kept), or a fresh one. Whoever
// has copied a reply out gives its buffer back to be kept (up to a bound; the largest wins).
std::string takeReplyBuffer();
void keepReplyBuffer(std::string &&text);

// A reply written straight into C-heap memory, for a C entry to hand over as it is (its
// caller frees it with free) instead of copying it: a large reply is then written once, into
// memory sized for it up front.
class MallocText {
public:
    MallocText() = default;
    MallocText(const MallocText &) = delete;
    MallocText &operator=(const MallocText &) = delete;
    ~MallocText();
    // Empty, with room for `capacity` bytes and the NUL. Throws std::bad_alloc.
    void reset(size_t capacity);
    void append(const char *data, size_t size);
    void append(std::string_view s) { append(s.data(), s.size()); }
    // Whether a reply was written (reset was called since the last release).
    bool holds() const { return p_ != nullptr; }
    std::string_view view() const { return {p_, size_}; }
    // The NUL-terminated text, now the caller's; the object is empty again.
    char *release();
    void clear();

private:
    char *p_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
};

std::string errorEnvelope(std::string_view id, std::string_view code, std::string_view message);
// The same with the member "failure" in the error: a JSON text that says what in the request
// broke which rule (left out when empty).
std::string errorEnvelope(std::string_view id, std::string_view code, std::string_view message,
                          std::string_view failureJson);
// The error envelope written into a fixed buffer (NUL-terminated); false when it does not fit,
// and then the caller sends nothing.
bool printErrorEnvelope(char *buf, size_t capacity, std::string_view id, std::string_view code,
                        std::string_view message);
// An error value at a boundary: code INTERNAL, the message its name.
std::string internalEnvelope(std::string_view id, Error e);

// Envelopes without an id (host and handler-path replies).
std::string okReply(std::string_view dataJson);
std::string errorReply(std::string_view code, std::string_view message);

// Puts an id in front of an inner reply such as {"ok":...}. The inner text is parsed first:
// a well-formed object gets the id prepended byte for byte, {} becomes {"id":"<id>"}, an
// inner id is replaced, and anything that is not an object becomes an INTERNAL error.
std::string rewrapEnvelope(std::string_view id, std::string_view inner);
// The same, reusing the inner text's buffer where it can: large replies are not copied.
std::string rewrapEnvelopeOwned(std::string_view id, std::string &&inner);

// A reply succeeds exactly when it parses as an object whose member "ok" is true.
bool replySucceeded(std::string_view reply);

// The code and message of an error reply (empty views when the reply is not one). The
// views point into `arena`.
struct ReplyError {
    std::string_view code;
    std::string_view message;
    std::string failure; // the error's "failure" member as compact JSON, "" without one
};
ReplyError replyError(Arena &arena, std::string_view reply);

} // namespace tovra
