#include "core/vocabulary/components.h"
#include "core/ui/tree_validator_state.h"

#include <array>
#include <new>

namespace tovra::ui::validator {

namespace {

constexpr std::array<std::string_view, kNodeTypeCount> kTypeNames{
    "Page",      "Router",       "Section",     "Card",         "HStack",     "VStack",     "Grid",
    "Spacer",    "Divider",      "Tabs",        "Tab",          "Modal",      "Drawer",     "Menu",
    "MenuItem",  "Tooltip",      "Popover",     "Heading",      "Text",       "Markdown",   "CodeBlock",
    "EmptyState", "Image",       "Badge",       "Tag",          "Alert",      "Progress",   "Avatar",
    "Skeleton",  "Meter",        "Button",      "Link",         "Pagination", "Breadcrumb", "BreadcrumbItem",
    "Input",     "Textarea",     "Select",      "Combobox",     "NumberField", "Option",    "Switch",
    "Checkbox",  "DatePicker",   "RadioGroup",  "Radio",        "Slider",     "SegmentedControl",
    "DataList",  "For",          "DataScope",   "Chart",        "Tray",       "Icon",       "Sparkline",
    "TrayLabel", "TrayPopover",  "TrayMenu",    "TrayMenuItem", "Map",        "DataForm",   "Table",
    "Column",    "Accordion",    "AccordionItem", "Show"};

constexpr size_t kMinNameLen = 3;
constexpr size_t kMaxNameLen = 16;

// Type names bucketed by length, so a lookup compares only names of the text's length.
struct NameIndex {
    std::array<std::array<uint8_t, kNodeTypeCount>, kMaxNameLen + 1> byLen{};
    std::array<uint8_t, kMaxNameLen + 1> count{};
    constexpr NameIndex() {
        for (size_t i = 0; i < kNodeTypeCount; ++i) {
            size_t n = kTypeNames[i].size();
            byLen[n][count[n]++] = uint8_t(i);
        }
    }
};
constexpr NameIndex kNameIndex{};

enum class Children : uint8_t { None, Listed, Any };
struct Policy {
    Children kind;
    NodeType only;
};

constexpr Policy policyOf(NodeType t) {
    using T = NodeType;
    switch (t) {
    case T::Spacer: case T::Divider: case T::MenuItem: case T::Heading: case T::Text: case T::Markdown:
    case T::CodeBlock: case T::Image: case T::Badge: case T::Tag: case T::Alert: case T::Progress: case T::Avatar:
    case T::Skeleton: case T::Meter: case T::Button: case T::Link: case T::Pagination: case T::BreadcrumbItem:
    case T::Input: case T::Textarea: case T::NumberField: case T::Option: case T::Switch: case T::Checkbox:
    case T::DatePicker: case T::Radio: case T::Slider: case T::SegmentedControl: case T::Chart: case T::Icon:
    case T::Sparkline: case T::TrayMenuItem: case T::Map:
        return {Children::None, T::Page};
    case T::Tabs: return {Children::Listed, T::Tab};
    case T::Menu: return {Children::Listed, T::MenuItem};
    case T::Breadcrumb: return {Children::Listed, T::BreadcrumbItem};
    case T::Select: case T::Combobox: return {Children::Listed, T::Option};
    case T::RadioGroup: return {Children::Listed, T::Radio};
    case T::TrayMenu: return {Children::Listed, T::TrayMenuItem};
    case T::Table: return {Children::Listed, T::Column};
    case T::Accordion: return {Children::Listed, T::AccordionItem};
    default: return {Children::Any, T::Page};
    }
}

Status validateNode(const Context &ctx, State &st, const json::Value &node, NodeType type, uint32_t depth);

// Appends a suffix to the path for as long as the guard lives.
class PathSuffix {
public:
    PathSuffix(State &st) : st_(st), len_(st.path.size()) {}
    ~PathSuffix() { st_.path.resize(len_); }

private:
    State &st_;
    size_t len_;
};

// One slot or child: shape and type checked, then walked one level deeper.
Status walkSlot(const Context &ctx, State &st, const json::Value &v, uint32_t depth, std::string_view shapeMsg,
                std::string_view typeMsg) {
    if (!v.isObject())
        return fail(ctx, st, shapeMsg, "shape");
    auto t = expectNodeType(v);
    if (!t)
        return fail(ctx, st, typeMsg, "node_type");
    return validateNode(ctx, st, v, *t, depth + 1);
}

Status walkChildren(const Context &ctx, State &st, const json::Value &children, Policy policy, uint32_t depth) {
    if (policy.kind == Children::None)
        return fail(ctx, st, "leaf node may not have children", "no_children");
    if (!children.isArray())
        return fail(ctx, st, "children must be an array", "shape");
    size_t i = 0;
    for (const json::Value &child : children) {
        PathSuffix guard(st);
        st.path += ".children[";
        st.path += std::to_string(i++);
        st.path += ']';
        if (!child.isObject())
            return fail(ctx, st, "child must be object", "shape");
        auto t = expectNodeType(child);
        if (!t)
            return fail(ctx, st, "child.type must be a known v2 NodeType", "node_type");
        if (policy.kind == Children::Listed && *t != policy.only)
            return fail(ctx, st, "child type not allowed under this parent", "child_type");
        TRY_STATUS(validateNode(ctx, st, child, *t, depth + 1));
    }
    return {};
}

Status popForm(const Context &ctx, State &st) {
    size_t index = st.forms.size() - 1;
    NameSet fields = std::move(st.forms.back());
    st.forms.pop_back();
    for (size_t i = 0; i < st.pending.size();) {
        const PendingRef &ref = st.pending[i];
        if (ref.formIndex != index) {
            ++i;
            continue;
        }
        if (!fields.contains(ref.field)) {
            std::string msg = "$state /form/";
            msg += ref.field;
            msg += " references field not declared by any Input/Select/Switch in this DataForm";
            return fail(ctx, st, msg, "form_field_undeclared");
        }
        st.pending[i] = st.pending.back();
        st.pending.pop_back();
    }
    return {};
}

void readLoc(State &st, const json::Value &node) {
    const json::Value *loc = node.findObject("_loc");
    if (!loc)
        return;
    if (const json::Value *line = loc->find("line"); line && line->isInt())
        st.line = int32_t(uint32_t(uint64_t(line->asInt())));
    if (const json::Value *col = loc->find("col"); col && col->isInt())
        st.col = int32_t(uint32_t(uint64_t(col->asInt())));
}

Status validateNode(const Context &ctx, State &st, const json::Value &node, NodeType type, uint32_t depth) {
    if (depth > ctx.limits.maxUiDepth)
        return tovra::fail(Error::ResourceTooDeep);
    if (st.nodeCount >= ctx.limits.maxUiNodes)
        return tovra::fail(Error::ResourceTooLarge);
    ++st.nodeCount;
    readLoc(st, node);

    if (ctx.renderer == "web") {
        const auto *row = rowOf(type);
        if (!row)
            return fail(ctx, st, "node type not in spec.COMPONENTS", "node_type");
        if (!row->web) {
            std::string msg = "component ";
            msg += nodeTypeName(type);
            msg += " not supported by web renderer";
            return fail(ctx, st, msg, "renderer_component");
        }
    }

    TRY_STATUS(validateProps(ctx, st, type, node.find("props")));

    const bool opensItem = type == NodeType::For || type == NodeType::Column;
    if (type == NodeType::DataForm)
        st.forms.emplace_back();
    if (opensItem)
        ++st.itemDepth;

    if (const json::Value *children = node.find("children"))
        TRY_STATUS(walkChildren(ctx, st, *children, policyOf(type), depth));

    switch (type) {
    case NodeType::Modal:
    case NodeType::Drawer:
    case NodeType::Menu:
    case NodeType::Popover:
        if (const json::Value *trigger = node.find("trigger")) {
            PathSuffix guard(st);
            st.path += ".trigger";
            TRY_STATUS(walkSlot(ctx, st, *trigger, depth, "trigger must be object",
                                "trigger.type must be a known v2 NodeType"));
        }
        break;
    case NodeType::DataList:
        if (const json::Value *item = node.find("item")) {
            PathSuffix guard(st);
            st.path += ".item";
            if (!item->isObject())
                return fail(ctx, st, "DataList.item must be object", "shape");
            auto t = expectNodeType(*item);
            if (!t)
                return fail(ctx, st, "item.type must be a known v2 NodeType", "node_type");
            ++st.itemDepth;
            TRY_STATUS(validateNode(ctx, st, *item, *t, depth + 1));
            --st.itemDepth;
        }
        break;
    case NodeType::Show:
        if (const json::Value *fallback = node.find("fallback")) {
            PathSuffix guard(st);
            st.path += ".fallback";
            TRY_STATUS(walkSlot(ctx, st, *fallback, depth, "Show.fallback must be object",
                                "fallback.type must be a known v2 NodeType"));
        }
        break;
    case NodeType::Tray:
        for (std::string_view slot : {"label", "menu", "popover"}) {
            const json::Value *v = node.find(slot);
            if (!v)
                continue;
            PathSuffix guard(st);
            st.path += '.';
            st.path += slot;
            TRY_STATUS(walkSlot(ctx, st, *v, depth, "Tray slot must be object",
                                "Tray slot .type must be a known v2 NodeType"));
        }
        break;
    default:
        break;
    }

    if (opensItem)
        --st.itemDepth;
    if (type == NodeType::DataForm)
        TRY_STATUS(popForm(ctx, st));
    return {};
}

} // namespace

std::string_view nodeTypeName(NodeType t) { return kTypeNames[size_t(t)]; }

const vocabulary::ComponentRow *rowOf(NodeType type) {
    auto rows = vocabulary::components();
    size_t i = size_t(type);
    if (i < rows.size() && rows[i].type == kTypeNames[i])
        return &rows[i];
    return vocabulary::findComponentRuntime(kTypeNames[i]);
}

std::optional<NodeType> parseNodeType(std::string_view name) {
    if (name.size() < kMinNameLen || name.size() > kMaxNameLen)
        return std::nullopt;
    size_t n = name.size();
    for (uint8_t k = 0; k < kNameIndex.count[n]; ++k) {
        uint8_t i = kNameIndex.byLen[n][k];
        if (kTypeNames[i] == name)
            return NodeType(i);
    }
    return std::nullopt;
}

std::optional<NodeType> expectNodeType(const json::Value &v) {
    if (!v.isObject())
        return std::nullopt;
    const json::Value *type = v.findString("type");
    if (!type)
        return std::nullopt;
    return parseNodeType(type->asString());
}

Status fail(const Context &ctx, const State &st, std::string_view message, std::string_view kind) {
    if (FailureRecord *f = ctx.failure) {
        f->path = ctx.arena.copy(st.path);
        f->message = ctx.arena.copy(message);
        f->kind = ctx.arena.copy(kind);
        f->line = st.line;
        f->col = st.col;
    }
    return tovra::fail(Error::ValidationUi);
}

std::optional<std::string_view> getString(const json::Value *props, std::string_view name) {
    if (!props)
        return std::nullopt;
    const json::Value *v = props->findString(name);
    if (!v)
        return std::nullopt;
    return v->asString();
}

Status validate(const Context &ctx, const json::Value &ui) {
    try {
        State st;
        if (!ui.isObject())
            return fail(ctx, st, "root must be an object", "shape");
        auto type = expectNodeType(ui);
        if (!type)
            return fail(ctx, st, "root.type must be a known v2 NodeType string", "node_type");
        if (*type != NodeType::Page && *type != NodeType::Router && *type != NodeType::Tray)
            return fail(ctx, st, "root node must be Page, Router, or Tray", "root_is_page_router_or_tray");
        return validateNode(ctx, st, ui, *type, 0);
    } catch (const std::bad_alloc &) {
        return tovra::fail(Error::OutOfMemory);
    }
}

} // namespace tovra::ui::validator
