// Notifications through the host's notification group, and the reminders a manifest binds
// to record fields.
#include "core/runtime/bridge.h"
#include "core/runtime/support.h"

#include <cmath>

namespace tovra::runtime {

namespace {

// Copies an optional string parameter into `fields`; a failure when it has another kind.
std::expected<void, Failure> copyString(Arena &a, json::Value &fields, const json::Value &params,
                                        std::string_view name) {
    const json::Value *v = params.find(name);
    if (v == nullptr || v->isNull())
        return {};
    if (!v->isString())
        return bad(name);
    fields.append(a, name, *v);
    return {};
}

// A number as the whole milliseconds the host schedules with; none for a value that is no
// finite number.
std::optional<int64_t> wholeMs(const json::Value &v) {
    if (v.isInt())
        return v.asInt();
    if (v.isFloat() && std::isfinite(v.asFloat()) && std::fabs(v.asFloat()) < 9.2e18)
        return static_cast<int64_t>(std::trunc(v.asFloat()));
    return std::nullopt;
}

} // namespace

// app.notify and notifications.schedule: the host's post with the tovra's fields. A
// notification without an id gets one, so that the tovra can cancel it.
Outcome Bridge::notify(bool scheduled) {
    const json::Value *title = params_.find("title");
    if (title == nullptr)
        return missing("title");
    if (!title->isString())
        return bad("title");
    json::Value fields = json::Value::object();
    fields.append(arena_, "title", *title);
    TRY(copyString(arena_, fields, params_, "body"));
    TRY(copyString(arena_, fields, params_, "url"));
    std::string id = std::string(TRY(optionalString(params_, "id", "")));
    if (id.empty())
        id = rt_.freshId();
    fields.append(arena_, "id", json::Value::string(arena_, id));
    if (scheduled) {
        if (const json::Value *at = params_.find("at_ms"); at && !at->isNull()) {
            auto ms = wholeMs(*at);
            if (!ms)
                return bad("at_ms");
            fields.append(arena_, "at_ms", json::Value::integer(*ms));
        }
        TRY(copyString(arena_, fields, params_, "repeat"));
    }
    if (const json::Value *actions = params_.find("actions"); actions && !actions->isNull()) {
        if (!actions->isArray())
            return bad("actions");
        fields.append(arena_, "actions", *actions);
    }
    const Hooks::Notifications &n = rt_.hooks_.notifications;
    if (!n.present())
        return failWith(Error::FeatureNotAvailable);
    if (auto st = n.post(appId_, fields); !st)
        return failWith(st.error());
    return "{\"id\":" + quoted(id) + "}";
}

Outcome Bridge::notifications(vocabulary::Action action) {
    std::string_view id;
    if (action.id() == vocabulary::Action::NotificationsCancel)
        id = TRY(requireString(params_, "id"));
    const Hooks::Notifications &n = rt_.hooks_.notifications;
    if (!n.present())
        return failWith(Error::FeatureNotAvailable);
    switch (action.id()) {
    case vocabulary::Action::NotificationsCancel: {
        if (auto st = n.cancel(appId_, id); !st)
            return failWith(st.error());
        return std::string("{}");
    }
    case vocabulary::Action::NotificationsList: {
        auto ids = n.list(appId_);
        if (!ids)
            return failWith(ids.error());
        if (!isJsonText(*ids, true))
            return failWith(Error::Internal);
        return "{\"ids\":" + *ids + "}";
    }
    case vocabulary::Action::NotificationsStatus: {
        auto status = n.status();
        if (!status)
            return failWith(status.error());
        return "{\"status\":" + quoted(*status) + "}";
    }
    default: { // NotificationsRequestPermission
        auto granted = n.requestPermission();
        if (!granted)
            return failWith(granted.error());
        return *granted ? std::string(R"({"granted":true})") : std::string(R"({"granted":false})");
    }
    }
}

// Each reminder i of the collection owns the notification "rem.<i>.<record id>": a write
// schedules it for the record's time, or cancels it when the time is gone (a past time
// without repeat would otherwise be delivered at once on every edit of an old record); a
// delete cancels it. Failures are warnings: the write itself has succeeded.
void Runtime::applyReminders(const AppRecord &rec, std::string_view collection, std::string_view recordJson,
                             std::string_view deletedId) {
    const json::Value *reminders = rec.manifest().find("reminders");
    if (reminders == nullptr || !reminders->isArray() || !hooks_.notifications.present())
        return;
    bool any = false;
    for (const json::Value &r : *reminders)
        any = any || r.stringOr("collection", "") == collection;
    if (!any)
        return;

    Arena a;
    std::string_view recordId = deletedId;
    const json::Value *data = nullptr;
    if (!recordJson.empty()) {
        auto record = json::parse(a, recordJson, json::ParseOptions{.requireUtf8 = false});
        if (!record || !record->isObject() || !record->findString("id"))
            return;
        recordId = record->findString("id")->asString();
        data = record->find("data"); // in the arena, like the id
    }
    int64_t nowMs = now();
    size_t i = 0;
    for (const json::Value &r : *reminders) {
        size_t index = i++;
        if (r.stringOr("collection", "") != collection)
            continue;
        std::string nid = "rem." + std::to_string(index) + "." + std::string(recordId);
        const json::Value *repeat = r.findString("repeat");
        const json::Value *at = data && data->isObject() ? data->find(r.stringOr("at", "")) : nullptr;
        std::optional<int64_t> t = at ? wholeMs(*at) : std::nullopt;
        Status st;
        if (t && (*t > nowMs || repeat)) {
            json::Value fields = json::Value::object();
            const json::Value *title = data->find(r.stringOr("title", ""));
            std::string titleText = !title || title->isNull() ? std::string()
                                    : title->isString()       ? std::string(title->asString())
                                                              : json::toString(*title);
            fields.append(a, "title", json::Value::string(a, titleText));
            fields.append(a, "body", json::Value::stringRef(""));
            fields.append(a, "id", json::Value::string(a, nid));
            fields.append(a, "at_ms", json::Value::integer(*t));
            if (repeat)
                fields.append(a, "repeat", *repeat);
            st = hooks_.notifications.post(rec.appId, fields);
        } else {
            st = hooks_.notifications.cancel(rec.appId, nid);
        }
        if (!st)
            logWarning("reminder " + nid + " of " + rec.appId + ": " + std::string(errorName(st.error())));
    }
}

} // namespace tovra::runtime
