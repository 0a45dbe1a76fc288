// The install confirmation's dialogs as QMessageBoxes: "Install <id> v<version>?" with the
// package's icon, Confirm and Cancel, and a Details section holding detailsText; the warning
// that a newer core is needed has only OK. With TOVRA_TEST_CONFIRM "approve" or "decline" the
// built dialog is answered as a user would, by pressing its button, after logging its texts.
#pragma once

#include "Tovra/InstallDialog/install_confirm.h"

namespace tovra::host {

class QtInstallDialogs : public InstallDialogs {
public:
    bool confirm(const InstallSummary &s, const std::optional<std::string> &iconBytes) override;
    void warnNewer(const InstallSummary &s, const std::string &coreVersion) override;
};

} // namespace tovra::host
