#include "TovraNativeRuntime/widgets_harness/navigation_steps.h"

#include "TovraNativeRuntime/widgets_harness/component_steps.h"

#include <QAction>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <stdexcept>

namespace tovra::native::harness {

WindowFrame::WindowFrame() : window_(std::make_unique<QWidget>()) {
    auto *col = new QVBoxLayout(window_.get());
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    toolbar_ = new QWidget(window_.get());
    toolbar_->setObjectName("harness-toolbar");
    auto *row = new QHBoxLayout(toolbar_);
    row->setContentsMargins(8, 4, 8, 4);
    row->addStretch(1);
    col->addWidget(toolbar_);
    toolbar_->hide();
    chrome_ = std::make_shared<WindowChrome>();
    QWidget *w = window_.get();
    // As the host's content view: an empty title leaves the window's as it is; one item at a
    // time, which the view takes back by reparenting it.
    chrome_->setTitle = [w](const std::string &title) {
        if (!title.empty())
            w->setWindowTitle(QString::fromStdString(title));
    };
    chrome_->setToolbarItem = [this](QWidget *item) {
        item_ = item;
        if (item) {
            static_cast<QHBoxLayout *>(toolbar_->layout())->insertWidget(0, item);
            item->show();
        }
        toolbar_->setVisible(item != nullptr);
    };
}

WindowFrame::~WindowFrame() = default;

void WindowFrame::setContent(QWidget *content) { window_->layout()->addWidget(content); }

void WindowFrame::census(const std::function<std::string(const QWidget *)> &keyOf, Object &out) const {
    out.append("title", Value(window_->windowTitle().toStdString()));
    List items;
    if (QWidget *item = item_.data(); item && toolbar_->isAncestorOf(item)) {
        if (item->property("tovraType").isValid())
            items.push_back(Value(keyOf(item)));
        else if (QWidget *owner = partOwner(item))
            items.push_back(Value(keyOf(owner) + ":" + item->property("tovraPart").toString().toStdString()));
    }
    out.append("toolbar", Value(std::move(items)));
}

namespace {

void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

bool runNavigationStep(const std::function<QWidget *(const std::string &)> &find, const std::string &name,
                       const Value &arg) {
    if (name != "back")
        return false;
    if (!arg.isList() || arg.asList().size() != 2 || !arg.asList()[0].isString() || !arg.asList()[1].isNumber())
        throw std::runtime_error("back must be [key, n]");
    auto *button = qobject_cast<QToolButton *>(find(arg.asList()[0].asString() + ":back"));
    QMenu *menu = button ? button->menu() : nullptr;
    // The view fills the menu as it opens.
    if (menu)
        emit menu->aboutToShow();
    const double n = arg.asList()[1].asDouble();
    if (!menu || n < 1 || n > double(menu->actions().size()))
        throw std::runtime_error("the back menu has no entry " + toJSON(arg.asList()[1]) + " levels up");
    menu->actions().at(qsizetype(n) - 1)->trigger();
    return true;
}

void chooseMenuItem(QWidget *item) {
    QWidget *menuView = item->parentWidget();
    while (menuView && menuView->property("tovraType").toString() != "Menu")
        menuView = menuView->parentWidget();
    // The item's action answers to the item's name; the view marks it as the menu's action.
    QAction *action = nullptr;
    for (QAction *a : item->findChildren<QAction *>(Qt::FindDirectChildrenOnly))
        if (a->property("tovraMenuAction").toBool())
            action = a;
    QMenu *menu = menuView ? menuView->findChild<QMenu *>("tovraMenu", Qt::FindDirectChildrenOnly) : nullptr;
    if (!action || !menu)
        throw std::runtime_error("the menu item is in no menu");
    // The opener: the trigger's view, else the menu's own button.
    QWidget *opener = nullptr;
    for (QWidget *w : menuView->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (w->property("tovraType").isValid() && w->property("tovraType").toString() != "MenuItem") {
            opener = w;
            break;
        }
    if (!opener)
        for (QToolButton *b : menuView->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
            if (b->isVisibleTo(menuView))
                opener = b;
    if (!opener)
        throw std::runtime_error("the menu has nothing to open it from");
    const QPoint at = opener->rect().center();
    if (menuView->property("tovraContextMenu").toBool()) {
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, opener->mapToGlobal(at));
        QCoreApplication::sendEvent(opener, &e);
    } else {
        QTest::mouseClick(opener, Qt::LeftButton, {}, at);
    }
    if (!waitFor([menu] { return menu->isVisible(); }, 5000))
        throw std::runtime_error("the menu did not open");
    settle();
    const QRect g = menu->actionGeometry(action);
    if (g.isEmpty())
        throw std::runtime_error("the item is not in its menu");
    QTest::mouseClick(menu, Qt::LeftButton, {}, g.center());
    settle();
    // A disabled item leaves the menu open; the user closes it.
    if (menu->isVisible())
        menu->close();
}

} // namespace tovra::native::harness
