// log.tail and dev.log.tail: read the process-wide rings. A poller passes the last seq it saw
// as `since`.
#include "core/api/dispatcher.h"
#include "core/base/log.h"

namespace tovra::api {

namespace {

constexpr int64_t kRingSize = 2048;

struct TailArgs {
    size_t limit = kRingSize;
    uint64_t since = 0;
};

TailArgs readTailArgs(const json::Value &params) {
    TailArgs a;
    if (const json::Value *l = params.find("limit"); l && l->isInt())
        a.limit = size_t(std::clamp<int64_t>(l->asInt(), 1, kRingSize));
    if (const json::Value *s = params.find("since"); s && s->isInt() && s->asInt() > 0)
        a.since = uint64_t(s->asInt());
    return a;
}

} // namespace

Result<std::string> verbLogTail(VerbCall &call) {
    TailArgs args = readTailArgs(call.params);
    std::string out;
    beginOkEnvelope(out, call.id);
    out.append("{\"entries\":[");
    bool first = true;
    for (const log::Entry &e : log::tail(args.since, args.limit)) {
        if (!first)
            out.push_back(',');
        first = false;
        out.append("{\"seq\":").append(std::to_string(e.seq));
        out.append(",\"ts\":").append(std::to_string(e.ts));
        out.append(",\"level\":");
        json::appendQuoted(out, log::levelName(e.level));
        out.append(",\"scope\":");
        json::appendQuoted(out, e.scope);
        out.append(",\"msg\":");
        json::appendQuoted(out, e.msg);
        out.push_back('}');
    }
    out.append("]}}");
    return out;
}

Result<std::string> verbDevLogTail(VerbCall &call) {
    TailArgs args = readTailArgs(call.params);
    std::string out;
    beginOkEnvelope(out, call.id);
    out.append("{\"entries\":[");
    bool first = true;
    for (const log::DevEntry &e : log::devTail(args.since, args.limit)) {
        if (!first)
            out.push_back(',');
        first = false;
        out.append("{\"seq\":").append(std::to_string(e.seq));
        out.append(",\"text\":");
        json::appendQuoted(out, e.text);
        out.push_back('}');
    }
    out.append("]}}");
    return out;
}

} // namespace tovra::api
