// What every tovra window and tray popover shows: the tovra drawn by its renderer (natively,
// or by the web renderer once one is installed), the window toolbar (Reload Ctrl+R, Renderer,
// Pin, Settings) and the frame rules; it reports its window to the registry.
#pragma once

#include "Tovra/TovraWindow/native_apple_host.h"
#include "Tovra/TovraWindow/window_content.h"
#include "Tovra/TovraWindow/window_registry.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QToolBar;
class QVBoxLayout;

namespace tovra::native {
class DataController;
class NativeHostView;
} // namespace tovra::native

namespace tovra::host {

struct ContentContext {
    TovraEntry app;
    std::shared_ptr<TovraClient> client;
    std::string scope;
    bool compact = false;
    std::optional<std::string> locale;
    std::shared_ptr<TovraWindow> model;
    TovraWindowRegistry *registry = nullptr;
};

// The web renderer's seam: it builds the widget that draws a tovra with web technology for
// one content view. Without one, a web choice shows a notice that no web renderer exists.
using WebRendererFactory = std::function<QWidget *(const ContentContext &, QWidget *parent)>;
void setWebRendererFactory(WebRendererFactory factory);

// The native host and its data controller, kept while the content view lives.
struct AppleHostBox {
    std::shared_ptr<NativeAppleHost> host;
    std::shared_ptr<native::DataController> data;
    std::shared_ptr<native::DataController> dataController(const std::shared_ptr<NativeAppleHost> &h);
};

class TovraContentView : public QWidget {
    Q_OBJECT
public:
    TovraContentView(TovraEntry app, std::shared_ptr<TovraClient> client, std::string scope, bool compact,
                     std::optional<std::string> initialRenderer, std::optional<std::string> locale,
                     TovraWindowRegistry *registry, QWidget *parent = nullptr);
    ~TovraContentView() override;

    // The toolbar's renderer choice: nullopt is Auto.
    void setRendererOverride(std::optional<std::string> r);
    const std::string &currentRenderer() const { return built_; }
    TovraWindow &model() { return *model_; }
    const AppleHostBox &box() const { return box_; }
    QWidget *rendererWidget() const { return renderer_; }
    QToolBar *toolbar() const { return toolbar_; }
    TovraWindowKey key() const { return {app_.id, scope_, initialRenderer_}; }
    // Set by the window that hosts the content; called when it is first shown.
    std::function<void()> onWindowFound;
    // Runs when the tovra's settings sheet over this window has closed (the setup re-check).
    std::function<void()> onSettingsSheetClosed;
    // The open settings sheet, or nullptr.
    QWidget *settingsSheet() const { return sheet_; }

    // Whether the tovra needs setting up: a required auth field without a value, or its own
    // `needs_auth`. A window then shows the login gate in place of the content (which is then
    // no target of taps), a popover a banner above it. Checked on a worker when the content is
    // first shown, when the tovra's state changes at a path holding "needs_auth", when the
    // settings sheet closes and when the gate finds the tovra configured.
    bool needsSetup() const { return needsSetup_; }
    void recheckSetup();
    QWidget *loginGate() const { return gate_; }

protected:
    void showEvent(QShowEvent *e) override;

private:
    void rebuild();
    QWidget *buildNative();
    void buildToolbar();
    void refreshToolbar();
    void applyFrameRule();
    void applySetup();

    TovraEntry app_;
    std::shared_ptr<TovraClient> client_;
    std::string scope_;
    bool compact_;
    std::optional<std::string> initialRenderer_, locale_, override_;
    TovraWindowRegistry *registry_;
    std::shared_ptr<TovraWindow> model_;
    AppleHostBox box_;
    std::string built_;
    QVBoxLayout *layout_ = nullptr;
    QToolBar *toolbar_ = nullptr;
    QAction *reload_ = nullptr, *pin_ = nullptr, *auto_ = nullptr, *web_ = nullptr, *native_ = nullptr;
    QAction *rendererMenu_ = nullptr;
    QWidget *renderer_ = nullptr;
    bool needsSetup_ = false;
    bool setupChecked_ = false;
    QWidget *gate_ = nullptr;   // the login gate, in a window
    QWidget *banner_ = nullptr; // the setup banner, in a popover
    class AccountToolbarMenu *account_ = nullptr;
    void presentSettingsSheet();
    uint64_t openSettingsToken_ = 0;
    QPointer<QWidget> sheet_;
};

} // namespace tovra::host
