// The harness's window around the view and its steps for navigation: a toolbar row above the
// view that takes the views' toolbar item and a window title, as the host's content view
// gives them; going back n levels through a router's back menu; and choosing a menu item from
// its opened menu, as a user does.
#pragma once

#include "TovraNativeRuntime/core/value.h"
#include "TovraNativeRuntime/widgets/component.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace tovra::native::harness {

// The top-level window of a harness run: the toolbar row (hidden while it holds no item) above
// the content. Resizing it resizes the content below the toolbar.
class WindowFrame {
public:
    WindowFrame();
    ~WindowFrame();
    QWidget *window() const { return window_.get(); }
    // Lays the content (the host view, made with window() as its parent) below the toolbar.
    void setContent(QWidget *content);
    std::shared_ptr<WindowChrome> chrome() const { return chrome_; }
    // The census's "title" (the window title, "" while none was set) and "toolbar" (the key of
    // the item in the toolbar, through keyOf for a view and "<owner>:<part>" for a part).
    void census(const std::function<std::string(const QWidget *)> &keyOf, Object &out) const;

private:
    std::unique_ptr<QWidget> window_;
    QWidget *toolbar_;
    QPointer<QWidget> item_;
    std::shared_ptr<WindowChrome> chrome_;
};

// Steps "back" ([key, n]: the router's back menu's nth entry, n levels up). False for another
// name; throws std::runtime_error for a malformed argument or a level the menu lacks.
bool runNavigationStep(const std::function<QWidget *(const std::string &)> &find, const std::string &name,
                       const Value &arg);

// Opens the menu of a MenuItem's view as its trigger would (a context menu by the trigger's
// context request, else a click on the trigger or the menu's own button) and clicks the item
// in it. Throws std::runtime_error when the menu does not open.
void chooseMenuItem(QWidget *item);

} // namespace tovra::native::harness
