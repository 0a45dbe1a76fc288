#include "core/scripts/fetch_natives.h"

#include "core/base/json.h"
#include "core/base/thread.h"
#include "core/net/http_request.h"
#include "core/scripts/native_support.h"

#include <array>
#include <atomic>
#include <optional>

namespace tovra::scripts {

namespace {

constexpr std::array<std::string_view, 9> kMethods = {"GET",     "HEAD",    "POST",  "PUT",  "DELETE",
                                                      "CONNECT", "OPTIONS", "TRACE", "PATCH"};

JSValueRef property(JSContextRef ctx, JSObjectRef obj, std::string_view name) {
    JsString n(name);
    return JSObjectGetProperty(ctx, obj, n.get(), nullptr);
}

enum class OptionsRead { Ok, BadHeaders };

OptionsRead readOptions(JSContextRef ctx, JSValueRef value, net::HttpRequest &req) {
    JSObjectRef opts = JSValueToObject(ctx, value, nullptr);
    JSValueRef method = property(ctx, opts, "method");
    if (method && JSValueIsString(ctx, method)) {
        std::string m = valueToUtf8(ctx, method).value_or("");
        for (std::string_view known : kMethods)
            if (m == known)
                req.method = m;
    }
    JSValueRef body = property(ctx, opts, "body");
    if (body && JSValueIsString(ctx, body))
        req.body = valueToUtf8(ctx, body);
    JSValueRef headers = property(ctx, opts, "headers");
    if (headers && JSValueIsObject(ctx, headers)) {
        JSValueRef exc = nullptr;
        JsString json = JsString::adopt(JSValueCreateJSONString(ctx, headers, 0, &exc));
        if (exc != nullptr)
            return OptionsRead::Ok; // a serialiser that throws leaves the headers out
        Arena arena;
        auto parsed = json ? json::parse(arena, json.utf8()) : Result<json::Value>(fail(Error::BadJson));
        if (!parsed)
            return OptionsRead::BadHeaders;
        if (parsed->isObject())
            for (const json::Member *m = parsed->memberBegin(); m != parsed->memberEnd(); ++m)
                if (m->value.isString())
                    req.headers.emplace_back(std::string(m->name), std::string(m->value.asString()));
    }
    return OptionsRead::Ok;
}

std::string_view stepMessage(net::HttpStep step, bool withBody) {
    switch (step) {
    case net::HttpStep::Open: return "fetch failed";
    case net::HttpStep::Send: return withBody ? "send body failed" : "send failed";
    case net::HttpStep::ReceiveHead: return "receive head failed";
    case net::HttpStep::ReadBody: return "read body failed";
    case net::HttpStep::Deadline: return "ScriptTimeout";
    case net::HttpStep::TooLarge: return "ResourceTooLarge";
    }
    return "fetch failed";
}

struct Slot {
    std::string url;
    int status = 0;
    bool ok = false;
    std::string body;
};

// What the requests of one batch share: the script's deadline and one body budget.
struct BatchLimits {
    std::optional<RunClock::time_point> deadline;
    std::atomic<size_t> *bodyBytes = nullptr;
    std::atomic<bool> *timedOut = nullptr;
};

void fetchSlot(Slot &s, const BatchLimits &limits) {
    if (!net::isAbsoluteUri(s.url))
        return;
    net::HttpRequest req;
    req.url = s.url;
    req.deadline = limits.deadline;
    req.sharedBodyBytes = limits.bodyBytes;
    auto r = net::httpRequest(req);
    if (!r) {
        if (r.error() == net::HttpStep::Deadline)
            limits.timedOut->store(true);
        return;
    }
    s.status = r->status;
    s.ok = r->status >= 200 && r->status <= 299;
    s.body = std::move(r->body);
}

} // namespace

JSValueRef fetchNative(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                       JSValueRef *exception) {
    return guarded(ctx, exception, [&]() -> JSValueRef {
        if (argc < 1)
            return throwType(ctx, exception, "fetch(url[, options])");
        if (hostOf(ctx) == nullptr)
            return throwType(ctx, exception, "host not bound");
        auto url = valueToUtf8(ctx, argv[0]);
        if (!url)
            return throwType(ctx, exception, "url must be string");
        net::HttpRequest req;
        req.url = std::move(*url);
        if (argc >= 2 && JSValueIsObject(ctx, argv[1]) && readOptions(ctx, argv[1], req) == OptionsRead::BadHeaders)
            return throwType(ctx, exception, "headers must be object of strings");
        if (!net::isAbsoluteUri(req.url))
            return throwType(ctx, exception, "invalid URL");
        req.deadline = runDeadline();
        auto r = net::httpRequest(req);
        if (!r) {
            if (r.error() == net::HttpStep::Deadline)
                markRunTimedOut();
            return throwType(ctx, exception, stepMessage(r.error(), req.body.has_value()));
        }

        JSObjectRef headers = JSObjectMake(ctx, nullptr, nullptr);
        for (const auto &[name, value] : r->headers)
            setMember(ctx, headers, name, makeString(ctx, value)); // a later one wins
        JSObjectRef result = JSObjectMake(ctx, nullptr, nullptr);
        setMember(ctx, result, "headers", headers);
        setMember(ctx, result, "status", JSValueMakeNumber(ctx, r->status));
        setMember(ctx, result, "body", makeString(ctx, r->body));
        setMember(ctx, result, "ok", JSValueMakeBoolean(ctx, r->status >= 200 && r->status <= 299));
        return result;
    });
}

std::string fetchAllJson(const std::vector<std::string> &urls, std::optional<RunClock::time_point> deadline,
                         bool *timedOut) {
    std::vector<Slot> slots(urls.size());
    for (size_t i = 0; i < urls.size(); ++i)
        slots[i].url = urls[i];
    std::atomic<size_t> next{0}, bodyBytes{0};
    std::atomic<bool> pastDeadline{false};
    BatchLimits limits{deadline, &bodyBytes, &pastDeadline};
    auto work = [&] {
        for (size_t i = next.fetch_add(1); i < slots.size(); i = next.fetch_add(1))
            fetchSlot(slots[i], limits);
    };
    std::vector<Thread> workers;
    for (size_t w = 0; w < std::min(slots.size(), kFetchAllWorkers); ++w)
        if (auto t = spawnThread(size_t(2) << 20, work, 4096))
            workers.push_back(std::move(*t)); // one that cannot start is left out
    if (workers.empty())
        work(); // no worker at all: the batch still gets its answers
    for (Thread &t : workers)
        t.join();
    if (timedOut != nullptr)
        *timedOut = pastDeadline.load();

    std::string out = "[";
    for (size_t i = 0; i < slots.size(); ++i) {
        out += i ? ",{\"status\":" : "{\"status\":";
        out += std::to_string(slots[i].status);
        out += slots[i].ok ? ",\"ok\":true,\"body\":" : ",\"ok\":false,\"body\":";
        json::appendQuoted(out, slots[i].body);
        out += '}';
    }
    out += ']';
    return out;
}

JSValueRef fetchAllNative(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                          JSValueRef *exception) {
    return guarded(ctx, exception, [&]() -> JSValueRef {
        if (argc < 1)
            return makeString(ctx, "[]");
        if (hostOf(ctx) == nullptr)
            return throwType(ctx, exception, "host not bound");
        auto text = valueToUtf8(ctx, argv[0]);
        Arena arena;
        auto parsed = text ? json::parse(arena, *text) : Result<json::Value>(fail(Error::BadJson));
        if (!parsed || !parsed->isArray() || parsed->size() == 0)
            return makeString(ctx, "[]");
        std::vector<std::string> urls;
        for (const json::Value &v : *parsed)
            urls.emplace_back(v.isString() ? v.asString() : std::string_view());
        bool timedOut = false;
        std::string out = fetchAllJson(urls, runDeadline(), &timedOut);
        if (timedOut) {
            markRunTimedOut();
            return throwType(ctx, exception, "ScriptTimeout");
        }
        return makeString(ctx, out);
    });
}

} // namespace tovra::scripts
