// The sheet over a host view's content, below the confirm card: a card over a dimmed backdrop,
// about half the view's height at the medium detent and nearly all of it at the large one.
// Escape and a click on the backdrop are the user's dismissal, reported through
// onUserDismiss and ignored while the sheet is not dismissable; a close the program makes
// (close()) reports nothing, so a sheet that the state already closed sends no second pop.
#pragma once

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace tovra::native {

class SheetOverlay : public QWidget {
    Q_OBJECT
public:
    enum Detent : unsigned { medium = 1, large = 2 };

    // Lays itself over the whole of host and follows its size.
    explicit SheetOverlay(QWidget *host);
    // Where the sheet's content goes.
    QWidget *content() const { return content_; }
    QWidget *card() const { return card_; }

    // Shows the sheet at the smallest of the detents (both when none is given).
    void present(unsigned detents, bool dismissable);
    // Hides the sheet without reporting a dismissal.
    void close();
    bool presented() const { return presented_; }
    bool dismissable() const { return dismissable_; }
    unsigned detents() const { return detents_; }

    // Runs after the user dismissed the sheet.
    std::function<void()> onUserDismiss;
    // The user's dismissal (Escape, the backdrop); nothing while not dismissable.
    void userDismiss();

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    void place();

    QWidget *host_, *card_, *content_;
    unsigned detents_ = medium | large;
    bool dismissable_ = true, presented_ = false;
};

// A popover: a card anchored to a widget with an arrow on one of its edges, over a clear layer
// across the window; a click outside the card or Escape closes it.
class PopoverOverlay : public QWidget {
    Q_OBJECT
public:
    enum class Arrow { top, bottom, leading, trailing };
    explicit PopoverOverlay(QWidget *host);
    QWidget *content() const { return content_; }
    QWidget *card() const { return card_; }
    void present(QWidget *anchor, Arrow arrow);
    void close();
    bool presented() const { return presented_; }
    Arrow arrow() const { return arrow_; }

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    void place();

    QWidget *host_, *card_, *content_;
    QWidget *anchor_ = nullptr;
    Arrow arrow_ = Arrow::bottom;
    bool presented_ = false;
};

} // namespace tovra::native
