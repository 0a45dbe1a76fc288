#include "core/servers/logic_dispatch.h"

#include "core/base/envelope.h"
#include "core/ui/directive.h"
#include "core/ui/prop_resolver.h"

#include <charconv>
#include <span>

namespace tovra::automation {

namespace {

constexpr std::string_view kBadShape =
    R"({"ok":false,"error":{"code":"VALIDATION","message":"handler must be obj or array"}})";

json::Value rootWithExtra(Arena &arena, const json::Value &root, const json::Value *extra) {
    if (extra == nullptr || !extra->isObject() || !root.isObject())
        return root;
    json::Value merged = json::Value::object();
    for (const json::Member *m = root.memberBegin(); m != root.memberEnd(); ++m)
        merged.append(arena, m->name, m->value);
    for (const json::Member *m = extra->memberBegin(); m != extra->memberEnd(); ++m)
        merged.set(arena, m->name, m->value);
    return merged;
}

Result<json::Value> windowRoot(AutomationCore &core, Arena &arena, std::string_view appId, uint64_t windowId);

// One step: its params are evaluated against the window's tree as it is now, so a step sees
// what the steps before it wrote.
Result<std::string> dispatchOneHandler(AutomationCore &core, Arena &arena, std::string_view appId,
                                       uint64_t windowId, const json::Value &step, const json::Value *scopeExtra) {
    const json::Value *action = step.find("action");
    if (action == nullptr)
        return errorReply("VALIDATION", "handler missing action");
    if (!action->isString())
        return errorReply("VALIDATION", "handler action not string");
    json::Value root = rootWithExtra(arena, TRY(windowRoot(core, arena, appId, windowId)), scopeExtra);
    const json::Value *given = step.find("params");
    ui::directive::DirectiveContext ctx{arena, root, std::nullopt, std::nullopt};
    json::Value params = TRY(ui::directive::eval(ctx, given ? *given : json::Value::object()));
    std::string_view name = action->asString();
    if (name.starts_with("scripts."))
        return core.runScript(windowId, appId, name.substr(8), json::toString(params),
                              root.isNull() ? std::string("{}") : json::toString(root));
    std::string request = R"({"id":"logic-handler","action":)";
    json::appendQuoted(request, name);
    request += ",\"params\":";
    json::write(params, request);
    request += '}';
    return core.bridgeViaLoop(arena, windowId, appId, request);
}

Result<json::Value> windowRoot(AutomationCore &core, Arena &arena, std::string_view appId, uint64_t windowId) {
    auto text = windowId == 0 ? std::nullopt : core.windowStateJson(appId, windowId);
    if (!text)
        return std::unexpected(Error::NoSession);
    return json::parse(arena, arena.copy(*text));
}

std::string setStateRequest(std::string_view requestId, std::string_view path, std::string_view valueJson) {
    std::string r = R"({"id":)";
    json::appendQuoted(r, requestId);
    r += R"(,"action":"setState","params":{"statePath":)";
    json::appendQuoted(r, path);
    r += ",\"value\":";
    r += valueJson;
    r += "}}";
    return r;
}

// One segment of a snapshot path: the node it leads to from `cur`, or null.
const json::Value *takeSegment(const json::Value &cur, std::string_view &rest) {
    if (!cur.isObject())
        return nullptr;
    if (rest.starts_with(".children[")) {
        size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return nullptr;
        std::string_view digits = rest.substr(10, close - 10);
        size_t n = 0;
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size())
            return nullptr;
        const json::Value *kids = cur.find("children");
        if (kids == nullptr || !kids->isArray() || kids->size() <= n)
            return nullptr;
        rest.remove_prefix(close + 1);
        return &(*kids)[n];
    }
    if (rest.starts_with(".item[")) {
        size_t close = rest.find(']');
        const json::Value *item = cur.find("item");
        if (close == std::string_view::npos || item == nullptr)
            return nullptr;
        rest.remove_prefix(close + 1);
        return item;
    }
    for (std::string_view slot : {"item", "trigger"}) {
        std::string seg = "." + std::string(slot);
        if (rest.starts_with(seg) && (rest.size() == seg.size() || rest[seg.size()] == '.')) {
            const json::Value *s = cur.find(slot);
            if (s == nullptr)
                return nullptr;
            rest.remove_prefix(seg.size());
            return s;
        }
    }
    return nullptr;
}

Result<json::Value> parsedUi(TriggerCall &t) {
    std::string text = TRY(t.core.tovraUi(t.appId));
    return json::parse(t.arena, t.arena.copy(text));
}

std::string okData(std::string_view id, std::string_view dataJson) { return okEnvelope(id, dataJson); }

} // namespace

std::string jsStringLit(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                static constexpr char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
    return out;
}

bool envelopeOk(std::string_view reply) { return replySucceeded(reply); }

std::string wrapInnerWithId(std::string_view id, std::string_view reply) {
    if (reply.size() < 2 || reply[0] != '{')
        return std::string(reply);
    return rewrapEnvelope(id, reply);
}

Result<std::optional<std::string>> setStateString(AutomationCore &core, Arena &arena, std::string_view appId,
                                                  uint64_t windowId, std::string_view path, std::string_view value) {
    std::string reply = TRY(core.bridgeDirect(arena, windowId, appId, setStateRequest("logic-set", path, jsStringLit(value))));
    if (envelopeOk(reply))
        return std::optional<std::string>();
    return std::optional<std::string>(std::move(reply));
}

Result<std::string> runHandlerValue(AutomationCore &core, Arena &arena, std::string_view appId, uint64_t windowId,
                                    const json::Value &handler, const json::Value *scopeExtra) {
    if (!handler.isObject() && !handler.isArray())
        return std::string(kBadShape);
    auto steps = handler.isObject() ? std::span<const json::Value>(&handler, 1)
                                    : std::span<const json::Value>(handler.begin(), handler.size());
    std::string result = R"({"ok":true,"data":{}})";
    for (const json::Value &step : steps) {
        if (!step.isObject())
            continue;
        result = TRY(dispatchOneHandler(core, arena, appId, windowId, step, scopeExtra));
        if (!envelopeOk(result))
            break;
    }
    return result;
}

const json::Value *findAncestorNode(const json::Value &root, std::string_view path, std::string_view type) {
    if (path.size() < 2 || !path.starts_with("ui"))
        return nullptr;
    std::string_view rest = path.substr(2);
    const json::Value *cur = &root;
    const json::Value *found = nullptr;
    while (!rest.empty()) {
        if (cur->isObject())
            if (const json::Value *t = cur->findString("type"); t && t->asString() == type)
                found = cur;
        cur = takeSegment(*cur, rest);
        if (cur == nullptr)
            break;
    }
    return found;
}

Result<std::string> tryTabClick(TriggerCall &t, const json::Value &tabProps) {
    const json::Value *value = tabProps.find("value");
    if (value == nullptr)
        return errorEnvelope(t.id, "BAD_TAB", "Tab has no value prop");
    json::Value ui = TRY(parsedUi(t));
    const json::Value *tabs = findAncestorNode(ui, t.path, "Tabs");
    const json::Value *props = tabs ? tabs->findObject("props") : nullptr;
    const json::Value *tabsId = props ? props->findString("id") : nullptr;
    if (tabsId == nullptr)
        return errorEnvelope(t.id, "NO_TABS_PARENT", "Tab without owning Tabs id");
    std::string_view v = value->isString() ? value->asString() : std::string_view();
    std::string path = "/state/_ui/tabs/" + std::string(tabsId->asString());
    if (auto failed = TRY(setStateString(t.core, t.arena, t.appId, t.windowId, path, v)))
        return wrapInnerWithId(t.id, *failed);
    std::string data = R"({"clicked":true,"ref":)";
    json::appendQuoted(data, t.ref);
    data += R"(,"type":"Tab","tabsId":)";
    json::appendQuoted(data, tabsId->asString());
    data += ",\"value\":" + jsStringLit(v) + "}";
    return okData(t.id, data);
}

Result<std::string> tryAccordionToggle(TriggerCall &t, const json::Value &itemProps) {
    const json::Value *value = itemProps.find("value");
    if (value == nullptr)
        return errorEnvelope(t.id, "BAD_ACCORDION_ITEM", "AccordionItem has no value prop");
    std::string_view v = value->isString() ? value->asString() : std::string_view();
    json::Value ui = TRY(parsedUi(t));
    const json::Value *acc = findAncestorNode(ui, t.path, "Accordion");
    if (acc == nullptr)
        return errorEnvelope(t.id, "NO_ACCORDION_PARENT", "AccordionItem without owning Accordion");
    const json::Value *raw = acc->findObject("props");
    json::Value props = raw ? *raw : json::Value::object();
    auto stateText = t.windowId == 0 ? std::nullopt : t.core.windowStateJson(t.appId, t.windowId);
    if (!stateText)
        return std::unexpected(Error::NoSession);
    auto parsedState = json::parse(t.arena, t.arena.copy(*stateText));
    json::Value state = parsedState ? *parsedState : json::Value::object();
    ui::directive::DirectiveContext ctx{t.arena, state, std::nullopt, std::nullopt};
    if (auto r = ui::prop_resolver::resolveProps(ctx, "Accordion", props); r && r->isObject())
        props = *r;
    const json::Value *accId = props.findString("id");
    if (accId == nullptr || accId->asString().empty())
        return errorEnvelope(t.id, "NO_ACCORDION_ID", "Accordion missing id");
    std::string path = "/state/_ui/accordion/" + std::string(accId->asString());
    const json::Value *current = ui::directive::jsonPointer(state, path);
    if (current == nullptr || !current->isArray()) {
        current = props.find("defaultOpen");
        if (current != nullptr && !current->isArray())
            current = nullptr;
    }
    json::Value next = json::Value::array();
    bool removed = false;
    if (current)
        for (const json::Value &e : *current) {
            if (e.isString() && e.asString() == v) {
                removed = true;
                continue;
            }
            next.push(t.arena, e);
        }
    if (!removed)
        next.push(t.arena, json::Value::stringRef(v));
    std::string reply =
        TRY(t.core.bridgeDirect(t.arena, t.windowId, t.appId, setStateRequest("logic-acc", path, json::toString(next))));
    if (!envelopeOk(reply))
        return wrapInnerWithId(t.id, reply);
    std::string data = R"({"clicked":true,"ref":)";
    json::appendQuoted(data, t.ref);
    data += R"(,"type":"AccordionItem","accordionId":)";
    json::appendQuoted(data, accId->asString());
    data += ",\"value\":" + jsStringLit(v) + ",\"expanded\":" + (removed ? "false" : "true") + "}";
    return okData(t.id, data);
}

Result<std::optional<std::string>> tryDrawerMenuTrigger(TriggerCall &t, std::string_view clickedType) {
    json::Value ui = TRY(parsedUi(t));
    if (t.path.size() < 10 || !t.path.starts_with("ui"))
        return std::optional<std::string>();
    std::string_view rest = t.path.substr(2, t.path.size() - 10);
    const json::Value *owner = &ui;
    while (!rest.empty() && owner != nullptr)
        owner = takeSegment(*owner, rest);
    if (owner == nullptr || !owner->isObject())
        return std::optional<std::string>();
    const json::Value *type = owner->findString("type");
    std::string_view ns;
    if (type && type->asString() == "Menu")
        ns = "menus";
    else if (type && type->asString() == "Drawer")
        ns = "drawers";
    const json::Value *props = owner->findObject("props");
    const json::Value *ownerId = props ? props->findString("id") : nullptr;
    if (ns.empty() || ownerId == nullptr)
        return std::optional<std::string>();
    std::string path = "/state/_ui/" + std::string(ns) + "/" + std::string(ownerId->asString());
    std::string reply = TRY(t.core.bridgeDirect(t.arena, t.windowId, t.appId, setStateRequest("logic-trig", path, "true")));
    if (!envelopeOk(reply))
        return std::optional<std::string>(wrapInnerWithId(t.id, reply));
    std::string data = R"({"clicked":true,"ref":)";
    json::appendQuoted(data, t.ref);
    data += ",\"type\":";
    json::appendQuoted(data, clickedType);
    data += ",\"triggerFor\":";
    json::appendQuoted(data, type->asString());
    data += ",\"id\":";
    json::appendQuoted(data, ownerId->asString());
    data += "}";
    return std::optional<std::string>(okData(t.id, data));
}

} // namespace tovra::automation
