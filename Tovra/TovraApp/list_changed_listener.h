// Hears the core's session-bus signal that a tovra package was stored or deleted
// (path /dev/tovra/app/tovra, interface dev.tovra.app.tovra, member changed), from this
// process's runtimes and any other. A burst of signals is answered by one call.
#pragma once

#include <QObject>

#include <functional>

namespace tovra::host {

class ListChangedListener final : public QObject {
    Q_OBJECT
public:
    explicit ListChangedListener(std::function<void()> onChanged) : onChanged_(std::move(onChanged)) {}
    // False without a session bus (no address, or it cannot be reached).
    bool listen();

private slots:
    void changed();

private:
    std::function<void()> onChanged_;
    bool pending_ = false;
};

} // namespace tovra::host
