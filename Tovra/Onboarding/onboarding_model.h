// The welcome window's steps without the toolkit: "Get Started" asks for the notification
// permission; its answer writes the first-run marker and shows the result with "Open Tovras"
// and "Later". Main thread. The answer writes the marker even when the window closed while it
// was asked, so the model's state is shared with the pending question.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tovra::host {

class OnboardingModel : public std::enable_shared_from_this<OnboardingModel> {
public:
    enum class Step { welcome, requestNotif, done };
    struct Actions {
        std::function<void()> onFinish;
        std::function<void()> onOpenStore;
        // TovraBootstrap's in the program.
        std::function<void(std::function<void(bool)>)> requestPermission;
        std::function<void()> markInitialized;
    };
    static std::shared_ptr<OnboardingModel> make(Actions actions);

    Step step() const { return step_; }
    bool notifyGranted() const { return notifyGranted_; }
    std::function<void()> onChange;

    void getStarted();     // welcome → requestNotif
    void requestShown();   // the progress indicator came on screen: ask, once
    void openStore();      // onOpenStore, then onFinish
    void later();          // onFinish
    // The result line of the done step (a key of the string tables).
    std::string resultText() const;

private:
    explicit OnboardingModel(Actions a) : actions_(std::move(a)) {}
    Actions actions_;
    Step step_ = Step::welcome;
    bool notifyGranted_ = false;
    bool asked_ = false;
};

} // namespace tovra::host
