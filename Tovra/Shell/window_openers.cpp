#include "Tovra/Shell/window_openers.h"

#include "Tovra/Runtime/host_log.h"

namespace tovra::host {

namespace {

class LoggingOpeners final : public WindowOpeners {
public:
    void openStore() override { hostLog("[window-openers] no window for the store yet"); }
    void openHostSettings() override { hostLog("[window-openers] no window for the settings yet"); }
    void openTovra(const TovraEntry &entry) override { hostLog("[window-openers] no window for " + entry.id + " yet"); }
    void pushLocaleToMenubars() override {}
};

std::shared_ptr<WindowOpeners> &installed() {
    static std::shared_ptr<WindowOpeners> openers = std::make_shared<LoggingOpeners>();
    return openers;
}

} // namespace

void setWindowOpeners(std::shared_ptr<WindowOpeners> openers) {
    installed() = openers ? std::move(openers) : std::make_shared<LoggingOpeners>();
}

WindowOpeners &windowOpeners() { return *installed(); }

} // namespace tovra::host
