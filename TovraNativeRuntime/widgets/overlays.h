// What the host view lays over its content: the confirm dialog, drawn while the window state
// at /state/_ui/_confirm says "show", and the toasts of the window's tovra. Both fill the host
// view and let clicks through while they show nothing.
#pragma once

#include "TovraNativeRuntime/core/dispatch.h"
#include "TovraNativeRuntime/core/node.h"
#include "TovraNativeRuntime/core/scope.h"
#include "TovraNativeRuntime/core/signal.h"

#include <QWidget>

#include <map>
#include <memory>
#include <string>

class QLabel;
class QPushButton;

namespace tovra::native {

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

    std::shared_ptr<ScopeRegistry> scope_;
    ActionDispatcher *dispatcher_;
    QWidget *backdrop_, *card_;
    QLabel *title_, *desc_;
    QPushButton *cancel_, *ok_;
};

class ToastOverlay : public QWidget {
    Q_OBJECT
public:
    ToastOverlay(std::string appId, QWidget *parent);

protected:
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void refresh();
    void place();

    std::string appId_;
    Signal::Subscription sink_;
    std::map<int64_t, QWidget *> banners_;
};

// Installs the store's removal timer on the GUI event loop (once).
void installToastTimer();

} // namespace tovra::native
