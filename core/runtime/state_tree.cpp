#include "core/runtime/state_tree.h"

#include "core/runtime/json_pointer.h"

#include <span>

namespace tovra::runtime {

namespace {

constexpr size_t kMinCompactBytes = size_t(64) << 10;

bool listed(std::span<const std::string_view> names, std::string_view n) {
    for (std::string_view s : names)
        if (s == n)
            return true;
    return false;
}

void appendMember(std::string &out, std::string_view name, const json::Value &v, bool &comma) {
    if (comma)
        out.push_back(',');
    json::appendQuoted(out, name);
    out.push_back(':');
    json::write(v, out);
    comma = true;
}

} // namespace

StateTree::StateTree(std::initializer_list<std::string_view> namespaces)
    : arena_(std::make_unique<Arena>()), root_(json::Value::object()), compactAt_(kMinCompactBytes) {
    for (std::string_view n : namespaces)
        root_.append(*arena_, n, json::Value::object());
}

std::optional<json::Value> StateTree::get(Arena &out, std::string_view path) const {
    std::lock_guard lock(mutex_);
    const json::Value *v = pointer::get(root_, path);
    if (v == nullptr)
        return std::nullopt;
    return json::clone(out, *v);
}

bool StateTree::set(const std::vector<std::string> &tokens, const json::Value &value) {
    std::lock_guard lock(mutex_);
    bool written = pointer::set(*arena_, root_, tokens, json::clone(*arena_, value));
    compactIfGrown();
    return written;
}

void StateTree::replaceMember(std::string_view name, const json::Value &value) {
    std::lock_guard lock(mutex_);
    root_.set(*arena_, name, json::clone(*arena_, value));
    compactIfGrown();
}

void StateTree::mergeMissing(std::string_view name, const json::Value &object) {
    std::lock_guard lock(mutex_);
    json::Value *ns = root_.find(name);
    if (ns == nullptr || !ns->isObject()) {
        root_.set(*arena_, name, json::clone(*arena_, object));
    } else {
        for (const json::Member *m = object.memberBegin(); m != object.memberEnd(); ++m)
            if (ns->find(m->name) == nullptr)
                ns->append(*arena_, m->name, json::clone(*arena_, m->value));
    }
    compactIfGrown();
}

std::string StateTree::snapshotJson() const {
    std::lock_guard lock(mutex_);
    return json::toString(root_);
}

bool StateTree::appendMembers(std::string &out, std::span<const std::string_view> names, bool comma) const {
    std::lock_guard lock(mutex_);
    bool wrote = false;
    for (std::string_view n : names)
        if (const json::Value *v = root_.find(n)) {
            appendMember(out, n, *v, comma);
            wrote = true;
        }
    return wrote;
}

bool StateTree::appendOtherMembers(std::string &out, std::span<const std::string_view> skip, bool comma) const {
    std::lock_guard lock(mutex_);
    bool wrote = false;
    for (const json::Member *m = root_.memberBegin(); m != root_.memberEnd(); ++m)
        if (!listed(skip, m->name)) {
            appendMember(out, m->name, m->value, comma);
            wrote = true;
        }
    return wrote;
}

json::Value StateTree::copy(Arena &out) const {
    std::lock_guard lock(mutex_);
    return json::clone(out, root_);
}

size_t StateTree::bytesReserved() const {
    std::lock_guard lock(mutex_);
    return arena_->bytesReserved();
}

// Replaced values stay in the arena until the tree is copied into a fresh one; doing that
// when the arena has doubled keeps the cost amortised and the memory within a small
// factor of the document.
void StateTree::compactIfGrown() {
    if (arena_->bytesReserved() <= compactAt_)
        return;
    auto fresh = std::make_unique<Arena>();
    root_ = json::clone(*fresh, root_);
    arena_ = std::move(fresh);
    compactAt_ = std::max(kMinCompactBytes, arena_->bytesReserved() * 2);
}

} // namespace tovra::runtime
