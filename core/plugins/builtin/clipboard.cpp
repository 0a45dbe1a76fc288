#include "core/plugins/builtin/clipboard.h"

#include "core/base/arena.h"
#include "core/base/envelope.h"
#include "core/base/json.h"
#include "core/packages/digest.h"
#include "core/plugins/builtin/params.h"
#include "core/plugins/builtin/platform.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace tovra::plugins::clipboard {

namespace {

constexpr std::array<std::string_view, 3> kImageTypes = {"public.png", "public.tiff", "public.jpeg"};

std::string invalid(std::string_view message) { return errorReply("INVALID_PARAMS", message); }
std::string okTrue() { return okReply(R"({"ok":true})"); }
std::string refused() { return errorReply("OS", "setData failed"); }

using Params = ParsedParams;

std::string types() {
    std::string text = platform::clipboardTypes();
    std::string data = R"({"types":[)";
    bool first = true;
    for (size_t at = 0; at <= text.size();) {
        size_t eol = std::min(text.find('\n', at), text.size());
        if (eol > at) {
            if (!first)
                data += ',';
            first = false;
            json::appendQuoted(data, std::string_view(text).substr(at, eol - at));
        }
        at = eol + 1;
    }
    data += "]}";
    return okReply(data);
}

std::string read(std::string_view paramsJson) {
    Params p(paramsJson);
    const json::Value *type = p.string("type");
    if (type == nullptr)
        return invalid("missing type");
    auto bytes = platform::clipboardRead(type->asString());
    if (!bytes)
        return okReply(R"({"found":false,"bytes_b64":""})");
    return okReply(R"({"found":true,"bytes_b64":")" + tovra::encodeBase64(*bytes) + "\"}");
}

std::string write(std::string_view paramsJson) {
    Params p(paramsJson);
    if (!p.parsed)
        return invalid("bad json");
    if (!p.value.isObject())
        return invalid("expected object");
    const json::Value *entries = p.value.find("entries");
    if (entries == nullptr)
        return invalid("missing entries");
    if (!entries->isArray())
        return invalid("entries not array");
    if (entries->size() == 0)
        return invalid("entries empty");
    // Each entry is one representation of the same content; an error on a later one leaves
    // the earlier ones written.
    bool first = true;
    for (const json::Value &e : *entries) {
        if (!e.isObject())
            return invalid("entry not object");
        const json::Value *type = e.find("type");
        const json::Value *b64 = e.find("bytes_b64");
        if (type == nullptr)
            return invalid("entry missing type");
        if (b64 == nullptr)
            return invalid("entry missing bytes_b64");
        if (!type->isString() || !b64->isString())
            return invalid("entry bad types");
        auto bytes = tovra::decodeBase64(b64->asString());
        if (!bytes)
            return invalid("bad base64");
        if (!platform::clipboardWrite(type->asString(), *bytes, first))
            return refused();
        first = false;
    }
    return okTrue();
}

std::string readText() {
    auto bytes = platform::clipboardRead(kTextType);
    if (!bytes)
        return okReply(R"({"found":false,"text":""})");
    std::string data = R"({"found":true,"text":)";
    json::appendQuoted(data, *bytes);
    data += '}';
    return okReply(data);
}

std::string writeText(std::string_view paramsJson) {
    Params p(paramsJson);
    const json::Value *text = p.string("text");
    if (text == nullptr)
        return invalid("missing text");
    return platform::clipboardWrite(kTextType, text->asString(), true) ? okTrue() : refused();
}

std::string readImage() {
    for (std::string_view type : kImageTypes) {
        if (auto bytes = platform::clipboardRead(type)) {
            std::string data = R"({"found":true,"type":)";
            json::appendQuoted(data, type);
            data += R"(,"bytes_b64":")" + tovra::encodeBase64(*bytes) + "\"}";
            return okReply(data);
        }
    }
    return okReply(R"({"found":false,"type":"","bytes_b64":""})");
}

std::string writeImage(std::string_view paramsJson) {
    Params p(paramsJson);
    const json::Value *type = p.string("type");
    const json::Value *b64 = p.string("bytes_b64");
    if (b64 == nullptr)
        return invalid("missing bytes_b64");
    auto bytes = tovra::decodeBase64(b64->asString());
    if (!bytes)
        return invalid("bad base64");
    std::string_view t = type ? type->asString() : kImageTypes[0];
    return platform::clipboardWrite(t, *bytes, true) ? okTrue() : refused();
}

} // namespace

Result<std::string> dispatch(void *, std::string_view action, std::string_view paramsJson, const PluginHost &) {
    if (action == "types")
        return types();
    if (action == "read")
        return read(paramsJson);
    if (action == "write")
        return write(paramsJson);
    if (action == "clear") {
        platform::clipboardClear();
        return okTrue();
    }
    if (action == "readText")
        return readText();
    if (action == "writeText")
        return writeText(paramsJson);
    if (action == "readImage")
        return readImage();
    if (action == "writeImage")
        return writeImage(paramsJson);
    return errorReply("UNKNOWN_ACTION", "clipboard." + std::string(action));
}

std::unique_ptr<Watcher> Watcher::start(EnqueueFn enqueue, std::chrono::milliseconds period) {
    std::unique_ptr<Watcher> w(new Watcher);
    Watcher *self = w.get();
    // The baseline is taken here, so what changes once start returns is seen.
    Baseline from{platform::generation().number, platform::clipboardChangeCount()};
    auto thread = spawnThread(
        size_t(16) << 20, [self, enqueue = std::move(enqueue), period, from] { self->run(enqueue, period, from); },
        4096);
    if (!thread)
        return nullptr;
    w->thread_ = std::move(*thread);
    return w;
}

Watcher::~Watcher() { stop(); }

void Watcher::stop() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void Watcher::run(EnqueueFn enqueue, std::chrono::milliseconds period, Baseline from) {
    uint64_t generation = from.generation;
    int64_t last = from.count;
    std::unique_lock lock(mu_);
    while (!cv_.wait_for(lock, period, [&] { return stopping_; })) {
        lock.unlock();
        platform::Generation g = platform::generation();
        int64_t count = platform::clipboardChangeCount();
        if (g.number != generation) {
            // Another platform: its count is measured from where it stood at the install,
            // not from the old platform's, nor from this first look at it.
            generation = g.number;
            last = g.changeCountAtInstall;
        }
        if (count != last) {
            char payload[48];
            std::snprintf(payload, sizeof payload, R"({"changeCount":%lld})", static_cast<long long>(count));
            enqueue("clipboard.changed", payload, "clipboard");
        }
        last = count;
        lock.lock();
    }
}

} // namespace tovra::plugins::clipboard
