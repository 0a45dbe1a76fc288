// The welcome window's content on Qt: the symbol, the title and the step's content
// (OnboardingModel): the plan and "Get Started", the question in progress, the result with
// "Open Tovras" and "Later". 480 × 380. Main thread.
#pragma once

#include "Tovra/Onboarding/onboarding_model.h"

#include <QWidget>

#include <memory>

class QKeyEvent;
class QVBoxLayout;

namespace tovra::host {

class OnboardingView : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingView(OnboardingModel::Actions actions, QWidget *parent = nullptr);
    ~OnboardingView() override;
    OnboardingModel &model() { return *model_; }
    void render();

protected:
    // Return acts as the step's default button: "Get Started", then "Later".
    void keyPressEvent(QKeyEvent *e) override;

private:
    std::shared_ptr<OnboardingModel> model_;
    QVBoxLayout *step_ = nullptr;
    QWidget *title_ = nullptr;
    uint64_t localeToken_ = 0;
};

// The program's actions: the window with the identifier "onboarding" closes and the host
// turns accessory 0.15 s later; the store opens in front; the permission and the marker are
// TovraBootstrap's.
OnboardingModel::Actions onboardingHostActions(std::function<void()> closeWindow, std::function<void()> openStore);

} // namespace tovra::host
