// What names a tovra window, and what an opener leaves for the scene to build it from.
#pragma once

#include "Tovra/Runtime/tovra_client.h"
#include "Tovra/Shell/tovra_entry.h"

#include <memory>
#include <optional>
#include <string>

namespace tovra::host {

struct TovraWindowKey {
    std::string appId;
    std::string scope;
    std::optional<std::string> renderer; // none lets the content choose
    bool operator==(const TovraWindowKey &) const = default;
    auto operator<=>(const TovraWindowKey &) const = default;

    // {"appId","scope"[,"renderer"]}; decoding needs both texts, a null renderer is none.
    std::string encode() const;
    static std::optional<TovraWindowKey> decode(std::string_view json);
};

struct WindowContext {
    TovraEntry app;
    std::shared_ptr<TovraClient> client;
    std::string scope;
    std::optional<std::string> renderer;
    std::optional<std::string> devSocketPath;
    std::optional<std::string> locale;
    bool frameless = false;
    std::optional<std::string> theme;
};

// The scope, U+0001, the app id.
inline std::string menubarKey(const std::string &scope, const std::string &appId) {
    return scope + '\x01' + appId;
}

// "remote:" and the socket path's last component.
std::string remoteScope(const std::string &socketPath);

using Size = TovraEntry::Size;

} // namespace tovra::host
