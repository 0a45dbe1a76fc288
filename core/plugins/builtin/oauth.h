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
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::plugins::oauth {

struct Options {
    // Unix seconds; the real-time clock when unset.
    std::function<int64_t()> nowSeconds;
    // How long a loopback sign-in waits for the browser's callback.
    int listenWaitMs = 300000;
    // How long an accepted connection has to send its request.
    int requestWaitMs = 10000;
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
    bool takeListenerPlace();
    void leaveListenerPlace();
    bool stopping() const { return stopping_.load(); }
    const std::atomic<bool> &stopFlag() const { return stopping_; }

private:
    Options options_;
    mutable std::mutex mu_;
    std::condition_variable idle_;
    size_t live_ = 0;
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
