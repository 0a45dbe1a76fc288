#include "TovraNativeRuntime/components/layout/navigation_rules.h"

#include "TovraNativeRuntime/core/coercion.h"

#include <algorithm>

namespace tovra::native::nav {

namespace {

const Value *member(const Value *v, std::string_view name) {
    return v && v->isObject() ? v->asObject().find(name) : nullptr;
}
const Value *member(const Object &o, std::string_view name) { return o.find(name); }

std::optional<std::string> stringAt(const Object &o, std::string_view name) {
    const Value *v = o.find(name);
    return v && v->isString() ? std::optional<std::string>(v->asString()) : std::nullopt;
}

} // namespace

std::map<std::string, NodePtr> pagesByPath(const Node &router) {
    std::map<std::string, NodePtr> out;
    if (!router.children)
        return out;
    for (const NodePtr &c : *router.children) {
        if (!c || c->type != "Page" || !c->props || c->props->empty())
            continue;
        auto path = stringAt(*c->props, "path");
        if (path && !path->empty())
            out[*path] = c;
    }
    return out;
}

std::string activeStackName(const Object &state) {
    const Value *active = member(member(state, "_router"), "active");
    return active && active->isString() && !active->asString().empty() ? active->asString() : "main";
}

std::vector<ResolvedEntry> resolved(const Object &state, const std::map<std::string, NodePtr> &pages) {
    std::vector<ResolvedEntry> out;
    const Value *stack = member(member(member(member(state, "_router"), "stacks"), activeStackName(state)), "stack");
    if (!stack || !stack->isList())
        return out;
    for (const Value &e : stack->asList())
        if (!e.isObject())
            return out;
    out.reserve(stack->asList().size());
    // A page's presentation is read once, however many entries show it: a stack is often one
    // page visited many times.
    std::map<const Node *, ResolvedEntry> byPage;
    for (const Value &e : stack->asList()) {
        const Object &o = e.asObject();
        const Value *path = o.find("path");
        if (!path || !path->isString())
            continue;
        auto page = pages.find(path->asString());
        if (page == pages.end())
            continue;
        auto [shape, fresh] = byPage.try_emplace(page->second.get());
        if (fresh) {
            ResolvedEntry &r = shape->second;
            r.path = path->asString();
            r.pageNode = page->second;
            const Object &p = *page->second->props;
            r.presentation = stringAt(p, "presentation").value_or("push");
            r.detents = stringAt(p, "detents").value_or("");
            const Value *d = p.find("dismissable");
            r.dismissable = d && d->isBool() ? d->asBool() : true;
        }
        ResolvedEntry &r = out.emplace_back(shape->second);
        const Value *id = o.find("id");
        if (id && id->isString())
            r.id = id->asString();
        else
            r.id = r.path;
    }
    return out;
}

Split split(std::vector<ResolvedEntry> entries) {
    Split s;
    auto run = std::find_if(entries.begin(), entries.end(), [](const ResolvedEntry &e) { return e.presentation != "push"; });
    s.overlays.assign(std::make_move_iterator(run), std::make_move_iterator(entries.end()));
    entries.erase(run, entries.end());
    s.pushStack = std::move(entries);
    return s;
}

unsigned parseDetents(const std::string &detents) {
    unsigned out = 0;
    size_t start = 0;
    while (start <= detents.size()) {
        size_t comma = detents.find(',', start);
        if (comma == std::string::npos)
            comma = detents.size();
        std::string_view piece(detents.data() + start, comma - start);
        while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t'))
            piece.remove_prefix(1);
        while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t'))
            piece.remove_suffix(1);
        if (piece == "medium")
            out |= detentMedium;
        else if (piece == "large")
            out |= detentLarge;
        start = comma + 1;
    }
    return out;
}

unsigned sheetDetents(const ResolvedEntry &e) {
    if (e.presentation == "modal")
        return detentLarge;
    if (e.presentation == "popover")
        return detentMedium;
    unsigned d = parseDetents(e.detents);
    return d ? d : detentMedium | detentLarge;
}

std::string noRootText(const std::string &initial, const std::map<std::string, NodePtr> &pages) {
    std::string out = "Router: no root page (initial='" + initial + "', defined=[";
    bool first = true;
    for (const auto &[path, _] : pages) {
        out += first ? "\"" : ", \"";
        out += path + "\"";
        first = false;
    }
    return out + "])";
}

std::optional<TabSpec> tabSpec(const NodePtr &child, const Object &props) {
    if (!child || child->type != "Tab")
        return std::nullopt;
    auto value = stringAt(props, "value");
    if (!value)
        return std::nullopt;
    TabSpec t;
    t.value = *value;
    t.label = stringAt(props, "label").value_or(*value);
    t.icon = stringAt(props, "icon");
    if (const Value *b = props.find("badge")) {
        std::string text = stringify(*b);
        if (!text.empty() && !b->isNull())
            t.badge = text;
    }
    t.body = child;
    return t;
}

std::string activeTab(const Object &state, const std::string &id, const std::string &defaultValue) {
    const Value *v = member(member(member(state, "_ui"), "tabs"), id);
    return v && v->isString() && !v->asString().empty() ? v->asString() : defaultValue;
}

bool barShowsBadge(const TabSpec &t) { return t.icon && !t.icon->empty() && t.badge && *t.badge != "0"; }

TabsForm tabsForm(const std::string &position) {
    return position == "toolbar" ? TabsForm::toolbar : position == "bottom" ? TabsForm::bottom : TabsForm::top;
}

std::vector<std::string> defaultOpenOf(const Value *v) {
    std::vector<std::string> out;
    if (!v || !v->isList())
        return out;
    for (const Value &e : v->asList()) {
        if (!e.isString())
            return {};
        out.push_back(e.asString());
    }
    return out;
}

std::vector<std::string> expandedSet(const Object &state, const std::string &id,
                                     const std::vector<std::string> &defaultOpen) {
    const Value *v = member(member(member(state, "_ui"), "accordion"), id);
    if (!v || !v->isList())
        return defaultOpen;
    std::vector<std::string> out;
    for (const Value &e : v->asList())
        if (e.isString())
            out.push_back(e.asString());
    return out;
}

std::vector<std::string> toggled(std::vector<std::string> open, const std::string &v, bool openMultiple) {
    auto it = std::find(open.begin(), open.end(), v);
    if (it != open.end()) {
        open.erase(it);
        return open;
    }
    if (!openMultiple)
        return {v};
    open.push_back(v);
    return open;
}

bool showsChildren(const Object &props) {
    if (props.empty())
        return true;
    const Value *when = props.find("when");
    if (when && when->isBool())
        return when->asBool();
    const Value *unless = props.find("unless");
    return !(unless && unless->isBool() && unless->asBool());
}

} // namespace tovra::native::nav
