// The toolkit-free side of a window's content: which renderer draws it (and the pick log
// that names each change), the frame rules, and TovraWindow, the per-window model that holds
// the pin state and the ingest run that Reload starts.
#pragma once

#include "Tovra/Runtime/tovra_client.h"
#include "Tovra/Shell/tovra_entry.h"
#include "Tovra/TovraWindow/window_key.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tovra::host {

// The runtime's renderer for a tovra on this platform ("tovra.resolve_renderer"), or none.
std::optional<std::string> clientResolveRenderer(TovraClient &client, const std::string &appId);

struct RendererChoice {
    std::string value;  // "native" draws natively; anything else is the web renderer
    bool native() const { return value == "native"; }
};

// The override, else the key's renderer, else the entry's (unless absent, empty or "auto"),
// else the runtime's answer, else "web". resolve is asked only when it is needed.
RendererChoice chooseRenderer(const TovraEntry &entry, const std::optional<std::string> &override,
                              const std::optional<std::string> &initial,
                              const std::function<std::optional<std::string>()> &resolve);
// The Renderer menu's label: as above but without the entry's renderer.
std::string currentRendererLabel(const std::optional<std::string> &override, const std::optional<std::string> &initial,
                                 const std::function<std::optional<std::string>()> &resolve);

// Logs "pick app=… scope=… resolved=… (manifest=… override=… initial=…)" when the value for
// this tovra and scope differs from the last one logged. Any thread.
void notePick(const std::string &appId, const std::string &scope, const std::string &resolved,
              const std::optional<std::string> &manifest, const std::optional<std::string> &override,
              const std::optional<std::string> &initial);
void resetPickLog();

enum class FrameRule { compactWidth, resizable, fixed };
FrameRule frameRule(const TovraEntry &entry, bool compact);

// The per-window model. Main thread, except the ingest's request, which runs on a global
// queue and comes back through the main queue holding the model weakly.
class TovraWindow : public std::enable_shared_from_this<TovraWindow> {
public:
    struct Platform {
        std::function<void()> reloadWebView;              // none when no web view is set
        std::function<void(bool pinned)> setFloating;      // the hosting window's level
        std::function<void(const std::string &appId, const std::string &reply)> refreshFailed;
        std::function<int64_t()> nowMs;
    };
    explicit TovraWindow(Platform p) : p_(std::move(p)) {}

    void reload();
    void togglePin();
    void tearDown();

    bool isWindowOpen = false;
    bool isPinned = false;
    bool isIngesting = false;
    std::shared_ptr<TovraClient> client;
    std::string appId;
    std::shared_ptr<void> sinkBox;
    std::function<void()> changed; // isPinned or isIngesting changed
    Platform &platform() { return p_; }

    static std::string ingestRequest(const std::string &appId, int64_t ms);

private:
    void startIngest();
    Platform p_;
};

} // namespace tovra::host
