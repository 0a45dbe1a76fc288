// The UI state of a native window: a chain of scopes. The root holds the four namespaces
// (form, settings, state, t); row and data scopes chain to the scope above and add item,
// index and data. Views read the merged tree of stateTree() and write with set(), which
// lands in the root and is mirrored to the core through stateMirror.
//
// Held by shared_ptr; a child keeps its parent only weakly. Every assignment of an
// observable field announces a change on `changed`, and a chained child re-announces its
// parent's changes. Main thread only, no locks.
#pragma once

#include "TovraNativeRuntime/core/node.h"
#include "TovraNativeRuntime/core/signal.h"
#include "TovraNativeRuntime/core/value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::native {

struct RenderedNode {
    NodePtr node;
    std::optional<Value> item;
    std::optional<int64_t> index;
    std::string path;
    // By node identity; items compare only by presence.
    bool operator==(const RenderedNode &o) const {
        return node == o.node && index == o.index && path == o.path && item.has_value() == o.item.has_value();
    }
};

class ScopeRegistry : public std::enable_shared_from_this<ScopeRegistry> {
public:
    using Mirror = std::function<void(const std::string &path, const std::string &valueJSON)>;

    static std::shared_ptr<ScopeRegistry> make(Object form = {}, Object settings = {}, Object state = {}, Object t = {});
    ScopeRegistry(Object form, Object settings, Object state, Object t);

    void chain(const std::shared_ptr<ScopeRegistry> &parent, bool isolateForm);
    Object stateTree() const;
    // "/<scope>/<pointer>". An empty path or one without the leading slash is ignored.
    void set(std::string_view path, const std::optional<Value> &value);
    void setData(std::string_view key, const std::optional<Value> &value);
    // Replaces the namespaces that a JSON object text holds as objects; never mirrored.
    void applySnapshot(std::string_view text);

    const Object &form() const { return form_.asObject(); }
    const Object &settings() const { return settings_.asObject(); }
    const Object &state() const { return state_.asObject(); }
    const Object &t() const { return t_.asObject(); }
    const std::optional<Value> &item() const { return item_; }
    const std::optional<int64_t> &index() const { return index_; }
    const Object &data() const { return data_; }
    const std::vector<RenderedNode> &renderRegistry() const { return renderRegistry_; }
    bool isolateForm() const { return isolateForm_; }

    void setForm(Object o);
    void setSettings(Object o);
    void setState(Object o);
    void setT(Object o);
    void setItem(std::optional<Value> v);
    void setIndex(std::optional<int64_t> v);
    void setDataObject(Object o);
    void setRenderRegistry(std::vector<RenderedNode> v);
    // Set by the host on the root scope; writes before it is set are not mirrored.
    Mirror stateMirror;
    // Sets stateMirror and announces a change, so that views waiting for it draw again.
    void installMirror(Mirror m);
    // Whether a write of path now lands where it stays: in the core through an installed
    // mirror, or in a row's own form. Before that, a snapshot of the core replaces it.
    bool writeReachesItsStore(std::string_view path) const;

    Signal changed;

private:
    Value *ns(std::string_view name);
    void assign(Value &field, Object o);

    std::weak_ptr<ScopeRegistry> parent_;
    Signal::Subscription parentSink_;
    bool isolateForm_ = false;
    // Always objects; held as values so that merged trees share them.
    Value form_, settings_, state_, t_;
    std::optional<Value> item_;
    std::optional<int64_t> index_;
    Object data_;
    std::vector<RenderedNode> renderRegistry_;
};

// Compact JSON of any value; "null" for absent, null and what cannot be written.
std::string encodeJSON(const std::optional<Value> &v);

} // namespace tovra::native
