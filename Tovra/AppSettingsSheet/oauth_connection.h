// The state and flows behind an "oauth" settings row: whether the tovra has a connected
// account with the field's provider, connecting one through the runtime's OAuth service
// (loopback flow: open the runtime's address and watch the status; device flow: show the code,
// open the verification address and poll) and forgetting it. The row holds no token. The
// state lives on the main thread; requests and pauses run on the pool, each worker holding the
// shared state, so a row closed mid-poll drops only its widget. Toolkit-free.
#pragma once

#include "Tovra/AppSettingsSheet/settings_schema.h"
#include "Tovra/Runtime/tovra_client.h"
#include "core/base/json.h"

#include <functional>
#include <memory>
#include <string>

namespace tovra::host {

struct OAuthPlatform {
    std::function<void(std::function<void()>)> background; // a worker thread of the pool
    std::function<void(std::function<void()>)> toMain;     // queued to the main thread, in order
    std::function<void(double seconds)> sleep;              // on the worker's thread
    std::function<void(const std::string &url)> openUrl;    // the default browser; main thread
};

// Only https, or http to this machine's loopback, is opened in the browser.
bool browserUrlAllowed(std::string_view url);

class OAuthConnection : public std::enable_shared_from_this<OAuthConnection> {
public:
    static std::shared_ptr<OAuthConnection> make(std::string appId, std::shared_ptr<TovraClient> client,
                                                 SettingsField field, OAuthPlatform platform);

    // Main thread. Set by the view; cleared when it goes, so late results change only state.
    std::function<void()> changed;
    // After a status refresh, a connection made and a disconnect; never after a failure.
    std::function<void()> onStatusChange;

    bool connected() const { return connected_; }
    bool busy() const { return busy_; }
    const std::string &note() const { return note_; }
    const SettingsField &field() const { return field_; }

    void refreshStatus();
    void connect();
    void disconnect();

    // {"provider", then clientId, scopes, flow and the endpoints the field has}.
    json::Value authorizeParams(Arena &arena) const;

    // The device flow's pace: polls every max(3, interval) s (5 without one), 5 s more after
    // each "slow_down", for expires_in + 30 s of pauses (600 without one); the loopback flow
    // looks at the status 80 times, 1.5 s apart.
    static constexpr double kLoopbackPause = 1.5;
    static constexpr int kLoopbackPolls = 80;

private:
    OAuthConnection(std::string appId, std::shared_ptr<TovraClient> client, SettingsField field, OAuthPlatform p);
    void onMain(std::function<void(OAuthConnection &)> fn);
    // Ends a connect from its worker: connected (note empty), or not with the note shown.
    void finish(bool connected, std::string note);
    void pollLoopback();
    void pollDevice(double interval, double limit);
    bool statusConnected();

    std::string appId_;
    std::shared_ptr<TovraClient> client_;
    SettingsField field_;
    OAuthPlatform platform_;
    std::string provider_;
    bool connected_ = false, busy_ = false;
    std::string note_;
};

} // namespace tovra::host
