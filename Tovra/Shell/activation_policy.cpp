#include "Tovra/Shell/activation_policy.h"

namespace tovra::host {

ActivationPolicyManager &ActivationPolicyManager::shared() {
    static ActivationPolicyManager manager;
    return manager;
}

void ActivationPolicyManager::setPlatform(ActivationPlatform platform) { platform_ = std::move(platform); }

void ActivationPolicyManager::setPolicy(ActivationPolicy p) {
    policy_ = p;
    if (platform_.setPolicy)
        platform_.setPolicy(p);
}

void ActivationPolicyManager::install() { installed_ = true; }

void ActivationPolicyManager::promote() {
    if (policy_ != ActivationPolicy::regular)
        setPolicy(ActivationPolicy::regular);
    if (platform_.activate)
        platform_.activate();
}

void ActivationPolicyManager::windowWillClose() {
    if (!installed_)
        return;
    if (platform_.later)
        platform_.later([this] { demoteIfIdle(); });
    else
        demoteIfIdle();
}

void ActivationPolicyManager::demoteIfIdle() {
    if (platform_.windows)
        for (const PolicyWindow &w : platform_.windows()) {
            if (!w.visible || w.panel)
                continue;
            // The tray icon's and the menu bar's own windows never keep the host regular.
            if (w.className.find("Status") != std::string::npos || w.className.find("MenuBar") != std::string::npos)
                continue;
            if (w.canBecomeKey)
                return;
        }
    if (policy_ != ActivationPolicy::accessory)
        setPolicy(ActivationPolicy::accessory);
}

} // namespace tovra::host
