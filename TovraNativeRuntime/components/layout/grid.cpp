// Grid: equal flexible columns, its cells built only near the viewport. Children that draw
// no container of their own (a loop over the cards, a data scope) are drawn on every pass and
// give one cell per item; the other children are one cell each, built when they come near.
#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/common/lazy_stack.h"
#include "TovraNativeRuntime/components/common/transparent_view.h"
#include "TovraNativeRuntime/core/props.h"


namespace tovra::native {

namespace {

// The column count: a truncated `cols`, one below 2, at most 64 (a billion columns would
// build nothing but columns).
constexpr int64_t kMaxColumns = 64;

bool drawsNoContainer(std::string_view type) {
    return type == "For" || type == "DataScope" || type == "Tray" || type == "Column";
}

class GridView final : public ComponentView {
public:
    explicit GridView(QWidget *parent) : ComponentView(new LazyStack(parent)) {
        stack()->setSource(LazyStack::Source{
            [this](size_t c) { return buildCell(c); }, [this](size_t c) { return releaseCell(c); }, nullptr});
    }
    LazyStack *stack() const { return static_cast<LazyStack *>(widget()); }

    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        applyClassStyle(widget(), props, changed);
        auto p = props::GridProps::decode(props);
        columns_ = int(propInteger(p.cols, 1, kMaxColumns));
        int gap = int(propInteger(p.gap.value_or(8), 0, 10000));
        stack()->setSpacing(gap, gap);
    }

    void renderChildren(Reconciler &r, const Node &node, const Object &) override {
        reconciler_ = &r;
        children_ = node.children.value_or(std::vector<NodePtr>{});
        ChildList &list = childList("cells");
        while (list.size() > children_.size()) {
            r.destroy(list.back());
            list.pop_back();
        }
        list.resize(children_.size());
        // Built cells are brought up to date; transparent children are always drawn.
        for (size_t i = 0; i < children_.size(); ++i) {
            const NodePtr &child = children_[i];
            bool eager = child && drawsNoContainer(child->type);
            if (eager || list[i])
                r.renderOne(list[i], child, std::to_string(i), context(), widget());
            if (!eager && list[i] && list[i]->type != (child ? child->type : ""))
                r.destroy(list[i]);
        }
        layoutCells();
    }

private:
    struct Cell {
        size_t child;
        QWidget *widget; // built, or null
    };

    void layoutCells() {
        ChildList &list = childList("cells");
        cells_.clear();
        std::map<size_t, QWidget *> built;
        for (size_t i = 0; i < children_.size(); ++i) {
            auto *t = list[i] && list[i]->view ? dynamic_cast<TransparentView *>(list[i]->view.get()) : nullptr;
            if (t) {
                std::vector<FlowItem> items;
                t->appendFlow(items);
                for (const FlowItem &it : items) {
                    built[cells_.size()] = it.widget;
                    cells_.push_back(Cell{i, it.widget});
                }
                continue;
            }
            QWidget *w = list[i] && list[i]->view ? list[i]->view->widget() : nullptr;
            if (w)
                built[cells_.size()] = w;
            cells_.push_back(Cell{i, w});
        }
        stack()->moveBuilt(std::move(built));
        stack()->setCells(cells_.size(), columns_);
        stack()->refresh();
    }

    QWidget *buildCell(size_t c) {
        if (c >= cells_.size() || !reconciler_)
            return nullptr;
        Cell &cell = cells_[c];
        if (cell.widget)
            return cell.widget;
        ChildList &list = childList("cells");
        const NodePtr &child = children_[cell.child];
        reconciler_->renderOne(list[cell.child], child, std::to_string(cell.child), context(), widget());
        cell.widget = list[cell.child] && list[cell.child]->view ? list[cell.child]->view->widget() : nullptr;
        return cell.widget;
    }

    bool releaseCell(size_t c) {
        if (c >= cells_.size() || !reconciler_)
            return false;
        Cell &cell = cells_[c];
        const NodePtr &child = children_[cell.child];
        if ((child && drawsNoContainer(child->type)) || holdsFocus(cell.widget))
            return false;
        reconciler_->destroy(childList("cells")[cell.child]);
        cell.widget = nullptr;
        return true;
    }

    Reconciler *reconciler_ = nullptr;
    std::vector<NodePtr> children_;
    std::vector<Cell> cells_;
    int columns_ = 1;
};

} // namespace

void registerGridView(DispatchTable &table) { table.registerFactory("Grid", factoryOf<GridView>()); }

} // namespace tovra::native
