#include "Tovra/Services/notification_schedule.h"

#include "core/base/arena.h"
#include "core/base/json.h"

#include <cstdio>
#include <ctime>

namespace tovra::host {

namespace {

// A yearly trigger on 29 February waits up to eight years (1900 and 2100 skip a leap day).
constexpr int kMaxDaysAhead = 8 * 366 + 1;

std::tm localTm(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return tm;
}

// mktime of local fields, letting the library pick daylight-saving time.
int64_t localSeconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

} // namespace

std::optional<int64_t> CalendarTrigger::nextAfter(int64_t nowMs) const {
    if (!repeats) {
        int64_t at = localSeconds(year, month, day, hour, minute, second) * 1000;
        if (at > nowMs)
            return at;
        return std::nullopt;
    }
    std::tm today = localTm(floorDiv(nowMs, 1000));
    for (int d = 0; d < kMaxDaysAhead; ++d) {
        // Noon of the day keeps the normalised date clear of daylight-saving shifts.
        std::tm day = today;
        day.tm_mday += d;
        day.tm_hour = 12;
        day.tm_min = day.tm_sec = 0;
        day.tm_isdst = -1;
        if (std::mktime(&day) == -1)
            continue;
        if (month >= 1 && day.tm_mon + 1 != month)
            continue;
        if (this->day >= 1 && day.tm_mday != this->day)
            continue;
        if (weekday >= 1 && day.tm_wday + 1 != weekday)
            continue;
        int64_t at = localSeconds(day.tm_year + 1900, day.tm_mon + 1, day.tm_mday, hour < 0 ? 0 : hour,
                                  minute < 0 ? 0 : minute, second < 0 ? 0 : second) *
                     1000;
        if (at > nowMs)
            return at;
    }
    return std::nullopt;
}

std::optional<CalendarTrigger> makeTrigger(std::optional<int64_t> atMs, const std::optional<std::string> &repeatKind,
                                           int64_t nowMs) {
    if (!atMs)
        return std::nullopt;
    std::tm tm = localTm(floorDiv(*atMs, 1000));
    CalendarTrigger t;
    if (repeatKind) {
        t.repeats = true;
        t.hour = tm.tm_hour;
        t.minute = tm.tm_min;
        if (*repeatKind == "daily") {
        } else if (*repeatKind == "weekly") {
            t.weekday = tm.tm_wday + 1;
        } else if (*repeatKind == "monthly") {
            t.day = tm.tm_mday;
        } else {
            t.month = tm.tm_mon + 1;
            t.day = tm.tm_mday;
        }
        return t;
    }
    if (*atMs <= nowMs)
        return std::nullopt;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    return t;
}

std::string describeLocalTime(int64_t ms) {
    std::tm tm = localTm(floorDiv(ms, 1000));
    char buf[64];
    size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z", &tm);
    return std::string(buf, n);
}

namespace {

void appendOptString(std::string &out, std::string_view name, const std::optional<std::string> &v) {
    if (!v)
        return;
    out += ",\"";
    out += name;
    out += "\":";
    json::appendQuoted(out, *v);
}

void appendInt(std::string &out, std::string_view name, int64_t v) {
    out += ",\"";
    out += name;
    out += "\":";
    out += std::to_string(v);
}

bool readString(const json::Value &obj, std::string_view name, std::string &out) {
    const json::Value *v = obj.findString(name);
    if (v == nullptr)
        return false;
    out = std::string(v->asString());
    return true;
}

bool readOptString(const json::Value &obj, std::string_view name, std::optional<std::string> &out) {
    const json::Value *v = obj.find(name);
    if (v == nullptr)
        return true;
    if (!v->isString())
        return false;
    out = std::string(v->asString());
    return true;
}

bool readInt(const json::Value &obj, std::string_view name, int64_t lo, int64_t hi, int64_t &out) {
    const json::Value *v = obj.find(name);
    if (v == nullptr || !v->isInt() || v->asInt() < lo || v->asInt() > hi)
        return false;
    out = v->asInt();
    return true;
}

bool readField(const json::Value &obj, std::string_view name, int lo, int hi, int &out) {
    int64_t v = 0;
    if (!readInt(obj, name, -1, hi, v) || (v != -1 && v < lo))
        return false;
    out = static_cast<int>(v);
    return true;
}

std::optional<ScheduledNotification> decodeEntry(const json::Value &e) {
    if (!e.isObject())
        return std::nullopt;
    ScheduledNotification n;
    if (!readString(e, "request_id", n.requestId) || !readString(e, "app_id", n.appId) ||
        !readString(e, "title", n.title) || !readString(e, "body", n.body) || !readOptString(e, "url", n.url) ||
        !readString(e, "category", n.category))
        return std::nullopt;
    const json::Value *actions = e.find("actions");
    if (actions == nullptr || !actions->isArray())
        return std::nullopt;
    for (const json::Value &a : *actions) {
        NotifAction act;
        if (!a.isObject() || !readString(a, "id", act.id) || !readString(a, "title", act.title) ||
            !readOptString(a, "url", act.url))
            return std::nullopt;
        n.actions.push_back(std::move(act));
    }
    const json::Value *t = e.findObject("trigger");
    const json::Value *rep = t ? t->find("repeats") : nullptr;
    if (t == nullptr || rep == nullptr || !rep->isBool())
        return std::nullopt;
    CalendarTrigger &tr = n.trigger;
    tr.repeats = rep->asBool();
    if (!readField(*t, "year", 1, 1000000, tr.year) || !readField(*t, "month", 1, 12, tr.month) ||
        !readField(*t, "day", 1, 31, tr.day) || !readField(*t, "hour", 0, 23, tr.hour) ||
        !readField(*t, "minute", 0, 59, tr.minute) || !readField(*t, "second", 0, 60, tr.second) ||
        !readField(*t, "weekday", 1, 7, tr.weekday))
        return std::nullopt;
    if (!readInt(e, "next_ms", INT64_MIN, INT64_MAX, n.nextMs))
        return std::nullopt;
    return n;
}

} // namespace

std::string encodeSchedule(const std::vector<ScheduledNotification> &entries) {
    std::string out = R"({"version":1,"pending":[)";
    for (size_t i = 0; i < entries.size(); ++i) {
        const ScheduledNotification &n = entries[i];
        if (i > 0)
            out += ',';
        out += R"({"request_id":)";
        json::appendQuoted(out, n.requestId);
        out += R"(,"app_id":)";
        json::appendQuoted(out, n.appId);
        out += R"(,"title":)";
        json::appendQuoted(out, n.title);
        out += R"(,"body":)";
        json::appendQuoted(out, n.body);
        appendOptString(out, "url", n.url);
        out += R"(,"category":)";
        json::appendQuoted(out, n.category);
        out += R"(,"actions":[)";
        for (size_t k = 0; k < n.actions.size(); ++k) {
            if (k > 0)
                out += ',';
            out += R"({"id":)";
            json::appendQuoted(out, n.actions[k].id);
            out += R"(,"title":)";
            json::appendQuoted(out, n.actions[k].title);
            appendOptString(out, "url", n.actions[k].url);
            out += '}';
        }
        const CalendarTrigger &t = n.trigger;
        out += R"(],"trigger":{"repeats":)";
        out += t.repeats ? "true" : "false";
        appendInt(out, "year", t.year);
        appendInt(out, "month", t.month);
        appendInt(out, "day", t.day);
        appendInt(out, "hour", t.hour);
        appendInt(out, "minute", t.minute);
        appendInt(out, "second", t.second);
        appendInt(out, "weekday", t.weekday);
        out += '}';
        appendInt(out, "next_ms", n.nextMs);
        out += '}';
    }
    out += "]}";
    return out;
}

std::optional<std::vector<ScheduledNotification>> decodeSchedule(std::string_view text) {
    Arena arena;
    json::ParseOptions opts;
    opts.maxDepth = 8;
    opts.maxBytes = kMaxScheduleFileBytes;
    auto root = json::parse(arena, text, opts);
    if (!root || !root->isObject())
        return std::nullopt;
    const json::Value *version = root->find("version");
    const json::Value *pending = root->find("pending");
    if (version == nullptr || !version->isInt() || version->asInt() != 1 || pending == nullptr ||
        !pending->isArray() || pending->size() > kMaxScheduleEntries)
        return std::nullopt;
    std::vector<ScheduledNotification> out;
    out.reserve(pending->size());
    for (const json::Value &e : *pending) {
        auto n = decodeEntry(e);
        if (!n)
            return std::nullopt;
        out.push_back(std::move(*n));
    }
    return out;
}

} // namespace tovra::host
