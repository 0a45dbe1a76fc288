// What the host view lays over its content: the confirm dialog, drawn while the window state
// at /state/_ui/_confirm says "show", and the toasts of the window's tovra. The dialog fills
// the host view while it shows; the toast banners stand on the host view themselves, so
// clicks beside them reach the content. Both animate their changes unless animations are
// switched off (setOverlayAnimations), when every change shows at once.
#pragma once

#include "TovraNativeRuntime/core/dispatch.h"
#include "TovraNativeRuntime/core/node.h"
#include "TovraNativeRuntime/core/scope.h"
#include "TovraNativeRuntime/core/signal.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QVariantAnimation;

namespace tovra::native {

class StyleEffect;

// Process-wide; on by default. Tests and the harness switch them off to see final states.
void setOverlayAnimations(bool on);
bool overlayAnimations();

class ConfirmOverlay : public QWidget {
    Q_OBJECT
public:
    ConfirmOverlay(std::shared_ptr<ScopeRegistry> scope, ActionDispatcher *dispatcher, QWidget *parent);
    // The template's "__confirm" node of the current tree (null without one), and the state.
    void refresh(const NodePtr &confirmNode);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void send(const char *action);
    void restyle();
    // Fades in, or out and then hides.
    void fade(bool in);

    std::shared_ptr<ScopeRegistry> scope_;
    ActionDispatcher *dispatcher_;
    QWidget *backdrop_, *card_;
    QLabel *title_, *desc_;
    QPushButton *cancel_, *ok_;
    QVariantAnimation *fadeAnim_ = nullptr;
    bool shown_ = false;
};

class ToastBanner;

// The toasts of one tovra on its host view, grouped by position.
class ToastOverlay : public QObject {
    Q_OBJECT
public:
    ToastOverlay(std::string appId, QWidget *host);
    ~ToastOverlay() override;
    // Lays the banners out for the host's size at once (after a resize).
    void place();
    // Puts the banners above the content and the dialog.
    void raise();

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void refresh();
    // Moves every banner to its place; animated: new ones come in from their edge.
    void layout(bool animated);

    std::string appId_;
    QWidget *host_;
    Signal::Subscription sink_;
    std::map<int64_t, QPointer<ToastBanner>> banners_;
};

// Installs the store's removal timer on the GUI event loop (once).
void installToastTimer();

} // namespace tovra::native
