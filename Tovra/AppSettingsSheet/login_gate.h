// The login gate's model: a form over the "auth" block alone that writes, at "Connect", only
// the fields the user changed in this gate (never one whose stored value could not be read,
// never an empty secret), then checks the setup and, when nothing required is missing, starts
// the tovra's "always" jobs and tells the window to check again. An OAuth row's status change
// re-checks the same way, starting the jobs at most once per showing of the gate. Main thread;
// requests run on the form's pool.
#pragma once

#include "Tovra/AppSettingsSheet/settings_form.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tovra::host {

class LoginGate : public std::enable_shared_from_this<LoginGate> {
public:
    static std::shared_ptr<LoginGate> make(std::string appId, std::shared_ptr<TovraClient> client,
                                           FormPlatform platform, std::function<void()> onConfigured);

    const std::shared_ptr<SettingsForm> &form() const { return form_; }
    bool loading() const { return form_->loading(); }
    bool saving() const { return saving_; }
    const std::string &error() const { return error_; }
    // A field that is not "oauth": the gate has a "Connect" button.
    bool hasFormFields() const;
    // The help of the first group that has one (an empty one counts).
    std::optional<std::string> helpText() const;
    std::function<void()> changed;

    void load() { form_->load(); }
    // "Connect": ignored while a save runs.
    void save();
    // An OAuth row's status changed.
    void recheck();

private:
    LoginGate(std::string appId, std::shared_ptr<TovraClient> client, FormPlatform platform,
              std::function<void()> onConfigured);
    void notify();
    void configured();

    std::string appId_;
    std::shared_ptr<TovraClient> client_;
    FormPlatform platform_;
    std::function<void()> onConfigured_;
    std::shared_ptr<SettingsForm> form_;
    bool saving_ = false;
    bool jobsStartedByRecheck_ = false;
    std::string error_;
};

} // namespace tovra::host
