// The account a tovra is signed in with, for its window's toolbar: the provider of the first
// OAuth field of its "auth" block, that provider's connection status and the stored account
// record (name, login, picture, profile page), and signing out. Toolkit-free: requests run on
// the given pool, every change of the model happens on the main thread.
#pragma once

#include "Tovra/AppSettingsSheet/settings_form.h"
#include "Tovra/Runtime/tovra_client.h"
#include "core/base/json.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tovra::host {

struct AccountState {
    std::optional<std::string> provider;
    bool connected = false;
    std::string name, login;
    std::optional<std::string> avatarUrl; // to load as the button's picture
    std::optional<std::string> profileUrl; // an http(s) page only
    bool operator==(const AccountState &) const = default;

    // The first line and the tooltip: the name, else the login.
    const std::string &title() const { return name.empty() ? login : name; }
};

// The provider of the first "oauth" field of the manifest's "auth" groups; none without one.
std::optional<std::string> accountProvider(const json::Value &manifest);
// The state from an "oauth.status" reply's data (nullptr when the reply had none).
AccountState accountFromStatus(std::string provider, const json::Value *data);
// An absolute http or https address with a host; anything else is no link.
bool isWebUrl(const std::string &text);

// Blocking (a worker): getManifest, then oauth.status; none when there is nothing to show
// (no manifest, no OAuth field, no provider).
std::optional<AccountState> loadAccount(TovraClient &client, const std::string &appId);

class AccountMenuModel : public std::enable_shared_from_this<AccountMenuModel> {
public:
    static std::shared_ptr<AccountMenuModel> make(std::string appId, std::shared_ptr<TovraClient> client,
                                                  FormPlatform platform);

    const AccountState &state() const { return state_; }
    std::function<void()> changed;   // after every change of state()
    std::function<void()> onSignOut; // after a sign-out, on the main thread

    // The menu came on screen.
    void load();
    // The window's configured flag: each change of value (not the first one) reloads.
    void setConfigured(bool configured);
    // Forgets the connection; the menu hides and onSignOut runs whatever the runtime answers.
    void signOut();

private:
    AccountMenuModel(std::string appId, std::shared_ptr<TovraClient> client, FormPlatform platform);
    void notify();

    std::string appId_;
    std::shared_ptr<TovraClient> client_;
    FormPlatform platform_;
    AccountState state_;
    std::optional<bool> configured_;
};

} // namespace tovra::host
