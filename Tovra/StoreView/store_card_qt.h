// One row of the store's list: icon, name, category chip, version, description, author and
// keywords, and the control that fits the entry's flags (install, progress, update and open, and
// a menu with uninstall). It decides nothing: it shows what it is given and calls the action of
// the control pressed; a click elsewhere on it opens the entry's detail. Object names:
// "store.card.<id>" and ".install", ".update", ".open", ".uninstall" (the menu's action). Main thread.
#pragma once

#include "Tovra/StoreView/store_presentation.h"

#include <QWidget>

#include <functional>

class QHBoxLayout;

namespace tovra::store {

struct EntryActions {
    std::function<void()> install, update, open, uninstall;
};

class StoreCard : public QWidget {
    Q_OBJECT
public:
    StoreCard(const StoreApp &app, EntryFlags flags, EntryActions actions, std::function<void()> onDetail,
              QWidget *parent = nullptr);
    // The flags of a later pass; the action control is rebuilt only when they changed.
    void setFlags(EntryFlags flags);
    const std::string &appId() const { return id_; }

    static constexpr int kHeight = 104;

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void buildAction();

    std::string id_;
    std::string latest_;
    EntryFlags flags_;
    EntryActions actions_;
    std::function<void()> onDetail_;
    QWidget *action_ = nullptr;
    QHBoxLayout *row_ = nullptr;
};

// The action control shared by the card, the detail page and the viewer, named
// "<prefix>.install" and so on.
enum class ActionStyle { card, detail, viewer };
QWidget *actionControlWidget(ActionStyle style, EntryFlags flags, const std::string &latest,
                             const EntryActions &actions, const QString &prefix, QWidget *parent);

} // namespace tovra::store
