// The row of an "oauth" settings field: "Connected" with Disconnect, or Connect (Connecting…
// while an authorisation runs), and one line of status under them. Its object names are the
// field's, with ".connect" and ".disconnect" for the buttons. It refreshes the status when
// made. Main thread.
#pragma once

#include "Tovra/AppSettingsSheet/oauth_connection.h"
#include "Tovra/AppSettingsSheet/settings_rows_qt.h"

class QLabel;
class QPushButton;

namespace tovra::host {

struct OAuthRowOptions {
    std::function<void()> onStatusChange; // the login gate's re-check; none in the sheet
};

// How the rows open the browser and pause their polls: QDesktopServices and a sleep of the
// worker unless replaced (tests replace them). Main thread; rows made later use them.
void setOAuthRowPlatform(std::function<void(const std::string &)> openUrl, std::function<void(double)> sleep);

class OAuthFieldRow final : public SettingsRow {
    Q_OBJECT
public:
    OAuthFieldRow(std::shared_ptr<SettingsForm> form, FormField field, OAuthRowOptions options, QWidget *parent);
    ~OAuthFieldRow() override;
    void refresh() override;
    const std::shared_ptr<OAuthConnection> &connection() const { return connection_; }

private:
    std::shared_ptr<OAuthConnection> connection_;
    QLabel *check_, *connectedLabel_;
    QPushButton *connect_, *disconnect_;
    QLabel *note_;
};

} // namespace tovra::host
