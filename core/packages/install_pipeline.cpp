#include "core/packages/install_pipeline.h"

#include "core/base/log.h"
#include "core/packages/archive.h"
#include "core/packages/digest.h"
#include "core/packages/validator.h"

namespace tovra::packages {

namespace {

InstallFailure failure(std::string_view code, std::string_view message) {
    return InstallFailure{std::string(code), std::string(message)};
}

InstallFailure failure(std::string_view code, Error e) { return failure(code, errorName(e)); }

void appendUnique(Arena &arena, json::Value &list, std::string_view text) {
    for (const json::Value &v : list)
        if (v.asString() == text)
            return;
    list.push(arena, json::Value::string(arena, text));
}

// The capabilities that a stdio plugin's manifest text declares, added to the list. The text
// holds the manifest in its member "manifest"; a staged tplugin.json may also be the bare
// manifest.
void addStdioCapabilities(Arena &arena, json::Value &list, std::string_view manifestText) {
    auto root = json::parse(arena, manifestText);
    if (!root || !root->isObject())
        return;
    const json::Value *manifest = root->find("manifest") ? root->findObject("manifest") : &*root;
    const json::Value *backend = manifest ? manifest->findObject("backend") : nullptr;
    if (backend == nullptr || backend->stringOr("kind", "") != "stdio")
        return;
    const json::Value *caps = backend->find("capabilities");
    if (caps == nullptr || !caps->isArray() || caps->size() == 0)
        return;
    for (const json::Value &c : *caps)
        if (c.isString())
            appendUnique(arena, list, c.asString());
}

const StagedPlugin *stagedFor(const std::vector<StagedPlugin> &staged, std::string_view ns) {
    for (const StagedPlugin &s : staged)
        if (s.name == ns)
            return &s;
    return nullptr;
}

} // namespace

std::string validationFailureJson(Error e, const ui::validator::FailureRecord &ui,
                                  const validator::Diagnostic &diagnostic) {
    std::string out;
    if (!ui.kind.empty()) {
        out = "{\"path\":";
        json::appendQuoted(out, ui.path);
        out += ",\"line\":" + std::to_string(ui.line) + ",\"column\":" + std::to_string(ui.col) + ",\"kind\":";
        json::appendQuoted(out, ui.kind);
        out += ",\"message\":";
        json::appendQuoted(out, ui.message);
        if (!ui.suggestion.empty()) {
            out += ",\"suggestion\":";
            json::appendQuoted(out, ui.suggestion);
        }
        out += "}";
    } else if (!diagnostic.path.empty() || !diagnostic.message.empty()) {
        out = "{\"path\":";
        json::appendQuoted(out, diagnostic.path);
        out += ",\"kind\":";
        json::appendQuoted(out, errorName(e));
        out += ",\"message\":";
        json::appendQuoted(out, diagnostic.message);
        out += "}";
    }
    return out;
}

bool confirmedByHost(const InstallContext &ctx, const json::Value &summary) {
    if (!ctx.confirm)
        return false;
    auto reply = ctx.confirm(summary);
    return reply && replyApproves(*reply);
}

bool replyApproves(std::string_view reply) {
    // Judged on the parsed reply, as every host reply is: a text search for "ok":true would
    // let a nested member approve a failed reply and refuse one written with blanks.
    Arena arena;
    auto v = json::parse(arena, reply);
    if (!v || !v->isObject() || !v->trueAt("ok"))
        return false;
    const json::Value *data = v->findObject("data");
    return data != nullptr && data->trueAt("approve");
}

json::Value confirmationSummary(Arena &arena, const InstallContext &ctx, const json::Value &manifest,
                                std::string_view id, std::string_view version, std::string_view sha256,
                                const std::vector<StagedPlugin> &staged) {
    json::Value s = json::Value::object();
    s.append(arena, "id", json::Value::string(arena, id));
    s.append(arena, "version", json::Value::string(arena, version));
    s.append(arena, "sha256", json::Value::string(arena, sha256));
    for (std::string_view member : {"icon", "min_runtime"}) {
        const json::Value *v = manifest.findString(member);
        if (v != nullptr && !v->asString().empty())
            s.append(arena, member, *v);
    }
    json::Value permissions = json::Value::array();
    if (const json::Value *p = manifest.find("permissions"); p && p->isArray())
        for (const json::Value &e : *p)
            if (e.isString())
                permissions.push(arena, e);
    s.append(arena, "permissions", permissions);
    const json::Value *jobs = manifest.find("jobs");
    s.append(arena, "has_jobs", json::Value::boolean(jobs != nullptr && jobs->isArray() && jobs->size() > 0));

    json::Value caps = json::Value::array();
    json::Value required = json::Value::array();
    if (const json::Value *requires_ = manifest.find("requires"); requires_ && requires_->isArray()) {
        for (const json::Value &req : *requires_) {
            const json::Value *ns = req.isObject() ? req.findString("plugin") : nullptr;
            if (ns == nullptr)
                continue;
            appendUnique(arena, required, ns->asString());
            if (const StagedPlugin *st = stagedFor(staged, ns->asString()))
                addStdioCapabilities(arena, caps, st->manifestText);
            else if (ctx.pluginManifest)
                if (auto text = ctx.pluginManifest(ns->asString()))
                    addStdioCapabilities(arena, caps, *text);
        }
    }
    s.append(arena, "stdio_capabilities", caps);
    // The plugins the tovra will call: what they may do is theirs, so the user sees them.
    if (required.size() > 0)
        s.append(arena, "required_plugins", required);

    if (!staged.empty()) {
        json::Value plugins = json::Value::array();
        for (const StagedPlugin &p : staged) {
            json::Value e = json::Value::object();
            e.append(arena, "name", json::Value::string(arena, p.name));
            e.append(arena, "version", json::Value::string(arena, p.version));
            e.append(arena, "sha256", json::Value::string(arena, p.sha256));
            plugins.push(arena, e);
        }
        s.append(arena, "plugins", plugins);
    }
    return s;
}

std::string installedJson(const Installed &installed) {
    std::string out = "{\"id\":";
    json::appendQuoted(out, installed.id);
    out += ",\"version\":";
    json::appendQuoted(out, installed.version);
    out += "}";
    return out;
}

InstallOutcome installBytes(const InstallContext &ctx, std::string_view archive, const InstallOptions &options) {
    Arena arena;
    auto unpacked = unpackPackage(arena, archive);
    if (!unpacked)
        return std::unexpected(failure("UNPACK_FAILED", unpacked.error()));

    ui::validator::FailureRecord uiFailure;
    validator::Diagnostic diagnostic;
    auto valid = validator::validatePackageJsonFull(arena, unpacked->text, ctx.limits, &uiFailure, &diagnostic);
    if (!valid) {
        InstallFailure refused = failure("VALIDATION_MANIFEST", valid.error());
        refused.failure = validationFailureJson(valid.error(), uiFailure, diagnostic);
        return std::unexpected(std::move(refused));
    }
    Installed installed{std::string(valid->id), std::string(valid->version)};
    if (installed.id == kReservedAppId)
        return std::unexpected(failure("RESERVED_APP_ID", installed.id));

    if (!options.trusted) {
        // The summary reads the tree the unpack built; the text is not parsed again.
        const json::Value &manifest = *unpacked->root.find("manifest");
        json::Value summary = confirmationSummary(arena, ctx, manifest, installed.id, installed.version,
                                                  sha256Hex(archive), options.staged);
        if (!confirmedByHost(ctx, summary))
            return std::unexpected(failure("INSTALL_DECLINED", kDeclinedMessage));
    }
    if (options.afterApproval)
        if (auto st = options.afterApproval(); !st)
            return std::unexpected(failure("INTERNAL", st.error()));

    storage::Provider &provider = *ctx.provider;
    // Held from the snapshot to the end of the load or its undo, so that an install of the
    // same id from another thread (or a patch) cannot slip in between: otherwise the undo
    // could put back a row that the runtime no longer runs.
    auto serial = provider.lock();
    auto previous = provider.snapshotTovra(installed.id);
    if (!previous)
        return std::unexpected(failure("INTERNAL", previous.error()));
    // The tree the unpack built stands for the text, so the store does not parse it again.
    if (auto st = provider.putTovra(installed.id, unpacked->text, unpacked->root, valid->schema_revision); !st)
        return std::unexpected(failure("INTERNAL", st.error()));

    Status loaded = ctx.loadParsed ? ctx.loadParsed(unpacked->text, unpacked->root)
                    : ctx.load     ? ctx.load(unpacked->text)
                                   : Status{};
    if (!loaded) {
        Status undone;
        std::string undo;
        if (*previous) {
            undone = provider.restoreTovra(installed.id, **previous);
            undo = "provider.putTovra(" + installed.id + ") (restore)";
        } else {
            auto removed = provider.deleteTovra(installed.id);
            undone = removed ? Status{} : Status(fail(removed.error()));
            undo = "provider.deleteTovra(" + installed.id + ")";
        }
        if (!undone)
            log::warning("runtime", "tovra.install: rollback after runtime.installTovra failure also failed: " + undo +
                                        " \u2192 " + std::string(errorName(undone.error())));
        serial.unlock();
        (void)provider.buildFieldIndexes(); // those of the package put back
        return std::unexpected(failure(errorName(loaded.error()), installed.id));
    }
    serial.unlock();
    // Built after the install lets go, so that other tovras' writes go on in between.
    (void)provider.buildFieldIndexes();
    if (ctx.rearm)
        ctx.rearm();
    return installed;
}

} // namespace tovra::packages
