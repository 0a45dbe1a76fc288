// The host's top-level windows on Qt: a tovra window (TovraMainWindow, seen by the registry
// through QtHostWindow) and the scene that opens windows by key or by name, as the openers'
// notices ask. Main thread.
#pragma once

#include "Tovra/TovraWindow/content_view_qt.h"
#include "Tovra/TovraWindow/window_registry.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tovra::host {

class TovraMainWindow;

class QtHostWindow final : public HostWindow {
public:
    explicit QtHostWindow(TovraMainWindow *w) : w_(w) {}
    void setObserver(std::optional<Observer> o) override { observer = std::move(o); }
    void setTitle(const std::string &title) override;
    void setMinimumSize(Size s) override;
    void setFrameless() override;
    void setDark(bool dark) override;
    void setFrame(Frame f) override;
    Frame frame() const override;
    void setContentSize(Size s) override;
    void center() override;
    void bringToFront() override;
    bool closable() const override;
    void performClose() override;
    void close() override;

    std::optional<Observer> observer;
    TovraMainWindow *widget() const { return w_.data(); }

private:
    QPointer<TovraMainWindow> w_;
};

class TovraMainWindow : public QWidget {
    Q_OBJECT
public:
    explicit TovraMainWindow(QWidget *content = nullptr);
    const std::shared_ptr<QtHostWindow> &host() const { return host_; }
    TovraContentView *content() const { return content_; }
    void setContent(TovraContentView *c);

protected:
    void moveEvent(QMoveEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void changeEvent(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    void reportVisibility();
    std::shared_ptr<QtHostWindow> host_;
    TovraContentView *content_ = nullptr;
    std::optional<bool> lastVisible_;
};

class TovraWindowScene : public QObject {
    Q_OBJECT
public:
    explicit TovraWindowScene(TovraWindowRegistry &registry);
    ~TovraWindowScene() override;
    // What a named window shows: the views of the settings, store, onboarding and per-tovra
    // settings windows install a maker that builds the whole top-level widget for a value
    // (nullptr opens nothing). Without one the window shows its title only. Main thread.
    using NamedContent = std::function<QWidget *(const std::string &value)>;
    static void setNamedContent(const std::string &id, NamedContent make);
    // The scene of the program (the last one made), or nullptr.
    static TovraWindowScene *current();
    // The "tovra" window group: one window per key; an open key's window comes forward.
    void openWindow(const TovraWindowKey &key);
    // "settings", "store", "onboarding", and "tovra-settings" with its value.
    void openNamed(const std::string &id, const std::string &value = "");
    TovraMainWindow *window(const TovraWindowKey &key) const;
    QWidget *named(const std::string &id, const std::string &value = "") const;
    // The open "tovra-settings" windows of a tovra, any scope.
    std::vector<QWidget *> tovraSettingsWindows(const std::string &appId) const;
    // The application's "Settings…" command (Ctrl+, in a tovra window), given the window.
    std::function<void(QWidget *)> onSettingsCommand;

    const std::map<TovraWindowKey, QPointer<TovraMainWindow>> &windows() const { return windows_; }

private:
    TovraWindowRegistry &registry_;
    std::map<TovraWindowKey, QPointer<TovraMainWindow>> windows_;
    std::map<std::string, QPointer<QWidget>> named_;
};

// The host window that a test-reach target names, when it is open: "__settings__" the
// "settings" window, "__store__" the "store" one, "__onboarding__" the "onboarding" one,
// "__launcher__" the search panel while it shows, "__sheet__:<app id>" the settings sheet over that
// tovra's window.
QWidget *hostWindowForTarget(const std::string &target);

} // namespace tovra::host
