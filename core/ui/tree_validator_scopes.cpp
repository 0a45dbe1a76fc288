// Form fields, template references against the form and item scopes, ids of state-bound
// components and collection references.
#include "core/ui/tree_validator_state.h"

#include "core/vocabulary/components.h"

namespace tovra::ui::validator {

Status declareFormField(const Context &ctx, State &st, const json::Value *props) {
    if (auto bind = getString(props, "bind"); bind && !bind->empty())
        return {};
    if (st.forms.empty())
        return fail(ctx, st, "form widget must live inside a DataForm (or set explicit bind=\"<path>\")",
                    "form_scope");
    std::string_view name = getString(props, "name").value_or(std::string_view{});
    if (name.empty() || name.size() > 64)
        return fail(ctx, st, "name must be 1..64 chars", "name_length");
    st.forms.back().insert(name);
    return {};
}

Status checkRef(const Context &ctx, State &st, std::string_view prop, std::string_view ref, bool itemBinding) {
    auto scopeFail = [&](std::string_view before, std::string_view after, std::string_view kind) {
        std::string msg(before);
        msg += prop;
        msg += after;
        return fail(ctx, st, msg, kind);
    };
    if (itemBinding) {
        if (st.itemDepth > 0)
            return {};
        return scopeFail("$bindItem used in '", "' but not inside DataList.item", "item_scope");
    }
    if (ref.size() < 5)
        return {};
    if (ref.starts_with("/item")) {
        if (st.itemDepth > 0)
            return {};
        return scopeFail("$state /item/* used in '", "' but not inside DataList.item", "item_scope");
    }
    if (ref.starts_with("/form")) {
        if (st.forms.empty())
            return scopeFail("$state /form/* used in '", "' but not inside DataForm", "form_scope");
        if (ref.size() <= 6 || ref[5] != '/')
            return {};
        std::string_view field = ref.substr(6);
        field = field.substr(0, field.find('/'));
        st.pending.push_back({field, st.forms.size() - 1});
    }
    return {};
}

Status walkTemplateValue(const Context &ctx, State &st, std::string_view prop, const json::Value &value) {
    if (value.isArray()) {
        for (const json::Value &item : value)
            TRY_STATUS(walkTemplateValue(ctx, st, prop, item));
        return {};
    }
    if (!value.isObject())
        return {};
    // One pass finds the template members; the checks then run in their fixed order.
    const json::Value *state = nullptr, *bindState = nullptr, *bindItem = nullptr, *each = nullptr;
    for (const json::Member *m = value.memberBegin(); m != value.memberEnd(); ++m) {
        if (m->name.empty() || m->name[0] != '$')
            continue;
        if (m->name == "$state")
            state = &m->value;
        else if (m->name == "$bindState")
            bindState = &m->value;
        else if (m->name == "$bindItem")
            bindItem = &m->value;
        else if (m->name == "$each")
            each = &m->value;
    }
    if (state && state->isString())
        TRY_STATUS(checkRef(ctx, st, prop, state->asString(), false));
    if (bindState && bindState->isString())
        TRY_STATUS(checkRef(ctx, st, prop, bindState->asString(), false));
    if (bindItem && bindItem->isString())
        TRY_STATUS(checkRef(ctx, st, prop, bindItem->asString(), true));
    if (!each) {
        for (const json::Member *m = value.memberBegin(); m != value.memberEnd(); ++m)
            TRY_STATUS(walkTemplateValue(ctx, st, prop, m->value));
        return {};
    }
    TRY_STATUS(walkTemplateValue(ctx, st, prop, *each));
    if (const json::Value *body = value.find("do")) {
        ++st.itemDepth;
        TRY_STATUS(walkTemplateValue(ctx, st, prop, *body));
        --st.itemDepth;
    }
    for (const json::Member *m = value.memberBegin(); m != value.memberEnd(); ++m)
        if (m->name != "do" && m->name != "$each")
            TRY_STATUS(walkTemplateValue(ctx, st, prop, m->value));
    return {};
}

Status validateCollection(const Context &ctx, State &st, std::string_view name) {
    if (name.empty())
        return fail(ctx, st, "collection name is required", "required_prop");
    if (ctx.collections && !ctx.collections->contains(name)) {
        std::string msg = "collection '";
        msg += name;
        msg += "' not declared in manifest.collections";
        return fail(ctx, st, msg, "collection_ref");
    }
    return {};
}

Status applyIdRules(const Context &ctx, State &st, NodeType type, const json::Value &props) {
    using vocabulary::IdPolicy;
    const auto *row = rowOf(type);
    if (!row || row->idPolicy == IdPolicy::None)
        return {};
    const json::Value *id = props.find("id");
    if (!id)
        return {};
    if (!id->isString())
        return fail(ctx, st,
                    "id must be a literal string (state_bound 拼 state key / automation 用作 selector，directive 不行)",
                    "id_literal");
    if (row->idPolicy == IdPolicy::Literal)
        return {};
    if (type == NodeType::DataForm && st.itemDepth > 0)
        return fail(ctx, st,
                    "DataForm.id inside DataList.item shares form sub-namespace across rows; remove id or move "
                    "DataForm outside item template",
                    "dataform_in_item");
    if (!st.stateBoundIds.insert(id->asString()).second) {
        std::string msg = "duplicate id '";
        msg += id->asString();
        msg += "' on state-bound ";
        msg += nodeTypeName(type);
        msg += " (state key 会撞 /state/_ui/.../";
        msg += id->asString();
        msg += ')';
        return fail(ctx, st, msg, "id_unique");
    }
    return {};
}

} // namespace tovra::ui::validator
