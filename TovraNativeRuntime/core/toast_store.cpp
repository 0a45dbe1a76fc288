#include "TovraNativeRuntime/core/toast_store.h"

#include <algorithm>

namespace tovra::native {

ToastStore &ToastStore::shared() {
    static ToastStore store;
    return store;
}

namespace {

std::string textMember(const Object &o, std::string_view name) {
    const Value *v = o.find(name);
    return v && v->isString() ? v->asString() : std::string();
}

} // namespace

std::optional<int64_t> ToastStore::push(std::string_view appId, const std::optional<Value> &params) {
    Object p;
    if (params && params->isObject())
        p = params->asObject();
    else if (params && params->isString())
        p.append("title", *params);
    ToastEntry e;
    e.appId = std::string(appId);
    e.title = textMember(p, "title");
    e.desc = textMember(p, "description");
    if (e.title.empty() && e.desc.empty())
        return std::nullopt;
    const Value *d = p.find("duration");
    double duration = d && d->isNumber() ? d->asDouble() : kDefaultDurationMs;
    e.id = nextId_++;
    e.color = textMember(p, "color");
    e.icon = textMember(p, "icon");
    const Value *pos = p.find("position");
    e.position = pos && pos->isString() ? pos->asString() : std::string(kDefaultPosition);
    toasts_.push_back(e);
    if (toasts_.size() > kMaxToasts)
        toasts_.erase(toasts_.begin(), toasts_.end() - kMaxToasts);
    if (duration > 0 && scheduler_) {
        int64_t id = e.id;
        scheduler_(duration, [this, id] { remove(id); });
    }
    changed.announce();
    return e.id;
}

void ToastStore::remove(int64_t id) {
    auto n = std::erase_if(toasts_, [id](const ToastEntry &e) { return e.id == id; });
    if (n)
        changed.announce();
}

void ToastStore::clear() {
    if (toasts_.empty())
        return;
    toasts_.clear();
    changed.announce();
}

std::vector<ToastEntry> ToastStore::group(std::string_view appId, std::string_view position) const {
    std::vector<ToastEntry> out;
    for (const auto &e : toasts_)
        if (e.appId == appId && e.position == position)
            out.push_back(e);
    if (position.starts_with("top"))
        std::reverse(out.begin(), out.end());
    return out;
}

} // namespace tovra::native
