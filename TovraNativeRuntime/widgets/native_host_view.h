// The root widget of one natively drawn tovra window. It owns the window's root scope, reads
// the UI description into a node tree, draws it through the keyed reconciler and redraws
// once per event-loop turn after the scope announces changes. The host's callbacks run on
// the global thread pool; their results come back by queued invocation.
#pragma once

#include "TovraNativeRuntime/widgets/reconciler.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;

namespace tovra::native {

class ConfirmOverlay;
class ToastOverlay;

class NativeHostView : public QWidget {
    Q_OBJECT
public:
    using UiSource = std::function<std::optional<std::string>()>;
    using ScopeBootstrap = std::function<void(std::shared_ptr<ScopeRegistry>)>;
    using StateSnapshot = std::function<std::optional<std::string>()>;

    NativeHostView(std::string appId, std::string displayName, std::optional<std::string> uiJSON, UiSource uiSource,
                   std::shared_ptr<ActionDispatcher> dispatcher, std::shared_ptr<DataController> dataController,
                   ScopeBootstrap scopeBootstrap, StateSnapshot stateSnapshot, QWidget *parent = nullptr);
    ~NativeHostView() override;

    const std::string &appId() const { return appId_; }
    const std::shared_ptr<ScopeRegistry> &scope() const { return scope_; }
    DataController &dataController() const { return *data_; }
    const Reconciler &reconciler() const { return reconciler_; }
    const std::optional<std::string> &loadError() const { return loadError_; }
    // The tree of the last pass, with paths; null while there is none.
    const NodePtr &root() const { return root_; }

    // Replaces the UI text (as a fetch does) and schedules a pass.
    void setUiText(std::string text);
    // Draws now instead of at the next turn.
    void passNow();
    // Where links go (the desktop's handler when unset).
    void setURLOpener(std::function<void(const std::string &url)> opener) { urlOpener_ = std::move(opener); }
    // The window's chrome handed to the views (a navigation title, a toolbar item).
    void setChrome(std::shared_ptr<WindowChrome> chrome) { chrome_ = std::move(chrome); }

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void schedulePass();
    void pass();
    void fetchUi();

    std::string appId_, displayName_;
    std::optional<std::string> uiJSON_, loadedJSON_, loadError_;
    UiSource uiSource_;
    std::shared_ptr<ActionDispatcher> dispatcher_;
    std::shared_ptr<DataController> data_;
    ScopeBootstrap scopeBootstrap_;
    StateSnapshot stateSnapshot_;
    std::function<void(const std::string &url)> urlOpener_;
    std::shared_ptr<WindowChrome> chrome_;
    std::shared_ptr<ScopeRegistry> scope_;
    Signal::Subscription scopeSink_, dataSink_;
    bool storingRendered_ = false;
    bool bootstrapped_ = false, passPending_ = false, textChanged_ = true;

    Reconciler reconciler_;
    std::unique_ptr<NodeSlot> rootSlot_;
    NodePtr root_;
    QWidget *content_ = nullptr;
    QLabel *placeholder_ = nullptr;
    NodePtr confirmNode_;
    ConfirmOverlay *confirm_ = nullptr;
    ToastOverlay *toasts_ = nullptr;
};

} // namespace tovra::native
