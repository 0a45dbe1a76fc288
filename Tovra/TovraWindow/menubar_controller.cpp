#include "Tovra/TovraWindow/menubar_controller.h"

#include <algorithm>
#include <chrono>

namespace tovra::host {

using native::Value;

namespace {

bool writeSorted(const Value &v, std::string &out, int depth) {
    if (depth > 128)
        return false;
    if (v.isList()) {
        out.push_back('[');
        bool first = true;
        for (const Value &e : v.asList()) {
            if (!first)
                out.push_back(',');
            first = false;
            if (!writeSorted(e, out, depth + 1))
                return false;
        }
        out.push_back(']');
        return true;
    }
    if (v.isObject()) {
        std::vector<const native::Object::Member *> members;
        for (const auto &m : v.asObject())
            members.push_back(&m);
        std::sort(members.begin(), members.end(), [](auto *a, auto *b) { return a->first < b->first; });
        out.push_back('{');
        bool first = true;
        for (const auto *m : members) {
            if (!first)
                out.push_back(',');
            first = false;
            if (!native::writeJSON(Value(m->first), out))
                return false;
            out.push_back(':');
            if (!writeSorted(m->second, out, depth + 1))
                return false;
        }
        out.push_back('}');
        return true;
    }
    return native::writeJSON(v, out);
}

} // namespace

std::optional<std::string> sortedJSON(const Value &v) {
    std::string out;
    if (!writeSorted(v, out, 0))
        return std::nullopt;
    return out;
}

MenubarController::MenubarController(std::string appId, std::string scope, std::unique_ptr<StatusItem> item)
    : appId_(std::move(appId)), scope_(std::move(scope)), item_(std::move(item)) {
    item_->attach(this);
}

void MenubarController::show() {
    if (closed_ || !item_->hasButton())
        return;
    item_->showPopover();
}

void MenubarController::togglePopover() {
    if (closed_)
        return;
    if (item_->popoverShown())
        item_->closePopover();
    else
        show();
}

void MenubarController::popoverVisibilityChanged(bool shown) {
    if (visibilityChanged)
        visibilityChanged(shown);
}

void MenubarController::buttonPressed(bool rightClick) {
    if (rightClick) {
        showContextMenu();
        return;
    }
    if (onClickMode.empty() || onClickMode == "popover") {
        togglePopover();
    } else if (onClickMode == "quit") {
        if (onQuit)
            onQuit();
    } else if (onTrayAction) {
        native::Object o;
        o.append("onSelect", Value(onClickMode));
        onTrayAction(Value(std::move(o)));
    }
}

std::vector<TrayMenuEntry> MenubarController::contextMenuEntries() const {
    std::vector<TrayMenuEntry> out;
    if (hasSettings) {
        out.push_back({TrayMenuEntry::Kind::settings, "Settings…", {}});
        out.push_back({TrayMenuEntry::Kind::separator, "", {}});
    }
    for (const Value &e : trayMenuItems) {
        const Value *label = e.find("label");
        out.push_back({TrayMenuEntry::Kind::entry, label && label->isString() ? label->asString() : "", e});
    }
    if (trayMenuItems.empty())
        out.push_back({TrayMenuEntry::Kind::quit, "Quit", {}});
    return out;
}

void MenubarController::showContextMenu() {
    if (closed_)
        return;
    if (item_->popoverShown())
        item_->closePopover();
    auto entries = contextMenuEntries();
    item_->popupMenu(entries, [this, entries](size_t i) {
        if (i < entries.size())
            menuItemChosen(entries[i]);
    });
}

void MenubarController::menuItemChosen(const TrayMenuEntry &e) {
    switch (e.kind) {
    case TrayMenuEntry::Kind::settings:
        if (onSettings)
            onSettings();
        break;
    case TrayMenuEntry::Kind::quit:
        if (onQuit)
            onQuit();
        break;
    case TrayMenuEntry::Kind::entry:
        if (onTrayAction && e.object.isObject())
            onTrayAction(e.object);
        break;
    case TrayMenuEntry::Kind::separator: break;
    }
}

bool MenubarController::renderLabelIR() {
    if (!labelIR || labelIR->empty()) {
        removeTrayLabelView();
        return false;
    }
    if (closed_ || !item_->hasButton())
        return false;
    int64_t now = clock ? clock()
                        : std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    std::vector<Value> shown = TrayLabel::evaluated(*labelIR, now);
    std::optional<std::string> json = sortedJSON(Value(native::List(shown)));
    if (!labelShown)
        lastRenderJSON.reset();
    if (!json || json != lastRenderJSON) {
        contentSize_ = TrayLabel::contentSize(shown, item_->barHeight(), item_->measurer());
        ++layouts_;
        item_->showLabel(shown, contentSize_);
        lastRenderJSON = json;
        labelShown = true;
    }
    scheduleTick();
    return true;
}

// One tick at a time; a tick finds the label as it is then (changed, removed or closed).
void MenubarController::scheduleTick() {
    if (tickPending_ || !labelIR)
        return;
    std::optional<int> ms = TrayLabel::liveIntervalMs(*labelIR);
    if (!ms)
        return;
    tickPending_ = true;
    item_->after(*ms, [this] {
        tickPending_ = false;
        if (!closed_ && labelShown)
            renderLabelIR();
    });
}

void MenubarController::removeTrayLabelView() {
    if (labelShown)
        item_->hideLabel();
    labelShown = false;
    lastRenderJSON.reset();
}

bool MenubarController::showForCapture() {
    if (item_->popoverShown())
        return false;
    show();
    if (onCaptureShown)
        onCaptureShown(appId_);
    return true;
}

void MenubarController::close() {
    if (closed_)
        return;
    closed_ = true;
    if (item_->popoverShown())
        item_->closePopover();
    item_->remove();
}

} // namespace tovra::host
