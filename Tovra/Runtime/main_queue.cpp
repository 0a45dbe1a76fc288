#include "Tovra/Runtime/main_queue.h"

#include "Tovra/Runtime/notification_center.h"
#include "core/base/arena.h"
#include "core/base/json.h"

#include <mutex>

namespace tovra::host {

namespace {
std::mutex m;
MainPoster poster;
} // namespace

void setMainPoster(MainPoster p) {
    std::lock_guard lock(m);
    poster = std::move(p);
}

bool postToMain(std::function<void()> work) {
    // Held while posting, so a poster that is replaced (at quit) is not still being called.
    std::lock_guard lock(m);
    if (!poster)
        return false;
    poster(std::move(work));
    return true;
}

void postOpenTovra(const std::string &appId) {
    std::string info = R"({"appId":)";
    json::appendQuoted(info, appId);
    info += '}';
    NotificationCenter::shared().post({std::string(kOpenTovra), nullptr, std::move(info)});
}

std::optional<std::string> openTovraId(const std::string &userInfoJson) {
    Arena arena;
    auto v = json::parse(arena, userInfoJson);
    if (!v || !v->isObject())
        return std::nullopt;
    const json::Value *id = v->findString("appId");
    if (id == nullptr)
        return std::nullopt;
    return std::string(id->asString());
}

} // namespace tovra::host
