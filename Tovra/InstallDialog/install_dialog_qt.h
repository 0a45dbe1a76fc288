// The install confirmation's dialogs as QMessageBoxes: "Install <id> v<version>?" with the
// package's icon, Confirm and Cancel, and a Details section holding detailsText; the warning
// that a newer core is needed has only OK. With TOVRA_TEST_CONFIRM "approve" or "decline" the
// built dialog is answered as a user would, by pressing its button, after logging its texts.
#pragma once

#include "Tovra/InstallDialog/install_confirm.h"

class QMessageBox;
class QPushButton;

namespace tovra::host {

// The confirmation as it is shown: texts, icon, Details, Confirm and Cancel (the default).
struct ConfirmBox {
    QPushButton *confirm = nullptr;
    QPushButton *cancel = nullptr;
    bool withIcon = false; // the icon bytes made a picture
};
ConfirmBox fillConfirmBox(QMessageBox &box, const InstallSummary &s, const std::optional<std::string> &iconBytes);

class QtInstallDialogs : public InstallDialogs {
public:
    bool confirm(const InstallSummary &s, const std::optional<std::string> &iconBytes) override;
    void warnNewer(const InstallSummary &s, const std::string &coreVersion) override;
};

} // namespace tovra::host
