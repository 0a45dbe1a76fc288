// The login gate on Qt: what a tovra's window shows in place of its content while the tovra
// needs setting up: a lock, the tovra's name, "Connect to continue" and its help, then a row
// per "auth" field (OAuth rows connect on their own) and "Connect". Its controls are named
// "gate.<key>" (OAuth buttons "gate.<key>.connect" and ".disconnect") and "gate.connect".
// Made anew each time the window shows it. Main thread.
#pragma once

#include "Tovra/AppSettingsSheet/login_gate.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tovra::host {

class SettingsRow;

class AppLoginGate : public QWidget {
    Q_OBJECT
public:
    AppLoginGate(std::string appId, std::string displayName, std::shared_ptr<TovraClient> client,
                 std::function<void()> onConfigured, QWidget *parent = nullptr);
    AppLoginGate(std::string appId, std::string displayName, std::shared_ptr<TovraClient> client, FormPlatform platform,
                 std::function<void()> onConfigured, QWidget *parent = nullptr);
    ~AppLoginGate() override;
    LoginGate &model() { return *gate_; }

private:
    void changed();
    void build();

    std::shared_ptr<LoginGate> gate_;
    QVBoxLayout *form_ = nullptr;
    QWidget *spinner_ = nullptr;
    QLabel *help_ = nullptr, *error_ = nullptr;
    QPushButton *connect_ = nullptr;
    std::vector<SettingsRow *> rows_;
    bool built_ = false;
};

} // namespace tovra::host
