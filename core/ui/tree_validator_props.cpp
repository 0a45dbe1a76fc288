// The props of one node: the catalogue's generic checks (required and known props, ids),
// then the rules of the node's own type.
#include "core/ui/tree_validator_state.h"

#include "core/vocabulary/action.h"
#include "core/vocabulary/components.h"

#include <array>

namespace tovra::ui::validator {

namespace {

using T = NodeType;

struct Enum {
    std::string_view prop;
    std::span<const std::string_view> values;
    std::string_view listText;
};

constexpr std::array<std::string_view, 6> kColors{"default", "primary", "secondary", "success", "warning", "danger"};
constexpr std::array<std::string_view, 5> kVariants{"solid", "bordered", "flat", "ghost", "light"};
constexpr std::array<std::string_view, 3> kSizes{"sm", "md", "lg"};
constexpr Enum kColor{"color", kColors, "default/primary/secondary/success/warning/danger"};
constexpr Enum kVariant{"variant", kVariants, "solid/bordered/flat/ghost/light"};
constexpr Enum kSize{"size", kSizes, "sm/md/lg"};

constexpr std::array<std::string_view, 4> kDrawerSides{"left", "right", "top", "bottom"};
constexpr std::array<std::string_view, 3> kSkeletonShapes{"rect", "circle", "line"};
constexpr std::array<std::string_view, 2> kAvatarShapes{"circle", "square"};
constexpr std::array<std::string_view, 3> kColumnAligns{"left", "center", "right"};

bool inList(std::span<const std::string_view> list, std::string_view s) {
    for (std::string_view v : list)
        if (v == s)
            return true;
    return false;
}

// Runs the template reference walk over each named prop that is present.
Status walk(const Context &ctx, State &st, const json::Value *props, std::initializer_list<std::string_view> names) {
    if (!props)
        return {};
    for (std::string_view name : names)
        if (const json::Value *v = props->find(name))
            TRY_STATUS(walkTemplateValue(ctx, st, name, *v));
    return {};
}

// color, variant and size: only a text is checked; an expression passes.
Status validateOptionalEnum(const Context &ctx, State &st, const Enum &e, const json::Value *props) {
    const json::Value *v = props ? props->find(e.prop) : nullptr;
    if (!v || !v->isString() || inList(e.values, v->asString()))
        return {};
    std::string_view suggestion = text_suggest::closest(v->asString(), e.values);
    std::string msg(e.prop);
    msg += '=';
    msg += v->asString();
    msg += " 不是合法值（应为 ";
    msg += e.listText;
    if (suggestion.empty()) {
        msg += "）";
    } else {
        msg += "；是不是想写 '";
        msg += suggestion;
        msg += "'？）";
    }
    Status failed = fail(ctx, st, msg, "enum_value");
    if (ctx.failure)
        ctx.failure->suggestion = ctx.arena.copy(suggestion);
    return failed;
}

Status fixedSet(const Context &ctx, State &st, const json::Value *props, std::string_view prop,
                std::span<const std::string_view> values, std::string_view message) {
    auto v = getString(props, prop);
    if (v && !inList(values, *v))
        return fail(ctx, st, message, "enum_value");
    return {};
}

// An integer prop within [lo, hi], when present.
Status intRange(const Context &ctx, State &st, const json::Value *v, int64_t lo, int64_t hi, std::string_view typeMsg,
                std::string_view rangeMsg) {
    if (!v)
        return {};
    if (!v->isInt())
        return fail(ctx, st, typeMsg, "prop_type");
    if (v->asInt() < lo || v->asInt() > hi)
        return fail(ctx, st, rangeMsg, "prop_range");
    return {};
}

bool isJsonNumber(const json::Value &v) { return v.isInt() || v.isFloat(); }

Status numberRule(const Context &ctx, State &st, const json::Value *props, NodeType type) {
    for (std::string_view prop : {"min", "max", "step"}) {
        const json::Value *v = props ? props->find(prop) : nullptr;
        if (!v || isJsonNumber(*v))
            continue;
        std::string msg(type == T::Slider ? "Slider." : "NumberField.");
        msg += prop;
        msg += type == T::Slider ? " must be a number" : " must be number";
        return fail(ctx, st, msg, "prop_type");
    }
    return {};
}

bool isAllowedAction(const Context &ctx, std::string_view action) {
    if (action.starts_with("scripts."))
        return true;
    if (vocabulary::isBridgeAction(action))
        return true;
    size_t dot = action.find('.');
    return dot != std::string_view::npos && ctx.pluginNamespaces &&
           ctx.pluginNamespaces->contains(action.substr(0, dot));
}

Status validateOnClickHandler(const Context &ctx, State &st, const json::Value &h) {
    if (!h.isObject())
        return fail(ctx, st, "onClick handler must be object", "shape");
    const json::Value *action = h.find("action");
    if (!action)
        return fail(ctx, st, "onClick.action missing", "required_prop");
    if (!action->isString())
        return fail(ctx, st, "onClick.action must be string", "prop_type");
    if (!isAllowedAction(ctx, action->asString())) {
        std::string msg = "unknown Bridge action: ";
        msg += action->asString();
        msg += "（未知 host verb；插件 verb 需 manifest.requires 声明该插件）";
        return fail(ctx, st, msg, "bridge_action_whitelist");
    }
    for (const json::Member *m = h.memberBegin(); m != h.memberEnd(); ++m) {
        if (m->name == "action" || m->name == "params")
            continue;
        std::string msg = "onClick has extra key '";
        msg += m->name;
        msg += "' (only action/params)";
        return fail(ctx, st, msg, "no_extra_props");
    }
    if (const json::Value *params = h.find("params"))
        TRY_STATUS(walkTemplateValue(ctx, st, "onClick.params", *params));
    return {};
}

Status validateOnClick(const Context &ctx, State &st, const json::Value *props, std::string_view prop) {
    const json::Value *v = props ? props->find(prop) : nullptr;
    if (!v)
        return {};
    if (!v->isArray())
        return validateOnClickHandler(ctx, st, *v);
    for (const json::Value &h : *v)
        TRY_STATUS(validateOnClickHandler(ctx, st, h));
    return {};
}

Status validatePaginateProp(const Context &ctx, State &st, const json::Value &v) {
    if (v.isBool())
        return {};
    if (!v.isObject())
        return fail(ctx, st, "paginate must be bool or { pageSize?: int, infinite?: bool }", "prop_type");
    for (const json::Member *m = v.memberBegin(); m != v.memberEnd(); ++m) {
        if (m->name == "pageSize") {
            TRY_STATUS(intRange(ctx, st, &m->value, 1, 1000, "paginate.pageSize must be integer",
                                "paginate.pageSize must be 1..1000"));
        } else if (m->name == "infinite") {
            if (!m->value.isBool())
                return fail(ctx, st, "paginate.infinite must be bool", "prop_type");
        } else {
            std::string msg = "paginate has extra key '";
            msg += m->name;
            msg += "' (only pageSize, infinite)";
            return fail(ctx, st, msg, "no_extra_props");
        }
    }
    return {};
}

Status collectionOf(const Context &ctx, State &st, const json::Value *props) {
    return validateCollection(ctx, st, getString(props, "collection").value_or(std::string_view{}));
}

Status genericChecks(const Context &ctx, State &st, NodeType type, const json::Value *props) {
    if (props && !props->isObject())
        return fail(ctx, st, "props must be object", "shape");
    const auto *row = rowOf(type);
    if (!row)
        return {};
    bool bound = false;
    if (row->formWidget)
        if (auto bind = getString(props, "bind"))
            bound = !bind->empty();
    for (const vocabulary::PropRow &p : row->props) {
        if (!p.required || (props && props->find(p.name)))
            continue;
        if (bound && p.name == "name")
            continue;
        std::string msg = "missing required prop: ";
        msg += p.name;
        return fail(ctx, st, msg, "required_prop");
    }
    if (!props)
        return {};
    for (const json::Member *m = props->memberBegin(); m != props->memberEnd(); ++m) {
        if (m->name == "className")
            continue;
        bool known = false;
        for (const vocabulary::PropRow &p : row->props)
            if (p.name == m->name) {
                known = true;
                break;
            }
        if (!known) {
            std::string msg = "unknown prop key: ";
            msg += m->name;
            return fail(ctx, st, msg, "no_extra_props");
        }
    }
    return applyIdRules(ctx, st, type, *props);
}

Status typeChecks(const Context &ctx, State &st, NodeType type, const json::Value *props) {
    auto has = [&](std::string_view name) { return props && props->find(name) != nullptr; };
    switch (type) {
    case T::Modal:
        TRY_STATUS(walk(ctx, st, props, {"title", "description", "confirmLabel", "cancelLabel"}));
        TRY_STATUS(validateOptionalEnum(ctx, st, kColor, props));
        TRY_STATUS(validateOnClick(ctx, st, props, "onConfirm"));
        return validateOnClick(ctx, st, props, "onCancel");
    case T::Drawer:
        TRY_STATUS(walk(ctx, st, props, {"title", "description"}));
        return fixedSet(ctx, st, props, "side", kDrawerSides, "Drawer.side must be left/right/top/bottom");
    case T::Menu:
    case T::Breadcrumb:
        return validateOptionalEnum(ctx, st, kSize, props);
    case T::MenuItem:
        TRY_STATUS(walk(ctx, st, props, {"label"}));
        TRY_STATUS(validateOnClick(ctx, st, props, "onClick"));
        if (!has("label") && !(props && props->trueAt("separator")))
            return fail(ctx, st, "MenuItem requires either 'label' or 'separator: true'", "required_prop");
        return {};
    case T::Tooltip:
        return walk(ctx, st, props, {"content"});
    case T::Heading:
        TRY_STATUS(walk(ctx, st, props, {"content"}));
        TRY_STATUS(intRange(ctx, st, props ? props->find("level") : nullptr, 1, 4, "Heading.level must be integer",
                            "Heading.level must be 1..4"));
        return validateOptionalEnum(ctx, st, kColor, props);
    case T::Text:
        TRY_STATUS(walk(ctx, st, props, {"content"}));
        return validateOptionalEnum(ctx, st, kColor, props);
    case T::Image:
        return walk(ctx, st, props, {"src", "alt"});
    case T::Badge:
        TRY_STATUS(walk(ctx, st, props, {"content"}));
        TRY_STATUS(validateOptionalEnum(ctx, st, kColor, props));
        return validateOptionalEnum(ctx, st, kSize, props);
    case T::Tag:
        TRY_STATUS(walk(ctx, st, props, {"label"}));
        TRY_STATUS(validateOptionalEnum(ctx, st, kColor, props));
        TRY_STATUS(validateOptionalEnum(ctx, st, kSize, props));
        return validateOnClick(ctx, st, props, "onRemove");
    case T::Alert:
        TRY_STATUS(walk(ctx, st, props, {"title", "description"}));
        TRY_STATUS(validateOptionalEnum(ctx, st, kColor, props));
        return validateOnClick(ctx, st, props, "onDismiss");
    case T::Progress:
        TRY_STATUS(walk(ctx, st, props, {"value", "max", "label"}));
        TRY_STATUS(validateOptionalEnum(ctx, st, kColor, props));
        return validateOptionalEnum(ctx, st, kSize, props);
    case T::Meter:
        TRY_STATUS(walk(ctx, st, props, {"value", "min", "max", "label"}));
        TRY_STATUS(validateOptionalEnum(ctx, st, kColor, props));
        return validateOptionalEnum(ctx, st, kSize, props);
    case T::Avatar:
        TRY_STATUS(walk(ctx, st, props, {"src", "name", "alt"}));
        TRY_STATUS(validateOptionalEnum(ctx, st, kColor, props));
        TRY_STATUS(validateOptionalEnum(ctx, st, kSize, props));
        return fixedSet(ctx, st, props, "shape", kAvatarShapes, "Avatar.shape must be circle/square");
    case T::Skeleton:
        TRY_STATUS(validateOptionalEnum(ctx, st, kSize, props));
        return fixedSet(ctx, st, props, "shape", kSkeletonShapes, "Skeleton.shape must be rect/circle/line");
    case T::Button: {
        auto label = props ? props->find("label") : nullptr;
        bool noLabel = !label || (label->isString() && label->asString().empty());
        if (noLabel && !has("icon") && !has("leftIcon") && !has("rightIcon"))
            return fail(ctx, st,
                        "Button 须有 label 或 icon/leftIcon/rightIcon "
                        "至少一个（pure-icon 时省 label 没问题，但纯空按钮没意义）",
                        "button_empty");
        TRY_STATUS(walk(ctx, st, props, {"label"}));
        TRY_STATUS(validateOptionalEnum(ctx, st, kColor, props));
        TRY_STATUS(validateOptionalEnum(ctx, st, kVariant, props));
        TRY_STATUS(validateOptionalEnum(ctx, st, kSize, props));
        return validateOnClick(ctx, st, props, "onClick");
    }
    case T::Link:
    case T::BreadcrumbItem:
        TRY_STATUS(walk(ctx, st, props, {"label"}));
        return validateOnClick(ctx, st, props, "onClick");
    case T::Pagination:
        if (getString(props, "collection"))
            TRY_STATUS(collectionOf(ctx, st, props));
        TRY_STATUS(intRange(ctx, st, props ? props->find("pageSize") : nullptr, 1, 1000,
                            "Pagination.pageSize must be integer", "Pagination.pageSize must be 1..1000"));
        return validateOptionalEnum(ctx, st, kSize, props);
    case T::Input:
        TRY_STATUS(declareFormField(ctx, st, props));
        TRY_STATUS(walk(ctx, st, props, {"error", "prefix", "suffix"}));
        return validateOptionalEnum(ctx, st, kSize, props);
    case T::Textarea:
    case T::Select:
    case T::Combobox:
    case T::DatePicker:
        TRY_STATUS(declareFormField(ctx, st, props));
        TRY_STATUS(walk(ctx, st, props, {"error"}));
        return validateOptionalEnum(ctx, st, kSize, props);
    case T::NumberField:
        TRY_STATUS(declareFormField(ctx, st, props));
        TRY_STATUS(walk(ctx, st, props, {"error"}));
        TRY_STATUS(validateOptionalEnum(ctx, st, kSize, props));
        return numberRule(ctx, st, props, type);
    case T::Slider:
        TRY_STATUS(declareFormField(ctx, st, props));
        return numberRule(ctx, st, props, type);
    case T::Switch:
    case T::Checkbox:
    case T::RadioGroup:
        return declareFormField(ctx, st, props);
    case T::DataList:
    case T::Table:
        TRY_STATUS(collectionOf(ctx, st, props));
        if (const json::Value *p = props ? props->find("paginate") : nullptr)
            return validatePaginateProp(ctx, st, *p);
        return {};
    case T::DataForm:
        return collectionOf(ctx, st, props);
    case T::TrayMenuItem: {
        TRY_STATUS(walk(ctx, st, props, {"label"}));
        int actions = int(has("onSelect")) + int(props && props->trueAt("quit")) + int(has("open"));
        if (actions != 1)
            return fail(ctx, st, "TrayMenuItem requires exactly one of onSelect / quit:true / open",
                        "tray_menuitem_action");
        return {};
    }
    case T::Column: {
        TRY_STATUS(walk(ctx, st, props, {"label"}));
        TRY_STATUS(fixedSet(ctx, st, props, "align", kColumnAligns, "Column.align must be left/center/right"));
        auto key = getString(props, "key");
        if (key && (key->empty() || key->size() > 64))
            return fail(ctx, st, "Column.key must be 1..64 chars", "name_length");
        return {};
    }
    case T::AccordionItem:
        return walk(ctx, st, props, {"header"});
    case T::Show:
        if (has("when") == has("unless"))
            return fail(ctx, st, "Show requires exactly one of 'when' or 'unless'", "shape");
        return walk(ctx, st, props, {"when", "unless"});
    default:
        return {};
    }
}

} // namespace

Status validateProps(const Context &ctx, State &st, NodeType type, const json::Value *props) {
    TRY_STATUS(genericChecks(ctx, st, type, props));
    // Absent props count as an empty object.
    return typeChecks(ctx, st, type, props);
}

} // namespace tovra::ui::validator
