#include "core/base/envelope.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tovra {

Request readRequest(const json::Value &envelope) {
    Request r;
    r.id = envelope.stringOr("id", "");
    r.action = envelope.stringOr("action", "");
    if (const json::Value *p = envelope.findObject("params"))
        r.params = *p;
    return r;
}

namespace {
// The largest buffer a thread keeps between replies.
constexpr size_t kKeptReplyBytes = size_t(8) << 20;
thread_local std::string keptReply;
} // namespace

std::string takeReplyBuffer() {
    std::string out = std::move(keptReply);
    keptReply = std::string();
    out.clear();
    return out;
}

void keepReplyBuffer(std::string &&text) {
    if (text.capacity() > keptReply.capacity() && text.capacity() <= kKeptReplyBytes)
        keptReply = std::move(text);
}

MallocText::~MallocText() { std::free(p_); }

void MallocText::reset(size_t capacity) {
    clear();
    p_ = static_cast<char *>(std::malloc(capacity + 1));
    if (p_ == nullptr)
        throw std::bad_alloc();
    capacity_ = capacity;
}

void MallocText::append(const char *data, size_t size) {
    if (size > capacity_ - size_) {
        // Only when the writer's count fell short: grow rather than overrun.
        size_t want = std::max(size_ + size, capacity_ * 2);
        char *p = static_cast<char *>(std::realloc(p_, want + 1));
        if (p == nullptr)
            throw std::bad_alloc();
        p_ = p;
        capacity_ = want;
    }
    std::memcpy(p_ + size_, data, size);
    size_ += size;
}

char *MallocText::release() {
    if (p_ == nullptr)
        return nullptr;
    p_[size_] = '\0';
    char *p = p_;
    p_ = nullptr;
    size_ = capacity_ = 0;
    return p;
}

void MallocText::clear() {
    std::free(p_);
    p_ = nullptr;
    size_ = capacity_ = 0;
}

void beginOkEnvelope(std::string &out, std::string_view id) {
    out.append("{\"id\":");
    json::appendQuoted(out, id);
    out.append(",\"ok\":true,\"data\":");
}

std::string okEnvelope(std::string_view id, std::string_view dataJson) {
    std::string out;
    out.reserve(dataJson.size() + id.size() + 32);
    beginOkEnvelope(out, id);
    out.append(dataJson);
    out.push_back('}');
    return out;
}

std::string okEnvelope(std::string_view id, const json::Value &data) {
    std::string out;
    beginOkEnvelope(out, id);
    json::write(data, out);
    out.push_back('}');
    return out;
}

namespace {

void appendError(std::string &out, std::string_view code, std::string_view message,
                 std::string_view failureJson = "") {
    out.append("\"ok\":false,\"error\":{\"code\":");
    json::appendQuoted(out, code);
    out.append(",\"message\":");
    json::appendQuoted(out, message);
    if (!failureJson.empty()) {
        out.append(",\"failure\":");
        out.append(failureJson);
    }
    out.append("}}");
}

} // namespace

std::string errorEnvelope(std::string_view id, std::string_view code, std::string_view message) {
    std::string out;
    out.reserve(id.size() + code.size() + message.size() + 64);
    out.append("{\"id\":");
    json::appendQuoted(out, id);
    out.push_back(',');
    appendError(out, code, message);
    return out;
}

std::string errorEnvelope(std::string_view id, std::string_view code, std::string_view message,
                          std::string_view failureJson) {
    std::string out;
    out.append("{\"id\":");
    json::appendQuoted(out, id);
    out.push_back(',');
    appendError(out, code, message, failureJson);
    return out;
}

bool printErrorEnvelope(char *buf, size_t capacity, std::string_view id, std::string_view code,
                        std::string_view message) {
    std::string text = errorEnvelope(id, code, message);
    if (text.size() + 1 > capacity)
        return false;
    std::memcpy(buf, text.data(), text.size());
    buf[text.size()] = '\0';
    return true;
}

std::string internalEnvelope(std::string_view id, Error e) { return errorEnvelope(id, "INTERNAL", errorName(e)); }

std::string okReply(std::string_view dataJson) {
    std::string out = "{\"ok\":true,\"data\":";
    out.append(dataJson);
    out.push_back('}');
    return out;
}

std::string errorReply(std::string_view code, std::string_view message) {
    std::string out = "{";
    appendError(out, code, message);
    return out;
}

namespace {

std::string rewrap(std::string_view id, std::string_view inner, std::string *reuse) {
    Arena arena;
    json::ParseOptions lenient;
    lenient.requireUtf8 = false; // plugin and host texts are passed through as bytes
    lenient.borrowStrings = true;
    auto parsed = json::parse(arena, inner, lenient);
    // An answer deeper or larger than any reply carries (a script's result, say) is too large,
    // not malformed.
    if (!parsed && (parsed.error() == Error::TooDeep || parsed.error() == Error::ResourceTooLarge))
        return errorEnvelope(id, "RESOURCE_TOO_LARGE", "ResourceTooLarge");
    if (!parsed || !parsed->isObject())
        return errorEnvelope(id, "INTERNAL", "bad inner envelope");
    std::string out = "{\"id\":";
    json::appendQuoted(out, id);
    if (parsed->size() == 0) {
        out.push_back('}');
        return out;
    }
    if (parsed->find("id") == nullptr) {
        // Keep the inner bytes exactly: from the first byte after the opening brace.
        size_t brace = inner.find('{');
        out.push_back(',');
        if (reuse != nullptr) {
            reuse->replace(0, brace + 1, out);
            return std::move(*reuse);
        }
        out.append(inner.substr(brace + 1));
        return out;
    }
    for (const json::Member *m = parsed->memberBegin(); m != parsed->memberEnd(); ++m) {
        if (m->name == "id")
            continue;
        out.push_back(',');
        json::appendQuoted(out, m->name);
        out.push_back(':');
        json::write(m->value, out);
    }
    out.push_back('}');
    return out;
}

} // namespace

std::string rewrapEnvelope(std::string_view id, std::string_view inner) { return rewrap(id, inner, nullptr); }

std::string rewrapEnvelopeOwned(std::string_view id, std::string &&inner) { return rewrap(id, inner, &inner); }

bool replySucceeded(std::string_view reply) {
    Arena arena;
    json::ParseOptions lenient;
    lenient.requireUtf8 = false;
    auto parsed = json::parse(arena, reply, lenient);
    return parsed && parsed->isObject() && parsed->trueAt("ok");
}

ReplyError replyError(Arena &arena, std::string_view reply) {
    json::ParseOptions lenient;
    lenient.requireUtf8 = false;
    auto parsed = json::parse(arena, reply, lenient);
    if (!parsed)
        return {};
    const json::Value *err = parsed->findObject("error");
    if (!err)
        return {};
    const json::Value *failure = err->find("failure");
    return {err->stringOr("code", ""), err->stringOr("message", ""), failure ? json::toString(*failure) : ""};
}

} // namespace tovra
