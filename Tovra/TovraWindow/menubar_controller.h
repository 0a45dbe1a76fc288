// One tovra in the tray: its status item, the popover with the tovra's content, the click
// mode, the right-click menu and the label drawn into the icon. The item itself is the
// platform's (StatusItem); what to do on clicks and labels is decided here. Main thread.
#pragma once

#include "Tovra/Runtime/tovra_client.h"
#include "Tovra/TovraWindow/tray_label.h"
#include "TovraNativeRuntime/core/value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovra::host {

class NativeAppleHost;
class MenubarController;

struct TrayMenuEntry {
    enum class Kind { settings, separator, entry, quit };
    Kind kind;
    std::string title;
    native::Value object; // the tovra's entry, for Kind::entry
};

// The platform's status item. Tray icons have no text: titles and labels are drawn into the
// icon's image.
class StatusItem {
public:
    virtual ~StatusItem() = default;
    // The controller that owns the item, for the platform's clicks and popover notices.
    virtual void attach(MenubarController *) {}
    virtual bool hasButton() const = 0;
    virtual double barHeight() const = 0;
    // A title; one with a line feed is drawn as a two-line image.
    virtual void applyTitle(const std::string &title) = 0;
    virtual bool setSparkline(const std::string &json) = 0; // false: no image made
    virtual bool setSymbol(const std::string &name, const std::string &colorToken, const std::string &tooltip) = 0;
    virtual void clearImage() = 0;
    virtual void showLabel(const std::vector<native::Value> &nodes, Size contentSize) = 0;
    virtual void hideLabel() = 0;
    virtual void showPopover() = 0;
    virtual void closePopover() = 0;
    virtual bool popoverShown() const = 0;
    // Pops the menu up; chosen(i) when entry i is picked.
    virtual void popupMenu(const std::vector<TrayMenuEntry> &entries, std::function<void(size_t)> chosen) = 0;
    virtual void remove() = 0;
    // The label and text measuring of this platform.
    virtual TrayLabelMeasurer &measurer() = 0;
    // Calls fn once, ms later on this thread, unless the item is gone by then; without a
    // timer (the default) a live label shows the text of its last drawing.
    virtual void after(int ms, std::function<void()> fn) {
        (void)ms;
        (void)fn;
    }
};

class MenubarController {
public:
    MenubarController(std::string appId, std::string scope, std::unique_ptr<StatusItem> item);

    void show();
    void togglePopover();
    // Left clicks go by the click mode; right clicks open the context menu.
    void buttonPressed(bool rightClick);
    void showContextMenu();
    std::vector<TrayMenuEntry> contextMenuEntries() const;
    void menuItemChosen(const TrayMenuEntry &e);
    // Shows labelIR in the icon, its live texts evaluated now, and keeps them ticking at their
    // interval; false when nothing was shown. A label whose drawing would not change (same
    // JSON with sorted members) is not measured again.
    bool renderLabelIR();
    void removeTrayLabelView();
    bool showForCapture();
    void close();
    void popoverVisibilityChanged(bool shown);

    const std::string &appId() const { return appId_; }
    const std::string &scope() const { return scope_; }
    StatusItem *item() { return item_.get(); }
    int layouts() const { return layouts_; }

    std::vector<native::Value> trayMenuItems;
    std::string onClickMode;
    std::optional<std::vector<native::Value>> labelIR;
    std::optional<std::string> lastRenderJSON;
    bool labelShown = false;
    bool hasSettings = false;
    std::shared_ptr<TovraClient> client;
    std::weak_ptr<NativeAppleHost> appleHost;
    std::weak_ptr<void> webView;
    std::function<void(bool)> visibilityChanged;
    std::function<void(const native::Value &)> onTrayAction;
    std::function<void()> onQuit, onSettings;
    // Posts the renderer's reload and state notices for a capture.
    std::function<void(const std::string &appId)> onCaptureShown;
    // Unix milliseconds for live label texts; the system clock when empty.
    std::function<int64_t()> clock;

private:
    void scheduleTick();

    std::string appId_, scope_;
    std::unique_ptr<StatusItem> item_;
    Size contentSize_;
    int layouts_ = 0;
    bool closed_ = false;
    bool tickPending_ = false;
};

// JSON with members sorted at every level (nullopt when it cannot be written).
std::optional<std::string> sortedJSON(const native::Value &v);

} // namespace tovra::host
