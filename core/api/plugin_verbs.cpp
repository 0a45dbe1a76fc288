#include "core/api/plugin_verbs.h"

#include "core/packages/package_update.h"
#include "core/plugins/plugin_install.h"
#include "core/plugins/plugin_loader.h"
#include "core/plugins/plugin_resolver.h"

#include <new>

namespace tovra::api {

namespace {

template <class F> Result<std::string> guarded(F &&body) {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return fail(Error::OutOfMemory);
    }
}

Result<std::string> reloadReply(VerbCall &call) {
    if (!call.core.plugins)
        return errorEnvelope(call.id, "INTERNAL", "FeatureNotAvailable");
    auto reload = call.core.plugins->reload(pluginsDirOf(call.core));
    if (!reload)
        return errorEnvelope(call.id, "PLUGIN_SCAN", errorName(reload.error()));
    const plugins::Counts &c = reload->counts;
    std::string data = "{\"added\":" + std::to_string(c.added) + ",\"upgraded\":" + std::to_string(c.upgraded) +
                       ",\"skipped\":" + std::to_string(c.skipped) + ",\"removed\":" + std::to_string(c.removed) +
                       ",\"namespaces\":[";
    for (size_t i = 0; i < reload->namespaces.size(); ++i) {
        if (i > 0)
            data += ',';
        json::appendQuoted(data, reload->namespaces[i]);
    }
    data += "]}";
    return okEnvelope(call.id, data);
}

} // namespace

std::string pluginsDirOf(const Core &core) { return packages::resolvePluginsDir(core.env, core.dataDir); }

Result<std::string> verbTovraReloadPlugins(VerbCall &call) {
    return guarded([&] { return reloadReply(call); });
}

Result<std::string> verbPluginsList(VerbCall &call) {
    return guarded([&]() -> Result<std::string> {
        if (!call.core.plugins)
            return errorEnvelope(call.id, "INTERNAL", "FeatureNotAvailable");
        std::string data = "{\"plugins\":[";
        bool first = true;
        for (const plugins::Plugin &p : call.core.plugins->registry()->copyPlugins()) {
            data += first ? "{\"namespace\":" : ",{\"namespace\":";
            first = false;
            json::appendQuoted(data, p.ns);
            data += ",\"version\":";
            json::appendQuoted(data, plugins::manifestVersion(p.manifestJson));
            data += '}';
        }
        data += "]}";
        return okEnvelope(call.id, data);
    });
}

Result<std::string> verbPluginsInstall(VerbCall &call) {
    return guarded([&]() -> Result<std::string> {
        if (auto st = plugins::installPackage(pluginsDirOf(call.core), call.params); !st)
            return errorEnvelope(call.id, st.error().code, st.error().message);
        return reloadReply(call);
    });
}

} // namespace tovra::api
