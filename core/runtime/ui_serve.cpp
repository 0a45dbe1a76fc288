// The UI tree as the core serves it to renderers: the confirm dialog's template appended to
// the root, component defaults and app.toast defaults merged in.
#include "core/vocabulary/components.h"
#include "core/runtime/runtime.h"
#include "core/vocabulary/catalog.h"

namespace tovra::runtime {

namespace {

// Reads its texts from /state/_ui/_confirm, which app.confirm writes. Appended as the
// root's last child so every existing node keeps its path. The ids stand at the top level
// too, where renderers look for a node's own id; props keep them for older readers.
constexpr std::string_view kConfirmTemplate =
    R"({"type":"Show","id":"__tv_confirm","props":{"id":"__tv_confirm","when":{"op":"state","path":"/state/_ui/_confirm/show"}},)"
    R"("children":[{"type":"Modal","id":"__confirm","props":{"id":"__confirm",)"
    R"("title":{"op":"state","path":"/state/_ui/_confirm/title"},)"
    R"("description":{"op":"state","path":"/state/_ui/_confirm/description"},)"
    R"("confirmLabel":{"op":"state","path":"/state/_ui/_confirm/confirmLabel"},)"
    R"("cancelLabel":{"op":"state","path":"/state/_ui/_confirm/cancelLabel"}},)"
    R"("children":[)"
    R"({"type":"Button","id":"__confirm_cancel","props":{"id":"__confirm_cancel","label":{"op":"state","path":"/state/_ui/_confirm/cancelLabel"},"onClick":{"action":"app.confirm.dismiss"}}},)"
    R"({"type":"Button","id":"__confirm_ok","props":{"id":"__confirm_ok","label":{"op":"state","path":"/state/_ui/_confirm/confirmLabel"},"onClick":{"action":"app.confirm.accept"}}}]}]})";

// Members of a node that hold other nodes.
constexpr std::string_view kSlots[] = {"item", "trigger", "label", "popover", "fallback", "menu"};

bool injectConfirm(Arena &a, json::Value &root) {
    if (!root.isObject())
        return false;
    json::Value *children = root.find("children");
    if (children != nullptr && !children->isArray())
        return false;
    auto tmpl = json::parse(a, kConfirmTemplate);
    if (!tmpl)
        return false;
    if (children == nullptr) {
        root.append(a, "children", json::Value::array());
        children = root.find("children");
    }
    children->push(a, *tmpl);
    return true;
}

json::Value defaultValue(const vocabulary::PropDefault &d) {
    switch (d.kind) {
    case vocabulary::PropDefault::Kind::Bool:
        return json::Value::boolean(d.b);
    case vocabulary::PropDefault::Kind::Int:
        return json::Value::integer(d.i);
    case vocabulary::PropDefault::Kind::String:
        break;
    }
    return json::Value::stringRef(d.s);
}

bool isToastAction(const json::Value &v) {
    return v.isObject() && v.find("type") == nullptr && v.stringOr("action", "") == "app.toast" &&
           v.findString("action") != nullptr;
}

// A toast needs a place and a lifetime to be drawn and to go away.
void addToastDefaults(Arena &a, json::Value &action) {
    json::Value *params = action.find("params");
    if (params == nullptr) {
        action.append(a, "params", json::Value::object());
        params = action.find("params");
    }
    if (!params->isObject())
        return;
    if (params->find("color") == nullptr)
        params->append(a, "color", json::Value::stringRef("default"));
    if (params->find("duration") == nullptr)
        params->append(a, "duration", json::Value::integer(4000));
    if (params->find("position") == nullptr)
        params->append(a, "position", json::Value::stringRef("top"));
}

// Every app.toast that stands in a list of actions, at any depth of a prop value.
void toastDefaultsInLists(Arena &a, json::Value &v) {
    if (v.isArray()) {
        for (json::Value &item : v) {
            if (isToastAction(item))
                addToastDefaults(a, item);
            toastDefaultsInLists(a, item);
        }
    } else if (v.isObject()) {
        for (json::Member *m = v.memberBegin(); m != v.memberEnd(); ++m)
            toastDefaultsInLists(a, m->value);
    }
}

void mergeNode(Arena &a, json::Value &node, int depth);

void mergeNodes(Arena &a, json::Value &v, int depth) {
    if (v.isArray()) {
        for (json::Value &child : v)
            mergeNode(a, child, depth + 1);
    } else if (v.isObject()) {
        mergeNode(a, v, depth + 1);
    }
}

void mergeNode(Arena &a, json::Value &node, int depth) {
    // The stored tree was validated to a small depth; the bound only guards the stack.
    if (depth > 256 || !node.isObject())
        return;
    const json::Value *type = node.findString("type");
    if (type != nullptr) {
        auto defaults = vocabulary::componentDefaults(type->asString());
        json::Value *props = node.find("props");
        if (props == nullptr && !defaults.empty()) {
            node.append(a, "props", json::Value::object());
            props = node.find("props");
        }
        if (props != nullptr && props->isObject()) {
            for (const vocabulary::PropDefault &d : defaults)
                if (props->find(d.prop) == nullptr)
                    props->append(a, d.prop, defaultValue(d));
            const vocabulary::ComponentRow *row = vocabulary::findComponentRuntime(type->asString());
            for (json::Member *m = props->memberBegin(); m != props->memberEnd(); ++m) {
                // A toast given alone as a handler needs the defaults as much as one in a list.
                if (row && row->kindOf(m->name) == vocabulary::PropKind::Handler && isToastAction(m->value))
                    addToastDefaults(a, m->value);
                toastDefaultsInLists(a, m->value);
            }
        }
    }
    if (json::Value *children = node.find("children"))
        mergeNodes(a, *children, depth);
    for (std::string_view slot : kSlots)
        if (json::Value *s = node.find(slot))
            mergeNodes(a, *s, depth);
}

} // namespace

Result<std::string> Runtime::getTovraUi(std::string_view appId) const {
    auto served = TRY(servedUi(appId));
    try {
        return served->text;
    } catch (const std::bad_alloc &) {
        return fail(Error::OutOfMemory);
    }
}

Result<std::shared_ptr<const AppRecord::ServedUi>> Runtime::servedUi(std::string_view appId) const {
    try {
        AppRef rec = beginAppActivity(appId);
        if (!rec)
            return fail(Error::NotFoundTovra);
        // Memory running out inside leaves the flag unset: the next call tries again.
        std::call_once(rec->servedOnce, [&] {
            if (!rec->package.isObject())
                return;
            const json::Value *stored = rec->package.find("ui");
            if (stored == nullptr) {
                rec->servedError = Error::NotFoundField;
                return;
            }
            auto s = std::make_unique<AppRecord::ServedUi>();
            s->tree = json::clone(s->arena, *stored);
            injectConfirm(s->arena, s->tree); // without it when the root cannot take it
            mergeNodes(s->arena, s->tree, 0);
            s->text = json::toString(s->tree);
            rec->served = std::move(s);
        });
        if (!rec->served)
            return fail(rec->servedError);
        return std::shared_ptr<const AppRecord::ServedUi>(rec, rec->served.get());
    } catch (const std::bad_alloc &) {
        return fail(Error::OutOfMemory);
    }
}

} // namespace tovra::runtime
