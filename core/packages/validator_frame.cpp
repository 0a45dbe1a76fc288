// The frame of the package validator: size bound, one strict parse, then the manifest's
// members in their fixed order, the behaviour and publishing blocks, schemas, the plugin
// rules and finally the UI tree.
#include "core/packages/validator_report.h"
#include "core/storage/query_sql.h"

#include "core/vocabulary/catalog.h"

#include <new>

namespace tovra::validator {

using detail::cat;
using detail::Reporter;

namespace {

constexpr std::string_view kUiRequired =
    "缺少 ui：普通 tovra 必须有 UI。约定式目录应在 app 目录放 ui.tsx（自动发现合并）。常见原因：app 目录缺 "
    "ui.tsx，或没用约定式结构（<dir>/tovra.json + <dir>/ui.tsx）。";

bool isIdByte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

Status checkId(const Reporter &r, const json::Value *id) {
    if (!id || !id->isString())
        return r.fail("manifest.id", "missing or not a string");
    std::string_view s = id->asString();
    if (s.size() < 2 || s.size() > 50)
        return r.fail("manifest.id", "length must be 2..50");
    if (s.front() == '-')
        return r.fail("manifest.id", "must not start with '-'");
    if (s.back() == '-')
        return r.fail("manifest.id", "must not end with '-'");
    for (size_t i = 0; i < s.size(); ++i) {
        if (!isIdByte(s[i]))
            return r.fail("manifest.id", "only [a-z0-9-] allowed (no uppercase / underscore / dot / slash)");
        if (s[i] == '-' && i > 0 && s[i - 1] == '-')
            return r.fail("manifest.id", "no consecutive dashes '--'");
    }
    return {};
}

Status checkPermissions(const Reporter &r, const json::Value *perms) {
    if (!perms)
        return {};
    if (!perms->isArray())
        return r.fail("manifest.permissions", "not an array");
    size_t i = 0;
    for (const json::Value &p : *perms) {
        if (!p.isString())
            return r.fail(cat("manifest.permissions[", i, ']'), "not a string");
        if (p.asString().empty())
            return r.fail(cat("manifest.permissions[", i, ']'), "empty permission string");
        if (p.asString().find(':') == std::string_view::npos)
            return r.fail(cat("manifest.permissions[", i, ']'),
                          cat("permission must be \"namespace:action\" form, got \"", p.asString(), '"'),
                          Error::PermissionUnknown);
        ++i;
    }
    return {};
}

Status checkRequires(const Reporter &r, const json::Value *requires_) {
    if (!requires_)
        return {};
    if (!requires_->isArray())
        return r.fail("manifest.requires", "not an array");
    size_t i = 0;
    for (const json::Value &req : *requires_) {
        if (!req.isObject())
            return r.fail(cat("manifest.requires[", i, ']'), "not an object");
        const json::Value *plugin = req.findString("plugin");
        if (!plugin)
            return r.fail(cat("manifest.requires[", i, "].plugin"), "missing or not a string");
        // The namespace names a directory of the plugins folder when it is provisioned.
        if (!isPluginNamespace(plugin->asString()))
            return r.fail(cat("manifest.requires[", i, "].plugin"),
                          "namespace must be lowercase alphanumeric + underscore");
        if (const json::Value *v = req.find("version"); v && !v->isString())
            return r.fail(cat("manifest.requires[", i, "].version"), "not a string");
        ++i;
    }
    return {};
}

Status windowSide(const Reporter &r, const json::Value &window, std::string_view member, std::string_view path,
                  std::optional<uint32_t> &out) {
    const json::Value *v = window.find(member);
    if (!v)
        return {};
    if (!v->isInt())
        return r.fail(path, "not an integer");
    int64_t n = v->asInt();
    if (n < 200 || n > 4000)
        return r.fail(path, cat("out of range 200..4000 (got ", n, ')'));
    out = uint32_t(n);
    return {};
}

Status checkWindow(const Reporter &r, const json::Value *window, ValidatedPackage &out) {
    if (!window)
        return {};
    if (!window->isObject())
        return r.fail("manifest.window", "not an object");
    TRY_STATUS(windowSide(r, *window, "width", "manifest.window.width", out.window_width));
    TRY_STATUS(windowSide(r, *window, "height", "manifest.window.height", out.window_height));
    if (const json::Value *style = window->find("style")) {
        if (!style->isString())
            return r.fail("manifest.window.style", "not a string");
        std::string_view s = style->asString();
        if (s == "menubar")
            return r.fail("manifest.window.style",
                          "value \"menubar\" removed; declare <Tray> as the manifest.ui root instead");
        if (s != "phone" && s != "desktop")
            return r.fail("manifest.window.style", cat("must be \"phone\"|\"desktop\" (got \"", s, "\")"));
        out.window_style = s;
    }
    if (const json::Value *res = window->find("resizable")) {
        if (!res->isBool())
            return r.fail("manifest.window.resizable", "not a boolean");
        out.window_resizable = res->asBool();
    }
    return {};
}

Result<ValidatedPackage> validateParsed(Arena &arena, std::string_view text, const json::Value &root,
                                        const vocabulary::Limits &limits, ui::validator::FailureRecord *uiFailure,
                                        Diagnostic *diagnostic) {
    Reporter r{arena, diagnostic};
    auto failed = [](Status s) { return std::unexpected(s.error()); };
    ValidatedPackage out;
    out.text = text;

    if (!root.isObject())
        return failed(r.fail("", "root is not an object"));
    const json::Value *m = root.find("manifest");
    if (!m)
        return failed(r.fail("manifest", "missing required field"));
    if (!m->isObject())
        return failed(r.fail("manifest", "not an object"));

    const json::Value *id = m->find("id");
    TRY_STATUS(checkId(r, id));
    out.id = id->asString();

    const json::Value *version = m->findString("version");
    if (!version)
        return failed(r.fail("manifest.version", "missing or not a string"));
    if (version->asString().empty())
        return failed(r.fail("manifest.version", "empty string"));
    out.version = version->asString();

    const bool isPlugin = m->trueAt("plugin");
    const json::Value *renderer = m->find("renderer");
    if (isPlugin) {
        if (renderer)
            return failed(r.fail("manifest.renderer", "plugin 不渲染，不该有 renderer 字段"));
        out.renderer = "";
    } else if (!renderer) {
        out.renderer = "auto";
    } else if (!renderer->isString()) {
        return failed(r.fail("manifest.renderer", "not a string"));
    } else if (!vocabulary::isValidRenderer(renderer->asString())) {
        return failed(r.fail("manifest.renderer", cat("invalid renderer: \"", renderer->asString(),
                                                      "\" (expected auto, web, or native)")));
    } else {
        out.renderer = renderer->asString();
    }

    const json::Value *name = m->find("name");
    if (!name)
        return failed(r.fail("manifest.name", "missing required field"));
    out.name = *TRY(extractI18nDefault(arena, name, diagnostic, "manifest.name"));
    out.description = TRY(extractI18nDefault(arena, m->find("description"), diagnostic, "manifest.description"));

    if (const json::Value *docs = m->find("docs")) {
        if (!docs->isString())
            return failed(r.fail("manifest.docs", "not a string"));
        out.docs = docs->asString();
    }
    if (const json::Value *rev = m->find("schema_revision")) {
        if (!rev->isInt() || rev->asInt() < 0 || rev->asInt() > int64_t(UINT32_MAX))
            return failed(r.fail("manifest.schema_revision", "not a non-negative integer"));
        out.schema_revision = uint32_t(rev->asInt());
    }
    if (const json::Value *minRt = m->find("min_runtime")) {
        if (!minRt->isString())
            return failed(r.fail("manifest.min_runtime", "not a string"));
        std::string_view s = minRt->asString();
        if (s.empty() || s.size() > 32 || !isSemverish(s))
            return failed(r.fail("manifest.min_runtime", "not a semver \"x.y.z\""));
    }
    TRY_STATUS(checkPermissions(r, m->find("permissions")));
    if (const json::Value *plugin = m->find("plugin")) {
        if (!plugin->isBool())
            return failed(r.fail("manifest.plugin", "not a boolean"));
        if (isPlugin)
            TRY_STATUS(validatePluginExtensions(arena, *m, diagnostic));
    }
    const json::Value *requires_ = m->find("requires");
    TRY_STATUS(checkRequires(r, requires_));
    const json::Value *collections = m->find("collections");
    if (collections) {
        if (!collections->isObject())
            return failed(r.fail("manifest.collections", "not an object"));
        // Every indexed field costs each write of the tovra's records, and its index is built
        // over the whole records table: their number is bounded per tovra.
        size_t indexed = 0;
        for (const json::Member *c = collections->memberBegin(); c != collections->memberEnd(); ++c) {
            TRY_STATUS(validateCollection(arena, c->name, c->value, diagnostic));
            indexed += indexedFieldCount(c->value);
            if (indexed > query_sql::kMaxIndexedFieldsPerTovra)
                return failed(r.fail(detail::cat("manifest.collections.", c->name, ".indexes"),
                                     detail::cat("too many indexed fields (at most ",
                                                 query_sql::kMaxIndexedFieldsPerTovra, " per tovra)")));
        }
    }
    TRY_STATUS(detail::checkKeys(r, *m));
    TRY_STATUS(detail::checkWatch(r, *m));
    TRY_STATUS(detail::checkJobs(r, *m));

    const bool isSystem = out.id == "tovra";
    ui::validator::NameSet collectionNames;
    if (collections)
        for (const json::Member *c = collections->memberBegin(); c != collections->memberEnd(); ++c)
            collectionNames.insert(c->name);
    ui::validator::NameSet pluginNamespaces;
    if (requires_)
        for (const json::Value &req : *requires_)
            pluginNamespaces.insert(req.findString("plugin")->asString());

    TRY_STATUS(detail::checkReminders(r, *m, collectionNames));
    if (const json::Value *settings = m->find("settings"))
        TRY_STATUS(validateFieldGroups(arena, *settings, "manifest.settings", diagnostic));
    if (const json::Value *auth = m->find("auth"))
        TRY_STATUS(validateFieldGroups(arena, *auth, "manifest.auth", diagnostic));
    TRY_STATUS(checkWindow(r, m->find("window"), out));
    if (m->find("background"))
        return failed(r.fail("manifest.background", "field removed; declare manifest.jobs[{id,run,every|cron|on|once,"
                                                    "while?}] + export the fn from scripts.js"));
    if (m->find("timers"))
        return failed(r.fail("manifest.timers",
                             "field removed (unified into jobs); use jobs[{id,run,every:\"1s\",while:\"window_open\"}] "
                             "—— state-path while/stop_when 改 handler 首行 early-return 或用 $countdown rune"));
    TRY_STATUS(detail::checkPublishing(r, *m));

    const json::Value *ui = root.find("ui");
    if (!ui) {
        if (isPlugin || isSystem)
            return out;
        if (uiFailure) {
            uiFailure->path = "ui";
            uiFailure->kind = "ui_required";
            uiFailure->message = kUiRequired;
        }
        return fail(Error::ValidationUi);
    }
    ui::validator::Context ctx{arena, &collectionNames, &pluginNamespaces, limits, out.renderer, uiFailure};
    TRY_STATUS(ui::validator::validate(ctx, *ui));
    return out;
}

} // namespace

Result<ValidatedPackage> validatePackageJsonFull(Arena &arena, std::string_view packageText,
                                                 const vocabulary::Limits &limits, ui::validator::FailureRecord *uiFailure,
                                                 Diagnostic *diagnostic) {
    // Refused before any parsing, so an oversized text costs nothing.
    if (packageText.size() > limits.maxPackageBytes)
        return fail(Error::ResourceTooLarge);
    Reporter r{arena, diagnostic};
    json::Value root;
    try {
        json::ParseOptions opts;
        opts.maxBytes = size_t(limits.maxPackageBytes);
        opts.requireUtf8 = false; // stored texts are bytes; the rules count bytes too
        auto parsed = json::parse(arena, packageText, opts);
        if (!parsed)
            return std::unexpected(r.fail("", "invalid JSON").error());
        root = *parsed;
    } catch (const std::bad_alloc &) {
        return std::unexpected(r.fail("", "invalid JSON").error());
    }
    try {
        return validateParsed(arena, packageText, root, limits, uiFailure, diagnostic);
    } catch (const std::bad_alloc &) {
        return fail(Error::OutOfMemory);
    }
}

} // namespace tovra::validator
