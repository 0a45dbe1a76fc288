#include "TovraNativeRuntime/core/hit_frames.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

namespace tovra::native {

HitFrameStore &HitFrameStore::shared() {
    static HitFrameStore store;
    return store;
}

const std::vector<NodePtr> &HitFrameStore::roots(const std::string &appId) const {
    static const std::vector<NodePtr> none;
    auto it = roots_.find(appId);
    return it == roots_.end() ? none : it->second;
}

void HitFrameStore::setRoot(const std::string &appId, const NodePtr &root) {
    if (!root)
        return;
    auto &list = roots_[appId];
    std::erase(list, root);
    list.push_back(root);
    if (list.size() > kMaxRoots)
        list.erase(list.begin(), list.end() - kMaxRoots);
    prune();
}

void HitFrameStore::prune() {
    std::unordered_set<const Node *> kept;
    std::vector<const Node *> stack;
    for (const auto &[app, list] : roots_)
        for (const auto &r : list)
            stack.push_back(r.get());
    while (!stack.empty()) {
        const Node *n = stack.back();
        stack.pop_back();
        if (!n || !kept.insert(n).second)
            continue;
        if (n->children)
            for (const auto &c : *n->children)
                stack.push_back(c.get());
        for (const NodePtr *s : {&n->item, &n->trigger, &n->label, &n->popover, &n->fallback})
            stack.push_back(s->get());
    }
    std::erase_if(frames_, [&](const auto &kv) { return !kept.contains(kv.first); });
}

void HitFrameStore::record(const NodePtr &node, FrameRect frame) {
    if (!node)
        return;
    // A widget shown again mostly reports where it already was.
    Entry &e = frames_[node.get()];
    if (e.frame == frame && !e.node.owner_before(node) && !node.owner_before(e.node) && !e.node.expired())
        return;
    e = Entry{node, frame};
}

std::optional<FrameRect> HitFrameStore::frameOf(const NodePtr &n) const {
    if (!n)
        return std::nullopt;
    auto it = frames_.find(n.get());
    if (it == frames_.end() || it->second.node.lock() != n)
        return std::nullopt;
    return it->second.frame;
}

NodePtr HitFrameStore::resolve(const NodePtr &root, std::string_view path) {
    std::vector<std::string_view> steps;
    for (size_t start = 0; start <= path.size();) {
        size_t dot = path.find('.', start);
        if (dot == std::string_view::npos)
            dot = path.size();
        if (dot > start)
            steps.push_back(path.substr(start, dot - start));
        start = dot + 1;
    }
    auto isSlot = [](std::string_view s) {
        return s == "item" || s == "trigger" || s == "label" || s == "popover" || s == "fallback";
    };
    size_t i = 0;
    if (!steps.empty() && !steps[0].starts_with("children[") && !isSlot(steps[0]))
        i = 1;
    NodePtr cur = root;
    for (; i < steps.size() && cur; ++i) {
        std::string_view s = steps[i];
        if (s.starts_with("children[")) {
            std::string_view num = s.substr(9, s.size() - 10);
            int64_t n = -1;
            auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), n);
            if (s.back() != ']' || num.empty() || ec != std::errc() || p != num.data() + num.size() || n < 0 ||
                !cur->children || size_t(n) >= cur->children->size())
                return nullptr;
            cur = (*cur->children)[size_t(n)];
        } else if (s == "item") {
            cur = cur->item;
        } else if (s == "trigger") {
            cur = cur->trigger;
        } else if (s == "label") {
            cur = cur->label;
        } else if (s == "popover") {
            cur = cur->popover;
        } else if (s == "fallback") {
            cur = cur->fallback;
        } else {
            return nullptr;
        }
    }
    return cur;
}

std::optional<FrameRect> HitFrameStore::frame(const std::string &appId, std::string_view path) const {
    const auto &list = roots(appId);
    if (list.empty())
        return std::nullopt;
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (auto f = frameOf(resolve(*it, path)))
            return f;
    return frameOf(resolve(list.back(), path));
}

} // namespace tovra::native
