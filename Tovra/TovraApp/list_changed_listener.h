// Hears that a tovra package was stored or deleted: from the user runtime inside this
// process directly, and from any process's runtime through the core's session-bus signal
// (path /dev/tovra/app/tovra, interface dev.tovra.app.tovra, member changed). A burst of
// either is answered by one call.
#pragma once

#include <QObject>

#include <functional>

namespace tovra::host {

class ListChangedListener final : public QObject {
    Q_OBJECT
public:
    explicit ListChangedListener(std::function<void()> onChanged) : onChanged_(std::move(onChanged)) {}
    ~ListChangedListener() override;
    // Hears the user runtime; then the bus, false without one (no address, or it cannot be
    // reached).
    bool listen();

private slots:
    void changed();

private:
    std::function<void()> onChanged_;
    bool pending_ = false;
    bool hearsRuntime_ = false;
};

} // namespace tovra::host
