#include "Tovra/AppSettingsSheet/login_gate.h"

#include "Tovra/AppSettingsSheet/settings_request.h"
#include "Tovra/AppSettingsSheet/settings_status.h"
#include "Tovra/Shell/l10n.h"

namespace tovra::host {

namespace {
constexpr std::string_view kTag = "gate";

void startJobs(TovraClient &client, const std::string &appId) {
    verbRequest(client, kTag, "scheduler.run_app", {{"app_id", appId}});
}
} // namespace

std::shared_ptr<LoginGate> LoginGate::make(std::string appId, std::shared_ptr<TovraClient> client,
                                           FormPlatform platform, std::function<void()> onConfigured) {
    auto g = std::shared_ptr<LoginGate>(
        new LoginGate(std::move(appId), std::move(client), std::move(platform), std::move(onConfigured)));
    std::weak_ptr<LoginGate> weak = g;
    g->form_->changed = [weak] {
        if (auto self = weak.lock())
            self->notify();
    };
    return g;
}

LoginGate::LoginGate(std::string appId, std::shared_ptr<TovraClient> client, FormPlatform platform,
                     std::function<void()> onConfigured)
    : appId_(std::move(appId)), client_(std::move(client)), platform_(std::move(platform)),
      onConfigured_(std::move(onConfigured)) {
    form_ = SettingsForm::make(appId_, client_, platform_, std::string(kTag));
    form_->blocks = {"auth"};
    form_->fillDefaults = false;
    form_->writeOnFlushOnly = true;
    form_->runAppAfterWrites = false;
}

void LoginGate::notify() {
    if (changed)
        changed();
}

void LoginGate::configured() {
    if (onConfigured_)
        onConfigured_();
}

bool LoginGate::hasFormFields() const {
    for (const FormGroup &g : form_->groups())
        for (const FormField &f : g.fields)
            if (f.field.typeOrText() != "oauth")
                return true;
    return false;
}

std::optional<std::string> LoginGate::helpText() const {
    for (const FormGroup &g : form_->groups())
        if (g.help)
            return g.help->s;
    return std::nullopt;
}

void LoginGate::save() {
    if (saving_)
        return;
    saving_ = true;
    notify();
    form_->flush();
    std::weak_ptr<LoginGate> weak = weak_from_this();
    auto client = client_;
    auto appId = appId_;
    auto toMain = platform_.toMain;
    // After the writes, on the form's queue: the check sees the stored values.
    form_->afterWrites([weak, client, appId, toMain] {
        bool missing = AppSettingsStatus::requiredUnconfigured(appId, *client);
        if (!missing)
            startJobs(*client, appId);
        toMain([weak, missing] {
            auto self = weak.lock();
            if (!self)
                return;
            self->saving_ = false;
            if (missing)
                self->error_ = L10n::t("Please fill all required fields");
            self->notify();
            if (!missing)
                self->configured();
        });
    });
}

void LoginGate::recheck() {
    std::weak_ptr<LoginGate> weak = weak_from_this();
    auto client = client_;
    auto appId = appId_;
    auto platform = platform_;
    platform_.background([weak, client, appId, platform] {
        bool missing = AppSettingsStatus::requiredUnconfigured(appId, *client);
        if (missing)
            return;
        platform.toMain([weak, client, appId, platform] {
            auto self = weak.lock();
            if (!self)
                return;
            if (self->jobsStartedByRecheck_) {
                self->configured();
                return;
            }
            // One start per showing: every OAuth row re-checks when it comes on screen.
            self->jobsStartedByRecheck_ = true;
            platform.background([weak, client, appId, platform] {
                startJobs(*client, appId);
                platform.toMain([weak] {
                    if (auto self = weak.lock())
                        self->configured();
                });
            });
        });
    });
}

} // namespace tovra::host
