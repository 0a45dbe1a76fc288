// The OAuth plugin: connects an account at an OAuth 2.0 provider, with the device flow or
// with the authorization-code flow and PKCE through a listener on 127.0.0.1, and hands out a
// current access token, refreshing it when needed. A connection is what the calling tovra's
// secrets hold: the token bundle "oauth/<provider>" and the pending device record
// "oauth/<provider>.pending", kept by the host through the secrets group.
#pragma once

#include "core/net/http_client.h"
#include "core/plugins/plugin.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::plugins::oauth {

struct Options {
    // Unix seconds; the real-time clock when unset.
    std::function<int64_t()> nowSeconds;
    // How long a loopback sign-in waits for the browser's callback.
    int listenWaitMs = 300000;
    // How long an accepted connection has to send its request.
    int requestWaitMs = 10000;
    // Loopback sign-ins waiting at once: per tovra (a new one ends that tovra's oldest, whose
    // URL the user no longer looks at) and in all (beyond it a new one is refused).
    size_t listenersPerTovra = 3;
    size_t listenersInAll = 16;
    // Requests block the caller's thread (the loop worker): short bounds, small answers.
    net::HttpLimits http{.connectTimeoutMs = 10000,
                              .lowSpeedBytes = 1,
                              .lowSpeedSeconds = 30,
                              .totalTimeoutMs = 30000,
                              .maxBodyBytes = size_t(1) << 20};
};

// The plugin's state, one per registration: the options and the loopback listeners, which
// run on threads of their own and are told to stop and waited for by stop(). The options are
// fixed at construction; the count of listeners is guarded by the state's mutex.
class State {
public:
    explicit State(Options options = {});
    ~State(); // stop()
    State(const State &) = delete;
    State &operator=(const State &) = delete;

    // Tells waiting listeners to stop, waits until every one has ended and refuses new ones.
    void stop();
    // Listeners still running.
    size_t listeners() const;

    const Options &options() const { return options_; }
    int64_t now() const;

    // For the listeners: a place is taken before a thread starts and given back as it ends.
    // None when stopped or when the places of all tovras are taken; a tovra at its own bound
    // has its oldest listener told to end (its flag set, its socket shut down).
    struct ListenerPlace {
        uint64_t number = 0;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::optional<ListenerPlace> takeListenerPlace(std::string_view appId, int listenFd);
    void leaveListenerPlace(uint64_t number);
    bool stopping() const { return stopping_.load(); }
    const std::atomic<bool> &stopFlag() const { return stopping_; }

private:
    struct Place {
        std::string appId;
        uint64_t number = 0;
        int fd = -1; // the listener's socket, open while the place is held
        std::shared_ptr<std::atomic<bool>> ended;
    };

    Options options_;
    mutable std::mutex mu_;
    std::condition_variable idle_;
    std::vector<Place> places_; // oldest first
    uint64_t lastPlace_ = 0;
    bool closed_ = false;
    std::atomic<bool> stopping_{false};
};

// The plugin's dispatch; ctx is a State. Errors: FeatureNotAvailable (a write without a
// secrets group), the secrets group's errors, OutOfMemory.
Result<std::string> dispatch(void *ctx, std::string_view action, std::string_view paramsJson,
                             const PluginHost &host);

// Form values: RFC 3986 unreserved bytes stay, every other one becomes %XX (upper case).
std::string percentEncode(std::string_view value);

// The decoded value of the first "name=value" part of a query ("%XX" decoded, "+" a space);
// none when no part has that name.
std::optional<std::string> queryParam(std::string_view query, std::string_view name);

struct TokenResponse {
    std::string accessToken;
    std::string refreshToken;
    std::string scope;
    std::string error;
    int64_t expiresIn = 0;
};
// None when the body is not a JSON object.
std::optional<TokenResponse> parseTokenResponse(std::string_view body);

struct DeviceResponse {
    std::string deviceCode;
    std::string userCode;
    std::string verificationUri;
    std::string error;
    int64_t expiresIn = 600;
    int64_t interval = 5;
};
std::optional<DeviceResponse> parseDeviceResponse(std::string_view body);

} // namespace tovra::plugins::oauth
