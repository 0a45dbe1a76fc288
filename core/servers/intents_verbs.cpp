#include "core/base/envelope.h"
#include "core/servers/logic_dispatch.h"

#include <array>

namespace tovra::automation {

namespace {

constexpr std::array<std::string_view, 5> kHandlerProps = {"onClick", "onConfirm", "onCancel", "onRemove",
                                                           "onDismiss"};

// The logic path's mark at the front of a successful reply's data object.
std::string tagLogicEnvelope(std::string reply) {
    constexpr std::string_view kData = "\"data\":{";
    size_t at = reply.find(kData);
    if (at == std::string::npos || reply.find("\"ok\":true") == std::string::npos)
        return reply;
    at += kData.size();
    bool closes = at < reply.size() && reply[at] == '}';
    reply.insert(at, closes ? R"("real":false,"renderer":"logic")" : R"("real":false,"renderer":"logic",)");
    return reply;
}

// The "renderer" string of a host reply, as it stands in the text.
std::optional<std::string_view> jsonStrField(std::string_view reply) {
    constexpr std::string_view kNeedle = "\"renderer\":\"";
    size_t at = reply.find(kNeedle);
    if (at == std::string_view::npos)
        return std::nullopt;
    at += kNeedle.size();
    size_t end = reply.find('"', at);
    if (end == std::string_view::npos)
        return std::nullopt;
    return reply.substr(at, end - at);
}

std::string realReply(std::string_view id, std::string_view verbFlag, std::string_view ref, std::string_view host) {
    std::string data = "{\"";
    data += verbFlag;
    data += "\":true,\"ref\":";
    json::appendQuoted(data, ref);
    data += ",\"real\":true,\"renderer\":";
    json::appendQuoted(data, jsonStrField(host).value_or("?"));
    data += '}';
    return okEnvelope(id, data);
}

std::string internal(std::string_view id, Error e) { return errorEnvelope(id, "INTERNAL", errorName(e)); }

Result<std::string> fireLogic(AutomationCall &c, const LogicScope &scope, std::string_view ref,
                              const snapshot::SnapshotEntry *entry) {
    if (entry == nullptr)
        return errorEnvelope(c.id, "REF_NOT_FOUND", ref);
    const json::Value &node = entry->node;
    if (!node.isObject())
        return errorEnvelope(c.id, "BAD_NODE", "node not object");
    const json::Value *props = node.find("props");
    if (props == nullptr)
        return errorEnvelope(c.id, "NO_HANDLER", "ref @" + std::string(ref) + " has no props");
    if (!props->isObject())
        return errorEnvelope(c.id, "BAD_NODE", "props not object");
    const json::Value *typeV = node.findString("type");
    std::string_view type = typeV ? typeV->asString() : std::string_view("?");
    for (std::string_view name : kHandlerProps) {
        const json::Value *handler = props->find(name);
        if (handler == nullptr)
            continue;
        std::optional<json::Value> extra;
        if (entry->item) {
            const json::Value &item = *entry->item;
            const json::Value *data = item.isObject() ? item.find("data") : nullptr;
            extra = json::Value::object();
            extra->append(c.arena, "item", data ? *data : item);
            if (entry->index)
                extra->append(c.arena, "index", json::Value::integer(*entry->index));
        }
        std::string result =
            TRY(runHandlerValue(c.core, c.arena, scope.appId, scope.windowId, *handler, extra ? &*extra : nullptr));
        if (!envelopeOk(result))
            return wrapInnerWithId(c.id, result);
        std::string data = R"({"clicked":true,"ref":)";
        json::appendQuoted(data, ref);
        data += ",\"type\":";
        json::appendQuoted(data, type);
        data += ",\"handler\":";
        json::appendQuoted(data, name);
        data += '}';
        return okEnvelope(c.id, data);
    }
    TriggerCall t{c.core, c.arena, c.id, scope.appId, scope.windowId, entry->path, ref};
    if (type == "Tab")
        return tryTabClick(t, *props);
    if (type == "AccordionItem")
        return tryAccordionToggle(t, *props);
    if (entry->path.ends_with(".trigger"))
        if (auto r = TRY(tryDrawerMenuTrigger(t, type)))
            return *r;
    return errorEnvelope(c.id, "NO_HANDLER",
                         "ref @" + std::string(ref) + " has no onClick/onConfirm/onCancel/onRemove/onDismiss");
}

} // namespace

Result<std::string> intentFire(AutomationCall &c) {
    const json::Value *refV = c.params.findString("ref");
    if (refV == nullptr)
        return errorEnvelope(c.id, "VALIDATION_MANIFEST", "missing ref");
    std::string_view ref = refV->asString();
    auto scoped = scopedEntry(c, ref);
    if (!scoped)
        return scoped.error();
    const LogicScope *scope = &scoped->scope;
    const snapshot::SnapshotEntry *entry = scoped->entry ? &*scoped->entry : nullptr;
    const json::Value *logic = c.params.find("logic");
    bool wantLogic = logic && logic->isTrue();
    if (!wantLogic && c.core.hostCanAct()) {
        json::Value params = json::Value::object();
        params.append(c.arena, "app_id", json::Value::stringRef(scope->appId));
        params.append(c.arena, "path", json::Value::stringRef(entry ? std::string_view(entry->path) : ""));
        params.append(c.arena, "ref", json::Value::stringRef(ref));
        auto host = c.core.hostInvokeOk("host.window.tap", params);
        if (!host)
            return errorEnvelope(c.id, "REAL_TAP_FAILED", "host.window.tap RPC 失败");
        if (host->find("\"tapped\":true") == std::string::npos) {
            if (entry == nullptr)
                return errorEnvelope(c.id, "REF_NOT_FOUND", ref);
            return errorEnvelope(c.id, "REAL_TAP_FAILED",
                                 "真实命中失败（元素离屏/窗口未激活/锁屏/未授权辅助功能）。要逻辑派发用 --logic");
        }
        return realReply(c.id, "clicked", ref, *host);
    }
    auto reply = fireLogic(c, *scope, ref, entry);
    if (!reply)
        return internal(c.id, reply.error());
    return tagLogicEnvelope(std::move(*reply));
}

Result<std::string> intentFill(AutomationCall &c) {
    const json::Value *refV = c.params.findString("ref");
    const json::Value *nameV = c.params.findString("name");
    std::string_view ref = refV ? refV->asString() : std::string_view();
    std::string_view name = nameV ? nameV->asString() : std::string_view();
    if (ref.empty() && name.empty())
        return errorEnvelope(c.id, "VALIDATION_MANIFEST", "need ref or name");
    const json::Value *valueV = c.params.findString("value");
    std::string_view value = valueV ? valueV->asString() : std::string_view();
    // A reference needs its one entry; a name is looked for among all of them.
    std::optional<ScopedEntry> one;
    std::optional<ScopedSnapshot> whole;
    const LogicScope *scope = nullptr;
    const snapshot::SnapshotEntry *entry = nullptr;
    if (!ref.empty()) {
        auto scoped = scopedEntry(c, ref);
        if (!scoped)
            return scoped.error();
        one = std::move(*scoped);
        scope = &one->scope;
        entry = one->entry ? &*one->entry : nullptr;
    } else {
        auto scoped = scopedSnapshot(c);
        if (!scoped)
            return scoped.error();
        whole = std::move(*scoped);
        scope = &whole->scope;
    }
    if (entry != nullptr && c.core.hostCanAct()) {
        json::Value params = json::Value::object();
        params.append(c.arena, "app_id", json::Value::stringRef(scope->appId));
        params.append(c.arena, "path", json::Value::stringRef(entry->path));
        params.append(c.arena, "value", json::Value::stringRef(value));
        // A fill the host could not make falls through to the form write.
        if (auto host = c.core.hostInvokeOk("host.window.fill", params);
            host && host->find("\"filled\":true") != std::string::npos)
            return realReply(c.id, "filled", ref, *host);
    }
    auto logicFill = [&]() -> Result<std::string> {
        std::string foundRef(ref);
        std::string_view field;
        auto propsName = [](const snapshot::SnapshotEntry &e) {
            const json::Value *n = e.props.isObject() ? e.props.findString("name") : nullptr;
            return n ? n->asString() : std::string_view();
        };
        if (!ref.empty()) {
            if (entry == nullptr)
                return errorEnvelope(c.id, "REF_NOT_FOUND", "ref @" + std::string(ref) + " not in snapshot");
            field = propsName(*entry);
            if (field.empty())
                return errorEnvelope(c.id, "NO_NAME", "intent.fill needs ref of named Input/Textarea or name=...");
        } else {
            const snapshot::Snapshot *snap = &whole->snap;
            for (size_t i = 0; i < snap->entries.size() && entry == nullptr; ++i)
                if (propsName(snap->entries[i]) == name) {
                    entry = &snap->entries[i];
                    foundRef = "e" + std::to_string(i + 1);
                }
            if (entry == nullptr)
                return errorEnvelope(c.id, "NO_NAME", "no ref with name=" + std::string(name) + " in snapshot");
            field = name;
        }
        const json::Value *typeV = entry->node.isObject() ? entry->node.findString("type") : nullptr;
        std::string path = "/form/" + std::string(field);
        if (auto failed = TRY(setStateString(c.core, c.arena, scope->appId, scope->windowId, path, value)))
            return wrapInnerWithId(c.id, *failed);
        std::string data = R"({"typed":true,"ref":)";
        json::appendQuoted(data, foundRef);
        data += ",\"type\":";
        json::appendQuoted(data, typeV ? typeV->asString() : std::string_view());
        data += ",\"path\":";
        json::appendQuoted(data, path);
        data += '}';
        return okEnvelope(c.id, data);
    };
    auto reply = logicFill();
    if (!reply)
        return internal(c.id, reply.error());
    return tagLogicEnvelope(std::move(*reply));
}

Result<std::string> intentHover(AutomationCall &c) {
    const json::Value *ref = c.params.findString("ref");
    if (ref == nullptr)
        return errorEnvelope(c.id, "VALIDATION_MANIFEST", "missing ref");
    std::string data = R"({"hovered":true,"ref":)";
    json::appendQuoted(data, ref->asString());
    data += '}';
    return okEnvelope(c.id, data);
}

Result<std::string> windowScroll(AutomationCall &c) {
    const json::Value *app = c.params.findString("app_id");
    if (app == nullptr)
        return errorEnvelope(c.id, "VALIDATION_MANIFEST", "missing app_id");
    const json::Value *modeV = c.params.findString("mode");
    std::string_view mode = modeV ? modeV->asString() : std::string_view("by");
    const json::Value *pathV = c.params.findString("path");
    std::string path(pathV ? pathV->asString() : std::string_view());
    const json::Value *refV = c.params.findString("ref");
    std::string_view ref = refV ? refV->asString() : std::string_view();
    double dy = 0;
    if (const json::Value *d = c.params.find("dy"); d && d->isFloat())
        dy = d->asFloat();
    else if (d && d->isInt())
        dy = double(d->asInt());
    if (mode == "into" && !ref.empty()) {
        auto scoped = scopedEntry(c, ref);
        if (!scoped)
            return scoped.error();
        const snapshot::SnapshotEntry *e = scoped->entry ? &*scoped->entry : nullptr;
        if (e == nullptr)
            return errorEnvelope(c.id, "REF_NOT_FOUND", ref);
        path = e->path;
    }
    if (mode == "into" && path.empty())
        return errorEnvelope(c.id, "VALIDATION_MANIFEST", "mode=into 需要 ref(@eN) 或 path");
    if (!c.core.hostCanAct())
        return errorEnvelope(c.id, "NO_CALLBACK", "无 GUI host —— headless 无视口可滚");
    json::Value params = json::Value::object();
    params.append(c.arena, "app_id", json::Value::stringRef(app->asString()));
    params.append(c.arena, "mode", json::Value::stringRef(mode));
    params.append(c.arena, "path", json::Value::stringRef(path));
    params.append(c.arena, "dy", json::Value::number(dy));
    auto host = c.core.hostInvokeOk("host.window.scroll", params);
    if (!host)
        return errorEnvelope(c.id, "INTERNAL", "host.window.scroll RPC 失败");
    if (host->find("\"scrolled\":true") == std::string::npos)
        return errorEnvelope(c.id, "SCROLL_FAILED", "滚动失败（元素未渲染/路径无效/无可滚容器）");
    std::string data = R"({"scrolled":true,"renderer":)";
    json::appendQuoted(data, jsonStrField(*host).value_or("?"));
    data += '}';
    return okEnvelope(c.id, data);
}

Result<std::string> appleDispatchHandler(AutomationCall &c) {
    const json::Value *w = c.params.find("window_id");
    if (w == nullptr)
        return errorEnvelope(c.id, "VALIDATION_MANIFEST", "missing window_id");
    if (!w->isInt())
        return errorEnvelope(c.id, "VALIDATION_MANIFEST", "window_id must be integer");
    const json::Value *app = c.params.findString("app_id");
    if (app == nullptr)
        return errorEnvelope(c.id, "VALIDATION_MANIFEST", "missing app_id");
    const json::Value *handler = c.params.find("handler");
    if (handler == nullptr)
        return errorEnvelope(c.id, "VALIDATION_MANIFEST", "missing handler");
    std::string scopeExtra;
    if (const json::Value *s = c.params.find("scope_extra"); s && !s->isNull())
        scopeExtra = json::toString(*s);
    auto inner = c.core.dispatchHandler(c.arena, uint64_t(w->asInt()), app->asString(), json::toString(*handler),
                                        scopeExtra);
    if (!inner)
        return errorEnvelope(c.id, "INTERNAL", "dispatch failed");
    return okEnvelope(c.id, *inner);
}

} // namespace tovra::automation
