#include "TovraNativeRuntime/components/common/lazy_stack.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace tovra::native {

namespace {
constexpr int kDefaultHeight = 40;
} // namespace

LazyStack::LazyStack(QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LazyStack::setCells(size_t count, int columns) {
    columns = std::max(1, columns);
    if (columns != columns_)
        for (int r = 0; r < int(heights_.size()); ++r)
            setHeight(r, -1);
    columns_ = columns;
    count_ = count;
    for (int r = rowCount(); r < int(heights_.size()); ++r)
        setHeight(r, -1);
    heights_.resize(size_t(rowCount()), -1);
    for (auto it = seen_.begin(); it != seen_.end();)
        it = *it >= count ? seen_.erase(it) : std::next(it);
}

void LazyStack::setSpacing(int rowSpacing, int columnSpacing) {
    rowSpacing_ = std::max(0, rowSpacing);
    columnSpacing_ = std::max(0, columnSpacing);
}

void LazyStack::setTopPadding(int px) { top_ = std::max(0, px); }

void LazyStack::forget(size_t cell) {
    built_.erase(cell);
    seen_.erase(cell);
}

void LazyStack::moveBuilt(std::map<size_t, QWidget *> built) { built_ = std::move(built); }

int LazyStack::rowCount() const { return int((count_ + size_t(columns_) - 1) / size_t(columns_)); }

void LazyStack::setHeight(int row, int h) {
    int &cur = heights_[size_t(row)];
    if (cur >= 0) {
        measuredSum_ -= cur;
        --measuredRows_;
    }
    cur = h;
    if (h >= 0) {
        measuredSum_ += h;
        ++measuredRows_;
    }
}

int LazyStack::rowHeight(int row) const {
    int h = heights_[size_t(row)];
    if (h >= 0)
        return h;
    // The mean of the measured rows stands in for the others.
    return measuredRows_ ? int(measuredSum_ / measuredRows_) : kDefaultHeight;
}

int LazyStack::cellWidth() const {
    int w = width() - columnSpacing_ * (columns_ - 1);
    return std::max(1, w / columns_);
}

int LazyStack::measure(QWidget *w) const {
    int cw = cellWidth();
    if (w->hasHeightForWidth())
        return std::max(w->heightForWidth(cw), w->minimumSizeHint().height());
    return std::max(w->sizeHint().height(), w->minimumHeight());
}

void LazyStack::attachScrollArea() {
    QAbstractScrollArea *area = nullptr;
    for (QWidget *p = parentWidget(); p; p = p->parentWidget())
        if ((area = qobject_cast<QAbstractScrollArea *>(p)))
            break;
    if (area == area_)
        return;
    if (area_) {
        area_->viewport()->removeEventFilter(this);
        disconnect(area_->verticalScrollBar(), nullptr, this, nullptr);
    }
    area_ = area;
    if (!area)
        return;
    area->viewport()->installEventFilter(this);
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { refresh(); });
}

std::pair<int, int> LazyStack::visibleSpan() const {
    QWidget *view = area_ ? area_->viewport() : window();
    int top = -mapTo(view, QPoint(0, 0)).y();
    return {top, top + view->height()};
}

void LazyStack::refresh() {
    if (refreshing_) {
        pending_ = true;
        return;
    }
    refreshing_ = true;
    attachScrollArea();
    int rows = rowCount();
    // Built rows can change the offsets of the rows below them; a few rounds settle it.
    for (int round = 0; round < 3; ++round) {
        pending_ = false;
        auto [top, bottom] = visibleSpan();
        int margin = std::max(bottom - top, 1);
        int buildTop = top - margin, buildBottom = bottom + margin;
        int keepTop = top - 2 * margin, keepBottom = bottom + 2 * margin;
        bool remeasured = false;
        long long y = top_;
        std::vector<size_t> visible;
        for (int r = 0; r < rows; ++r) {
            int h = rowHeight(r);
            long long y1 = y + h;
            size_t first = size_t(r) * size_t(columns_);
            size_t last = std::min(count_, first + size_t(columns_));
            if (y1 >= buildTop && y <= buildBottom) {
                int measured = 0;
                for (size_t c = first; c < last; ++c) {
                    QWidget *w = nullptr;
                    if (auto it = built_.find(c); it != built_.end())
                        w = it->second;
                    else if (source_.build && (w = source_.build(c)))
                        built_[c] = w;
                    if (w)
                        measured = std::max(measured, measure(w));
                }
                if (heights_[size_t(r)] != measured) {
                    setHeight(r, measured);
                    remeasured = true;
                    h = measured;
                    y1 = y + h;
                }
                if (y1 > top && y < bottom)
                    for (size_t c = first; c < last; ++c)
                        visible.push_back(c);
            } else if (y1 < keepTop || y > keepBottom) {
                for (size_t c = first; c < last; ++c) {
                    auto it = built_.find(c);
                    if (it != built_.end() && (!source_.release || source_.release(c)))
                        built_.erase(it);
                }
            }
            y = y1 + rowSpacing_;
            // Past the end of what is built and kept there is nothing more to do but add up.
            if (y > keepBottom && built_.lower_bound(last) == built_.end()) {
                for (int rest = r + 1; rest < rows; ++rest)
                    y += rowHeight(rest) + rowSpacing_;
                break;
            }
        }
        place();
        std::set<size_t> now(visible.begin(), visible.end());
        for (size_t c : visible)
            if (!seen_.contains(c) && source_.shown)
                source_.shown(c);
        seen_ = std::move(now);
        if (!remeasured && !pending_)
            break;
    }
    refreshing_ = false;
}

void LazyStack::place() {
    int rows = rowCount();
    int cw = cellWidth();
    long long y = top_;
    auto next = built_.begin();
    for (int r = 0; r < rows && next != built_.end(); ++r) {
        size_t first = size_t(r) * size_t(columns_);
        int h = rowHeight(r);
        while (next != built_.end() && next->first < first + size_t(columns_)) {
            int col = int(next->first - first);
            QWidget *w = next->second;
            QRect g(col * (cw + columnSpacing_), int(std::min<long long>(y, QWIDGETSIZE_MAX)), cw, h);
            if (w->geometry() != g)
                w->setGeometry(g);
            if (w->isHidden())
                w->show();
            ++next;
        }
        y += h + rowSpacing_;
    }
    long long sum = top_;
    for (int r = 0; r < rows; ++r)
        sum += rowHeight(r) + (r + 1 < rows ? rowSpacing_ : 0);
    keepChildOrder();
    // A widget is at most QWIDGETSIZE_MAX tall; rows past that are out of reach, not wrapped.
    int total = int(std::min<long long>(sum, QWIDGETSIZE_MAX));
    if (total != lastHeight_) {
        lastHeight_ = total;
        setFixedHeight(total);
        updateGeometry();
    }
}

void LazyStack::keepChildOrder() {
    // Cells built out of turn (a row inserted above, a scroll back up) are made after the
    // others; raised in cell order, the children read top to bottom as they are drawn.
    const QObjectList &kids = children();
    qsizetype last = -1;
    bool ordered = true;
    for (const auto &[cell, w] : built_) {
        qsizetype at = kids.indexOf(w);
        if (at < last) {
            ordered = false;
            break;
        }
        last = at;
    }
    if (ordered)
        return;
    for (const auto &[cell, w] : built_)
        if (w->parentWidget() == this)
            w->raise();
}

QSize LazyStack::sizeHint() const { return QSize(QWidget::sizeHint().width(), lastHeight_); }
QSize LazyStack::minimumSizeHint() const { return QSize(0, lastHeight_); }

void LazyStack::resizeEvent(QResizeEvent *e) {
    QWidget::resizeEvent(e);
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void LazyStack::showEvent(QShowEvent *e) {
    QWidget::showEvent(e);
    QTimer::singleShot(0, this, [this] { refresh(); });
}

bool LazyStack::eventFilter(QObject *o, QEvent *e) {
    if (area_ && o == area_->viewport() && e->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] { refresh(); });
    return false;
}

} // namespace tovra::native
