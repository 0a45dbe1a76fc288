#include "core/api/package_verbs.h"

#include "core/api/host_adapters.h"
#include "core/api/plugin_verbs.h"
#include "core/api/runtime_adapter.h"
#include "core/base/log.h"
#include "core/packages/digest.h"
#include "core/packages/package_update.h"
#include "core/packages/patch.h"
#include "core/packages/registry.h"
#include "core/plugins/plugin_resolver.h"

#include <new>

namespace tovra::api {

namespace {

using packages::InstallOutcome;

std::string reply(const VerbCall &call, const InstallOutcome &outcome) {
    if (!outcome)
        return errorEnvelope(call.id, outcome.error().code, outcome.error().message, outcome.error().failure);
    return okEnvelope(call.id, packages::installedJson(*outcome));
}

std::string missing(const VerbCall &call, std::string_view message) {
    return errorEnvelope(call.id, "VALIDATION_MANIFEST", message);
}

void rearm(Core &core) { (void)callHostInvoke(core.hostHook, HostVerb::SchedulerRearm, json::Value::object()); }

// A removed tovra's secrets, OAuth bundles among them, would outlive it in the keychain and
// come back to a later tovra of the same id. The package is already gone, so a failure here is
// logged and the uninstall still answers as it did.
void forgetSecrets(Core &core, std::string_view appId) {
    if (!core.hostHook.present())
        return;
    std::string who = "uninstall " + std::string(appId) + ": ";
    auto keys = secretsList(core, appId);
    if (!keys) {
        log::warning("packages", who + "secrets not listed: " + std::string(errorName(keys.error())));
        return;
    }
    Arena a;
    auto list = json::parse(a, *keys);
    if (!list || !list->isArray())
        return;
    for (const json::Value &key : *list) {
        if (!key.isString())
            continue;
        if (auto gone = secretsDelete(core, appId, key.asString()); !gone)
            log::warning("packages", who + "a secret was not deleted: " + std::string(errorName(gone.error())));
    }
}

// What the host keeps for the id besides secrets (a page's web storage) goes with it too.
void forgetInHost(Core &core, std::string_view appId) {
    std::lock_guard g(core.tovraRemoved.mu);
    if (core.tovraRemoved.fn != nullptr)
        core.tovraRemoved.fn(core.tovraRemoved.ctx, std::string(appId).c_str());
}

// Memory running out anywhere in a body becomes the dispatcher's INTERNAL envelope.
template <class F> Result<std::string> guardedBody(F &&body) {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return fail(Error::OutOfMemory);
    }
}

} // namespace

packages::InstallContext installContextOf(Core &core) {
    packages::InstallContext ctx;
    ctx.provider = core.provider.get();
    if (runtime::Runtime *rt = runtimeOf(core)) {
        ctx.limits = rt->limits();
        // Every caller of the load validates the text first; the runtime does not do it again.
        ctx.load = [rt](std::string_view text) { return rt->installValidatedTovra(text); };
        ctx.loadParsed = [rt](std::string_view text, const json::Value &parsed) {
            return rt->installValidatedTovra(text, &parsed);
        };
    }
    Core *c = &core;
    ctx.confirm = [c](const json::Value &summary) {
        return callHostInvokeReturning(c->hostHook, HostVerb::InstallConfirm, summary);
    };
    ctx.rearm = [c] { rearm(*c); };
    ctx.pluginManifest = [c](std::string_view ns) -> std::optional<std::string> {
        return c->plugins ? c->plugins->manifestOf(ns) : std::nullopt;
    };
    return ctx;
}

Result<std::string> verbTovraInstall(VerbCall &call) {
    return guardedBody([&]() -> Result<std::string> {
        const json::Value *b64 = call.params.findString("bytes_b64");
        if (b64 == nullptr)
            return missing(call, "missing params.bytes_b64");
        bool trusted = call.params.trueAt("trusted");
        if (trusted && call.origin != RequestOrigin::InProcess) {
            // Only the host's own shipped packages skip the user's confirmation.
            log::warning("runtime", "tovra.install: trusted ignored for a request that came over a socket");
            trusted = false;
        }
        Result<std::string> bytes = fail(Error::OutOfMemory);
        try {
            bytes = packages::decodeBase64(b64->asString());
        } catch (const std::bad_alloc &) {
            return errorEnvelope(call.id, "INTERNAL", "alloc");
        }
        if (!bytes)
            return missing(call, "bad base64");
        packages::InstallOptions options;
        options.trusted = trusted;
        return reply(call, packages::installBytes(installContextOf(call.core), *bytes, options));
    });
}

Result<std::string> verbTovraInstallFromRegistry(VerbCall &call) {
    return guardedBody([&]() -> Result<std::string> {
        const json::Value *name = call.params.findString("name");
        if (name == nullptr)
            return missing(call, "missing params.name");
        std::optional<std::string_view> range;
        if (const json::Value *v = call.params.findString("version"); v && !v->asString().empty())
            range = v->asString();
        auto fetched = packages::registry::fetchPackageKind(call.core.env, name->asString(), range, false);
        if (!fetched)
            return errorEnvelope(call.id, "REGISTRY_FETCH", errorName(fetched.error()));
        return reply(call, packages::installBytes(installContextOf(call.core), fetched->bytes));
    });
}

namespace {

// The error of "tovra.registry_index" says in "refused" whether the registry answered without
// the file or its address is no URL: the store then asks nothing more of it, while after a lost
// connection or an unreadable file it still tries the rest.
// A reply nests at most 127 levels and a socket frame holds 16 MiB, its envelope included; a
// catalogue of thousands of tovras is a small part of either.
constexpr uint32_t kCatalogueDepth = 100;
constexpr size_t kCatalogueBytes = size_t(8) << 20;

std::string registryFetchFailure(std::string_view id, std::string_view message, bool refused) {
    std::string out = errorEnvelope(id, "REGISTRY_FETCH", message);
    out.insert(out.size() - 2, refused ? R"(,"refused":true)" : R"(,"refused":false)");
    return out;
}

} // namespace

Result<std::string> verbTovraRegistryIndex(VerbCall &call) {
    return guardedBody([&]() -> Result<std::string> {
        const json::Value *kind = call.params.findString("kind");
        std::string_view dir = kind && kind->asString() == "plugins" ? "plugins" : "tovras";
        auto source = packages::registry::Source::pick(call.core.env);
        auto read = packages::registry::readCatalogue(source, dir);
        if (!read.bytes)
            return registryFetchFailure(call.id, read.failure, read.refused);
        const std::string *index = &*read.bytes;
        // Inserted as it came, but only when it is one JSON value that a reply can carry: a
        // registry's text must not be able to break the envelope, add members to it, make the
        // reply other than UTF-8, or nest it or swell it past what a reply holds.
        Arena scratch;
        auto parsed = json::parse(scratch, *index, {.maxDepth = kCatalogueDepth, .maxBytes = kCatalogueBytes});
        if (!parsed && parsed.error() == Error::OutOfMemory)
            return fail(Error::OutOfMemory);
        if (!parsed) {
            std::string why = parsed.error() == Error::InvalidUtf8 ? "not UTF-8"
                              : parsed.error() == Error::TooDeep
                                  ? "nested deeper than " + std::to_string(kCatalogueDepth) + " levels"
                              : parsed.error() == Error::ResourceTooLarge
                                  ? "larger than " + std::to_string(kCatalogueBytes >> 20) + " MiB"
                                  : "not JSON";
            return registryFetchFailure(call.id, "The registry's catalogue could not be read (" + why + ").", false);
        }
        return okEnvelope(call.id, *index);
    });
}

Result<std::string> verbTovraUpdate(VerbCall &call) {
    return guardedBody([&]() -> Result<std::string> {
        const json::Value *name = call.params.findString("name");
        if (name == nullptr)
            return missing(call, "missing params.name");
        packages::UpdateContext ctx;
        ctx.install = installContextOf(call.core);
        ctx.env = call.core.env;
        ctx.pluginsDir = pluginsDirOf(call.core);
        Core *c = &call.core;
        ctx.reloadPlugins = [c] {
            if (c->plugins)
                (void)c->plugins->reload(pluginsDirOf(*c));
        };
        return reply(call, packages::updateFromRegistry(ctx, name->asString()));
    });
}

Result<std::string> verbTovraGet(VerbCall &call) {
    return guardedBody([&]() -> Result<std::string> {
        const json::Value *appId = call.params.findString("app_id");
        if (appId == nullptr)
            return missing(call, "missing params.app_id");
        auto pkg = call.core.provider->getTovraPackage(appId->asString());
        if (!pkg)
            return errorEnvelope(call.id, "INTERNAL", errorName(pkg.error()));
        if (!*pkg)
            return errorEnvelope(call.id, "NOT_FOUND", "tovra not installed");
        return okEnvelope(call.id, **pkg);
    });
}

Result<std::string> verbTovraUninstall(VerbCall &call) {
    return guardedBody([&]() -> Result<std::string> {
        const json::Value *appId = call.params.findString("app_id");
        if (appId == nullptr)
            return missing(call, "missing params.app_id");
        auto removed = call.core.provider->deleteTovra(appId->asString());
        if (!removed)
            return errorEnvelope(call.id, "INTERNAL", errorName(removed.error()));
        // A loaded record would go on answering for a tovra whose rows are gone; the row goes
        // first, so a launch that runs meanwhile finds nothing to load.
        if (runtime::Runtime *rt = runtimeOf(call.core))
            rt->quitApp(appId->asString());
        if (*removed) {
            forgetSecrets(call.core, appId->asString());
            forgetInHost(call.core, appId->asString());
            rearm(call.core);
        }
        std::string data = "{\"id\":";
        json::appendQuoted(data, appId->asString());
        data += *removed ? ",\"removed\":true}" : ",\"removed\":false}";
        return okEnvelope(call.id, data);
    });
}

Result<std::string> verbTovraPatch(VerbCall &call) {
    return guardedBody([&]() -> Result<std::string> {
        const json::Value *appId = call.params.findString("app_id");
        if (appId == nullptr)
            return missing(call, "missing app_id");
        const json::Value *patch = call.params.find("patch");
        if (patch == nullptr)
            return missing(call, "missing patch");
        std::string patchText = json::toString(*patch);
        packages::InstallContext install = installContextOf(call.core);
        packages::patch::PatchContext ctx{install.provider, install.limits, install.load};
        // A widening of what the tovra may do needs the user's consent, as its install did;
        // only the host's own requests are taken as given.
        if (call.origin != RequestOrigin::InProcess)
            ctx.consent = &install;
        auto r = packages::patch::applyPatch(ctx, appId->asString(), *patch, patchText,
                                             call.params.trueAt("allow_destructive"));
        if (!r) {
            if (r.error().declined)
                return errorEnvelope(call.id, "INSTALL_DECLINED", packages::kDeclinedMessage);
            if (r.error().atLoad)
                return errorEnvelope(call.id, errorName(r.error().error), appId->asString());
            return errorEnvelope(call.id, "INTERNAL", errorName(r.error().error));
        }
        return okEnvelope(call.id, packages::patch::reportJson(*r));
    });
}

} // namespace tovra::api
