// Whether the host is a menu-bar program (accessory) or a program with windows in front
// (regular). Every opener of a window or dialog calls promote() first; when the last
// regular window closes the host returns to accessory. Linux has no Dock: the policy is the
// host's own state, and promote() raises and activates the window being shown. Main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tovra::host {

enum class ActivationPolicy { regular = 0, accessory = 1 };

// One top-level window as the policy sees it.
struct PolicyWindow {
    bool visible = false;
    bool panel = false;      // a panel or pop-up, such as the launcher
    std::string className;   // the toolkit's class name of the window
    bool canBecomeKey = false;
};

struct ActivationPlatform {
    std::function<void(ActivationPolicy)> setPolicy; // may be empty
    std::function<void()> activate;                  // brings the host's windows forward
    std::function<std::vector<PolicyWindow>()> windows;
    std::function<void(std::function<void()>)> later; // one main-queue turn later
};

class ActivationPolicyManager {
public:
    static ActivationPolicyManager &shared();

    void setPlatform(ActivationPlatform platform);
    ActivationPolicy policy() const { return policy_; }
    void setPolicy(ActivationPolicy p);

    // Starts watching window closes; once, at start.
    void install();
    // Regular (when not already), then activate.
    void promote();
    // The toolkit's layer calls this when a window is about to close: one turn later, when
    // the window is gone, the host demotes itself if nothing regular remains.
    void windowWillClose();
    void demoteIfIdle();

private:
    ActivationPlatform platform_;
    ActivationPolicy policy_ = ActivationPolicy::accessory;
    bool installed_ = false;
};

} // namespace tovra::host
