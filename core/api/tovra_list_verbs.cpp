// The installed-tovra listing (tovra.list, snapshot.raw, tovra_list_tovras) and
// tovra.resolve_renderer. Packages that no longer pass today's validator are left out of
// the listing, so the host never offers a tovra that would fail to load.
#include "core/api/dispatcher.h"

#include "core/api/entry_guard.h"
#include "core/base/log.h"
#include "core/packages/validator.h"
#include "core/tovra.h"

namespace tovra::api {

namespace {

using json::Value;

struct Listed {
    std::string id;
    std::string package; // the stored package JSON
    std::string summary; // compact JSON, id first
};

bool fieldGroupsHaveAField(const Value *block) {
    if (!block || !block->isObject())
        return false;
    const Value *groups = block->find("groups");
    if (!groups || !groups->isArray())
        return false;
    for (const Value &g : *groups)
        if (const Value *fields = g.find("fields"); fields && fields->isArray() && fields->size() > 0)
            return true;
    return false;
}

std::string summaryOf(Arena &arena, const validator::ValidatedPackage &vp, const Value &package) {
    const Value *manifest = package.findObject("manifest");
    Value s = Value::object();
    s.append(arena, "id", Value::stringRef(vp.id));
    s.append(arena, "name", Value::stringRef(vp.name));
    if (const Value *n = manifest->findObject("name"))
        s.append(arena, "name_i18n", *n);
    s.append(arena, "version", Value::stringRef(vp.version));
    if (vp.description)
        s.append(arena, "description", Value::stringRef(*vp.description));
    if (const Value *d = manifest->findObject("description"))
        s.append(arena, "description_i18n", *d);
    if (vp.window_width)
        s.append(arena, "window_width", Value::integer(*vp.window_width));
    if (vp.window_height)
        s.append(arena, "window_height", Value::integer(*vp.window_height));
    if (vp.window_style)
        s.append(arena, "window_style", Value::stringRef(*vp.window_style));
    if (vp.window_resizable)
        s.append(arena, "window_resizable", Value::boolean(*vp.window_resizable));
    bool settings = fieldGroupsHaveAField(manifest->find("settings")) || fieldGroupsHaveAField(manifest->find("auth"));
    s.append(arena, "has_settings", Value::boolean(settings));
    if (const Value *ui = package.findObject("ui"); ui && ui->findString("type")) {
        Value u = Value::object();
        u.append(arena, "type", *ui->find("type"));
        s.append(arena, "ui", u);
    }
    s.append(arena, "renderer", Value::stringRef(vp.renderer.empty() ? std::string_view("auto") : vp.renderer));
    if (const Value *req = manifest->find("requires"); req && req->isArray()) {
        Value list = Value::array();
        for (const Value &r : *req) {
            const Value *plugin = r.findString("plugin");
            if (!plugin)
                continue;
            Value item = Value::object();
            item.append(arena, "plugin", *plugin);
            if (const Value *v = r.findString("version"))
                item.append(arena, "version", *v);
            list.push(arena, item);
        }
        s.append(arena, "requires", list);
    }
    return json::toString(s);
}

// Every installed tovra but the system one, in the provider's order.
Result<std::vector<Listed>> listInstalled(Core &core) {
    if (!core.provider)
        return fail(Error::Internal);
    auto rows = TRY(core.provider->listTovras());
    std::vector<Listed> out;
    for (storage::PackageRow &row : rows) {
        if (row.id == "tovra")
            continue;
        Arena arena;
        auto vp = validator::validatePackageJsonFull(arena, row.packageJson);
        if (!vp) {
            log::warning("runtime", "skip incompatible tovra " + row.id + ": " + std::string(errorName(vp.error())) +
                                        " (needs republish for current runtime)");
            continue;
        }
        auto package = TRY(json::parse(arena, row.packageJson));
        out.push_back({row.id, std::move(row.packageJson), summaryOf(arena, *vp, package)});
    }
    return out;
}

std::string summaryArray(const std::vector<Listed> &list) {
    std::string out = "[";
    for (size_t i = 0; i < list.size(); ++i) {
        if (i)
            out.push_back(',');
        out.append(list[i].summary);
    }
    out.push_back(']');
    return out;
}

} // namespace

Result<std::string> verbTovraList(VerbCall &call) {
    auto list = listInstalled(call.core);
    if (!list)
        return errorEnvelope(call.id, "INTERNAL", errorName(list.error()));
    return okEnvelope(call.id, summaryArray(*list));
}

Result<std::string> verbSnapshotRaw(VerbCall &call) {
    auto list = listInstalled(call.core);
    if (!list)
        return errorEnvelope(call.id, "INTERNAL", errorName(list.error()));
    std::string data = "{\"tovras\":[";
    for (size_t i = 0; i < list->size(); ++i) {
        if (i)
            data.push_back(',');
        data.append("{\"id\":");
        json::appendQuoted(data, (*list)[i].id);
        data.append(",\"package\":").append((*list)[i].package).push_back('}');
    }
    data.append("]}");
    return okEnvelope(call.id, data);
}

Result<std::string> verbResolveRenderer(VerbCall &call) {
    const Value *appId = call.params.findString("app_id");
    if (!appId)
        return errorEnvelope(call.id, "VALIDATION_MANIFEST", "missing app_id");
    auto notFound = [&] {
        return errorEnvelope(call.id, "NOT_FOUND_TOVRA", "resolve_renderer: app not installed or no renderer");
    };
    if (!call.core.provider)
        return notFound();
    auto stored = call.core.provider->getTovraPackage(appId->asString());
    if (!stored || !stored->has_value())
        return notFound();
    Arena arena;
    auto vp = validator::validatePackageJsonFull(arena, **stored);
    if (!vp)
        return notFound();
    // "auto" is web on every platform until a native-coverage rule exists.
    std::string_view renderer = vp->renderer == "native" ? "native" : "web";
    std::string data = "{\"renderer\":";
    json::appendQuoted(data, renderer);
    data.push_back('}');
    return okEnvelope(call.id, data);
}

} // namespace tovra::api

extern "C" char *tovra_list_tovras(void *handle) {
    using namespace tovra::api;
    return runGuarded(handle, static_cast<char *>(nullptr), [](Core &core) -> char * {
        auto list = listInstalled(core);
        return list ? mallocText(summaryArray(*list)) : nullptr;
    });
}
