#include "TovraNativeRuntime/core/scope.h"

namespace tovra::native {

std::shared_ptr<ScopeRegistry> ScopeRegistry::make(Object form, Object settings, Object state, Object t) {
    return std::make_shared<ScopeRegistry>(std::move(form), std::move(settings), std::move(state), std::move(t));
}

ScopeRegistry::ScopeRegistry(Object form, Object settings, Object state, Object t)
    : form_(std::move(form)), settings_(std::move(settings)), state_(std::move(state)), t_(std::move(t)) {}

void ScopeRegistry::chain(const std::shared_ptr<ScopeRegistry> &parent, bool isolateForm) {
    parent_ = parent;
    isolateForm_ = isolateForm;
    std::weak_ptr<ScopeRegistry> self = weak_from_this();
    parentSink_ = parent->changed.subscribe([self] {
        if (auto s = self.lock())
            s->changed.announce();
    });
}

Object ScopeRegistry::stateTree() const {
    Object tree;
    if (auto parent = parent_.lock()) {
        tree = parent->stateTree();
        if (isolateForm_)
            tree.set("form", form_);
    } else {
        tree.reserve(4);
        tree.append("form", form_);
        tree.append("settings", settings_);
        tree.append("state", state_);
        tree.append("t", t_);
    }
    if (item_)
        tree.set("item", *item_);
    if (index_)
        tree.set("index", Value(*index_));
    if (!data_.empty()) {
        const Value *old = tree.find("data");
        Value merged = old && old->isObject() ? *old : Value(Object());
        Object &m = merged.mutObject();
        for (const auto &[k, v] : data_)
            m.set(k, v);
        tree.set("data", std::move(merged));
    }
    return tree;
}

Value *ScopeRegistry::ns(std::string_view name) {
    if (name == "form")
        return &form_;
    if (name == "settings")
        return &settings_;
    if (name == "state")
        return &state_;
    if (name == "t")
        return &t_;
    return nullptr;
}

void ScopeRegistry::assign(Value &field, Object o) {
    field = Value(std::move(o));
    changed.announce();
}

void ScopeRegistry::set(std::string_view path, const std::optional<Value> &value) {
    if (path.empty() || path[0] != '/')
        return;
    std::string_view rest = path.substr(1);
    size_t slash = rest.find('/');
    std::string_view scopeName = rest.substr(0, slash);
    std::string pointer = slash == std::string_view::npos ? std::string() : "/" + std::string(rest.substr(slash + 1));
    bool keepsForm = isolateForm_ && scopeName == "form";
    if (auto parent = parent_.lock(); parent && !keepsForm) {
        parent->set(path, value);
        return;
    }
    if (Value *field = ns(scopeName)) {
        Object updated = jsonPointerSet(field->asObject(), pointer, value);
        // Drop our reference first so the written copy is the only holder of its members.
        assign(*field, std::move(updated));
    }
    if (stateMirror && !keepsForm)
        stateMirror(std::string(path), encodeJSON(value));
}

void ScopeRegistry::installMirror(Mirror m) {
    stateMirror = std::move(m);
    changed.announce();
}

bool ScopeRegistry::writeReachesItsStore(std::string_view path) const {
    if (path.empty() || path[0] != '/')
        return false;
    std::string_view rest = path.substr(1);
    if (isolateForm_ && rest.substr(0, rest.find('/')) == "form")
        return true;
    if (auto parent = parent_.lock())
        return parent->writeReachesItsStore(path);
    return bool(stateMirror);
}

void ScopeRegistry::setData(std::string_view key, const std::optional<Value> &value) {
    if (key.empty())
        return;
    data_.set(key, value ? *value : Value());
    changed.announce();
}

void ScopeRegistry::applySnapshot(std::string_view text) {
    auto v = parseJSON(text);
    if (!v || !v->isObject())
        return;
    auto take = [&](std::string_view name, Value &field) {
        const Value *m = v->find(name);
        if (m && m->isObject()) {
            field = *m;
            changed.announce();
        }
    };
    if (!isolateForm_)
        take("form", form_);
    take("settings", settings_);
    take("state", state_);
    take("t", t_);
}

void ScopeRegistry::setForm(Object o) { assign(form_, std::move(o)); }
void ScopeRegistry::setSettings(Object o) { assign(settings_, std::move(o)); }
void ScopeRegistry::setState(Object o) { assign(state_, std::move(o)); }
void ScopeRegistry::setT(Object o) { assign(t_, std::move(o)); }
void ScopeRegistry::setItem(std::optional<Value> v) {
    item_ = std::move(v);
    changed.announce();
}
void ScopeRegistry::setIndex(std::optional<int64_t> v) {
    index_ = v;
    changed.announce();
}
void ScopeRegistry::setDataObject(Object o) {
    data_ = std::move(o);
    changed.announce();
}
void ScopeRegistry::setRenderRegistry(std::vector<RenderedNode> v) {
    renderRegistry_ = std::move(v);
    changed.announce();
}

std::string encodeJSON(const std::optional<Value> &v) { return v ? toJSON(*v) : "null"; }

} // namespace tovra::native
