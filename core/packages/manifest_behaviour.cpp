// The behaviour blocks of a manifest: keys, watch, jobs and reminders. Shape only; the
// store turns jobs into scheduler rows and the runtime schedules reminders.
#include "core/packages/validator_report.h"

#include "core/vocabulary/catalog.h"
#include "core/scripts/cron.h"

#include <unordered_set>

namespace tovra::validator::detail {

namespace {

constexpr std::string_view kRepeats[] = {"yearly", "monthly", "weekly", "daily"};

// A member name of keys or watch, quoted as the path shows it.
std::string quoted(std::string_view block, std::string_view name) { return cat("manifest.", block, ".\"", name, '"'); }

Status checkTrigger(const Reporter &r, const json::Value &job, size_t i) {
    const json::Value *every = job.find("every");
    const json::Value *cron = job.find("cron");
    const json::Value *on = job.find("on");
    const json::Value *once = job.find("once");
    if (int(every != nullptr) + int(cron != nullptr) + int(on != nullptr) + int(once != nullptr) != 1)
        return r.fail(cat("manifest.jobs[", i, ']'), "must declare exactly one trigger: every | cron | on | once");
    if (every) {
        auto ms = vocabulary::everyMs(*every);
        if (!ms)
            return r.fail(cat("manifest.jobs[", i, "].every"),
                          "invalid duration (use ms int or \"500ms\"/\"1s\"/\"15m\"/\"2h\"/\"1d\")");
        if (*ms < 50)
            return r.fail(cat("manifest.jobs[", i, "].every"), "interval < 50ms; too aggressive");
    } else if (cron) {
        if (!cron->isString())
            return r.fail(cat("manifest.jobs[", i, "].cron"), "not a string");
        if (!tovra::cron::Cron::parse(cron->asString()))
            return r.fail(cat("manifest.jobs[", i, "].cron"),
                          cat("invalid cron expr \"", cron->asString(), "\" (5 fields: \"min hour dom month dow\")"));
    } else if (on) {
        if (!on->isString())
            return r.fail(cat("manifest.jobs[", i, "].on"), "not a string");
        if (on->asString().find('.') == std::string_view::npos)
            return r.fail(cat("manifest.jobs[", i, "].on"), "event must be \"namespace.topic\" form");
    } else if (!once->isTrue()) {
        return r.fail(cat("manifest.jobs[", i, "].once"), "must be `true`");
    }
    return {};
}

} // namespace

Status checkKeys(const Reporter &r, const json::Value &manifest) {
    const json::Value *keys = manifest.find("keys");
    if (!keys)
        return {};
    if (!keys->isObject())
        return r.fail("manifest.keys", "not an object");
    for (const json::Member *m = keys->memberBegin(); m != keys->memberEnd(); ++m) {
        if (m->value.isObject()) {
            if (!m->value.findString("script"))
                return r.fail(quoted("keys", m->name) + ".script", "missing or not a string");
        } else if (!m->value.isString()) {
            return r.fail(quoted("keys", m->name), "value must be string or {script, args?}");
        }
    }
    return {};
}

Status checkWatch(const Reporter &r, const json::Value &manifest) {
    const json::Value *watch = manifest.find("watch");
    if (!watch)
        return {};
    if (!watch->isObject())
        return r.fail("manifest.watch", "not an object");
    for (const json::Member *m = watch->memberBegin(); m != watch->memberEnd(); ++m) {
        if (!m->value.isArray())
            return r.fail(quoted("watch", m->name), "value is not an array of actions");
        size_t i = 0;
        for (const json::Value &action : m->value) {
            if (!action.isObject())
                return r.fail(cat(quoted("watch", m->name), '[', i, ']'), "not an object");
            if (!action.findString("action"))
                return r.fail(cat(quoted("watch", m->name), '[', i, "].action"), "missing or not a string");
            ++i;
        }
    }
    return {};
}

Status checkJobs(const Reporter &r, const json::Value &manifest) {
    const json::Value *jobs = manifest.find("jobs");
    if (!jobs)
        return {};
    if (!jobs->isArray())
        return r.fail("manifest.jobs", "not an array");
    std::unordered_set<std::string_view> ids;
    size_t i = 0;
    for (const json::Value &job : *jobs) {
        if (!job.isObject())
            return r.fail(cat("manifest.jobs[", i, ']'), "not an object");
        const json::Value *id = job.findString("id");
        if (!id)
            return r.fail(cat("manifest.jobs[", i, "].id"), "missing or not a string");
        if (id->asString().empty())
            return r.fail(cat("manifest.jobs[", i, "].id"), "empty job id");
        if (!ids.insert(id->asString()).second)
            return r.fail(cat("manifest.jobs[", i, "].id"), cat("duplicate job id \"", id->asString(), '"'));
        if (!job.findString("run"))
            return r.fail(cat("manifest.jobs[", i, "].run"), "missing or not a string (scripts function name)");
        TRY_STATUS(checkTrigger(r, job, i));
        if (const json::Value *w = job.find("while")) {
            if (!w->isString())
                return r.fail(cat("manifest.jobs[", i, "].while"), "not a string");
            if (!inList(w->asString(), vocabulary::jobWhile()))
                return r.fail(cat("manifest.jobs[", i, "].while"),
                              cat("while \"", w->asString(), "\" not yet implemented; use always|window_open|visible"));
        }
        ++i;
    }
    return {};
}

Status checkReminders(const Reporter &r, const json::Value &manifest, const ui::validator::NameSet &collections) {
    const json::Value *reminders = manifest.find("reminders");
    if (!reminders)
        return {};
    if (!reminders->isArray())
        return r.fail("manifest.reminders", "not an array");
    size_t i = 0;
    for (const json::Value &rem : *reminders) {
        if (!rem.isObject())
            return r.fail(cat("manifest.reminders[", i, ']'), "not an object");
        const json::Value *coll = rem.findString("collection");
        if (!coll)
            return r.fail(cat("manifest.reminders[", i, "].collection"), "missing or not a string");
        if (!collections.contains(coll->asString()))
            return r.fail(cat("manifest.reminders[", i, "].collection"),
                          cat("unknown collection \"", coll->asString(), '"'));
        if (!rem.findString("at"))
            return r.fail(cat("manifest.reminders[", i, "].at"), "missing or not a string (epoch-ms field name)");
        if (!rem.findString("title"))
            return r.fail(cat("manifest.reminders[", i, "].title"), "missing or not a string (title field name)");
        if (const json::Value *repeat = rem.find("repeat")) {
            if (!repeat->isString())
                return r.fail(cat("manifest.reminders[", i, "].repeat"), "not a string");
            if (!inList(repeat->asString(), kRepeats))
                return r.fail(cat("manifest.reminders[", i, "].repeat"),
                              cat("must be yearly|monthly|weekly|daily (got \"", repeat->asString(), "\")"));
        }
        ++i;
    }
    bool granted = false;
    if (const json::Value *perms = manifest.find("permissions"); perms && perms->isArray())
        for (const json::Value &p : *perms)
            if (p.isString() && p.asString() == "notifications:post")
                granted = true;
    if (!granted)
        return r.fail("manifest.permissions", "manifest.reminders requires the \"notifications:post\" permission");
    return {};
}

} // namespace tovra::validator::detail
