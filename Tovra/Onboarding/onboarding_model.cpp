#include "Tovra/Onboarding/onboarding_model.h"

namespace tovra::host {

std::shared_ptr<OnboardingModel> OnboardingModel::make(Actions actions) {
    return std::shared_ptr<OnboardingModel>(new OnboardingModel(std::move(actions)));
}

void OnboardingModel::getStarted() {
    if (step_ != Step::welcome)
        return;
    step_ = Step::requestNotif;
    if (onChange)
        onChange();
}

void OnboardingModel::requestShown() {
    if (step_ != Step::requestNotif || asked_ || !actions_.requestPermission)
        return;
    asked_ = true;
    std::weak_ptr<OnboardingModel> weak = weak_from_this();
    auto mark = actions_.markInitialized;
    actions_.requestPermission([weak, mark](bool granted) {
        auto self = weak.lock();
        if (self)
            self->notifyGranted_ = granted;
        if (mark)
            mark();
        if (!self)
            return;
        self->step_ = Step::done;
        if (self->onChange)
            self->onChange();
    });
}

void OnboardingModel::openStore() {
    if (actions_.onOpenStore)
        actions_.onOpenStore();
    later();
}

void OnboardingModel::later() {
    if (actions_.onFinish)
        actions_.onFinish();
}

std::string OnboardingModel::resultText() const {
    return notifyGranted_ ? "Notifications enabled. Open tovras from the menubar."
                          : "Notifications not granted (you can enable in System Settings). The menubar entry is ready.";
}

} // namespace tovra::host
