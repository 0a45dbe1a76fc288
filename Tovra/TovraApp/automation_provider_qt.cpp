#include "Tovra/TovraApp/automation_provider_qt.h"

#include "Tovra/Automation/automation_input.h"
#include "Tovra/Automation/native_input_qt.h"
#include "Tovra/Runtime/main_queue.h"
#include "Tovra/Runtime/main_thread.h"
#include "Tovra/TovraWindow/host_window_qt.h"
#include "TovraNativeRuntime/core/hit_frames.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace tovra::host {

namespace {

// Runs work on the main thread and waits for it; directly when already there. The callers
// have checked that the main thread is not waiting on the core.
template <class T> T mainSync(std::function<T()> work, T fallback) {
    if (isMainThread())
        return work();
    struct Box {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        T value{};
    };
    auto box = std::make_shared<Box>();
    if (!postToMain([box, work] {
            T v = work();
            std::lock_guard lock(box->m);
            box->value = std::move(v);
            box->done = true;
            box->cv.notify_all();
        }))
        return fallback;
    std::unique_lock lock(box->m);
    box->cv.wait(lock, [&] { return box->done; });
    return std::move(box->value);
}

class RegistryProvider : public AutomationProvider {
public:
    explicit RegistryProvider(TovraWindowRegistry &r) : r_(r) {}

    bool hasWebView(const std::string &appId, const std::string &scope) override {
        return mainSync<bool>([&] { return !r_.webView(appId, scope).expired(); }, false);
    }
    std::optional<std::string> webAction(const std::string &, const std::string &, const std::string &) override {
        return std::nullopt; // no web view is registered yet (see the header)
    }
    bool nativeTap(const std::string &appId, const std::string &path) override {
        return mainSync<bool>([&] { return nativeTapIn(windowOf(appId), path); }, false);
    }
    bool nativeScroll(const std::string &appId, const std::string &mode, const std::string &path, double dy) override {
        return mainSync<bool>(
            [&] {
                std::optional<double> mid;
                if (auto f = native::HitFrameStore::shared().frame(appId, path))
                    mid = f->y + f->h / 2;
                return nativeScrollIn(windowOf(appId), mode, dy, mid);
            },
            false);
    }

private:
    // The tovra's own registered window; a tray tovra has none.
    QWidget *windowOf(const std::string &appId) {
        auto it = r_.entries().find(appId);
        if (it == r_.entries().end())
            return nullptr;
        auto *w = dynamic_cast<QtHostWindow *>(it->second.window.get());
        return w ? w->widget() : nullptr;
    }
    TovraWindowRegistry &r_;
};

} // namespace

void installAutomationProvider(TovraWindowRegistry &registry) {
    setAutomationProvider(std::make_shared<RegistryProvider>(registry));
}

} // namespace tovra::host
