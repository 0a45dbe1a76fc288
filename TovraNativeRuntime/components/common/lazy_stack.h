// A column of rows, or a grid of cells `columns` to a row, of which only those near the
// viewport of the scroll area around it are built: the rows within one viewport height above
// and below what is seen. The rest count by their measured height, or by the mean of the
// measured ones. Rows more than two viewports out of sight are released unless the source
// keeps them (a row that holds the focus).
//
// The owner gives the cells through a Source and calls setCells/refresh after each pass;
// scrolling and resizing build and release by themselves. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <set>
#include <vector>

class QAbstractScrollArea;

namespace tovra::native {

class LazyStack final : public QWidget {
    Q_OBJECT
public:
    struct Source {
        // Builds cell i (or returns it when built), made under this widget.
        std::function<QWidget *(size_t)> build;
        // Releases cell i; false keeps it.
        std::function<bool(size_t)> release;
        // Cell i came into the viewport (once per coming).
        std::function<void(size_t)> shown;
    };

    explicit LazyStack(QWidget *parent);

    void setSource(Source s) { source_ = std::move(s); }
    // Cells keep their built widgets by index; heights of rows past the new end are forgotten.
    void setCells(size_t count, int columns);
    void setSpacing(int rowSpacing, int columnSpacing);
    void setTopPadding(int px);
    // Forgets a built cell (the owner destroyed its widget or moved it to another index).
    void forget(size_t cell);
    void moveBuilt(std::map<size_t, QWidget *> built);
    // Builds, releases and places the cells for the viewport as it is now.
    void refresh();

    size_t count() const { return count_; }
    const std::map<size_t, QWidget *> &built() const { return built_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void attachScrollArea();
    // The span [top, bottom) of this widget that the viewport shows.
    std::pair<int, int> visibleSpan() const;
    int rowCount() const;
    int rowHeight(int row) const;
    int cellWidth() const;
    int measure(QWidget *w) const;
    void place();
    void keepChildOrder();

    Source source_;
    size_t count_ = 0;
    int columns_ = 1;
    int rowSpacing_ = 0, columnSpacing_ = 0, top_ = 0;
    void setHeight(int row, int h);
    std::vector<int> heights_; // per row; -1 not measured
    long long measuredSum_ = 0, measuredRows_ = 0;
    std::map<size_t, QWidget *> built_;
    std::set<size_t> seen_;
    QPointer<QAbstractScrollArea> area_;
    bool refreshing_ = false, pending_ = false;
    int lastHeight_ = 0;
};

} // namespace tovra::native
