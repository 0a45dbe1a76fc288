// A tovra's settings form on Qt: AppSettingsView (a spinner while loading, then one section per
// group with a row per field, and in a sheet a "Done" row), shown as AppSettingsSheet, a
// window-modal sheet of the tovra's window, or as the content of the per-tovra settings
// window (TovraSettingsWindowContent). Closing either writes the fields changed since their
// last write, once. Main thread.
#pragma once

#include "Tovra/AppSettingsSheet/settings_form.h"
#include "Tovra/Shell/tovra_entry.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QVBoxLayout;

namespace tovra::host {

class SettingsRow;

class AppSettingsView : public QWidget {
    Q_OBJECT
public:
    AppSettingsView(std::string appId, std::string displayName, std::shared_ptr<TovraClient> client, bool asSheet,
                    QWidget *parent = nullptr);
    AppSettingsView(std::shared_ptr<SettingsForm> form, std::string displayName, bool asSheet,
                    QWidget *parent = nullptr);
    ~AppSettingsView() override;
    const std::shared_ptr<SettingsForm> &form() const { return form_; }
    // The manifest's name once loaded, else the display name.
    QString title() const;
    const std::vector<SettingsRow *> &rows() const { return rows_; }

signals:
    void titleChanged(const QString &title);
    void doneClicked();

private:
    void changed();
    void build();
    std::shared_ptr<SettingsForm> form_;
    std::string displayName_;
    bool asSheet_;
    bool built_ = false;
    QVBoxLayout *body_ = nullptr;
    QWidget *spinner_ = nullptr;
    QWidget *groups_ = nullptr;
    std::vector<SettingsRow *> rows_;
};

// The sheet over a tovra's window, opened with open(); "Done", Escape and every other way it
// closes flush the form; onClosed runs once it has closed (the window's setup re-check).
class AppSettingsSheet final : public QDialog {
    Q_OBJECT
public:
    AppSettingsSheet(std::string appId, std::string displayName, std::shared_ptr<TovraClient> client,
                     QWidget *window);
    AppSettingsView *view() const { return view_; }
    std::function<void()> onClosed;

    void reject() override; // Escape

protected:
    void hideEvent(QHideEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    AppSettingsView *view_;
};

// The per-tovra settings window for its value (scope, U+0001, app id): the form without
// "Done"; Escape does nothing; closing flushes. Without an app id or a client, a clear 1 by 1
// window.
struct TovraSettingsWindowSources {
    // The client of the menubar item of (app id, scope), else the user runtime's; may be none.
    std::function<std::shared_ptr<TovraClient>(const std::string &appId, const std::string &scope)> client;
    std::function<std::vector<TovraEntry>()> tovras; // the installed list
};
QWidget *makeTovraSettingsWindow(const std::string &scopedKey, const TovraSettingsWindowSources &sources);
// The window's title: the entry's localised name, its name, or the app id when not installed.
std::string tovraSettingsDisplayName(const std::string &appId, const std::vector<TovraEntry> &tovras);

class TovraSettingsWindowContent final : public QWidget {
    Q_OBJECT
public:
    TovraSettingsWindowContent(std::string appId, std::string displayName, std::shared_ptr<TovraClient> client);
    AppSettingsView *view() const { return view_; }

protected:
    void closeEvent(QCloseEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    AppSettingsView *view_;
};

} // namespace tovra::host
