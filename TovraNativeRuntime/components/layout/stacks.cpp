#include "TovraNativeRuntime/components/layout/stacks.h"

#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/core/props.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>

namespace tovra::native {

StackView::StackView(QWidget *parent, Qt::Orientation axis) : ComponentView(new QWidget(parent)) {
    box_ = new QBoxLayout(axis == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, widget());
    box_->setContentsMargins(0, 0, 0, 0);
    box_->setSpacing(0);
    // A stack never grows taller than its content by itself (its spacers act within a height
    // its classes give it).
    widget()->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void StackView::applyProps(const Object &props, const std::vector<std::string> &changed) {
    if (styled())
        applyClassStyle(widget(), props, changed);
}

void StackView::renderChildren(Reconciler &r, const Node &node, const Object &props) {
    ChildList &list = childList("children");
    r.renderChildren(list, node.children, context(), widget());
    std::vector<FlowItem> items;
    leading(items);
    appendFlowItems(list, items);
    StackArrangement a = arrangement(props);
    // A stack that fills is greedy: the container gives it the whole width.
    QSizePolicy::Policy hp = fillsWidth(node, props) ? QSizePolicy::Expanding : QSizePolicy::Preferred;
    if (widget()->sizePolicy().horizontalPolicy() != hp)
        widget()->setSizePolicy(hp, QSizePolicy::Maximum);
    bool changed = flowChanged(laidOut_, items);
    if (changed || !arranged_ || !(a == last_)) {
        arrangeStack(box_, items, a);
        last_ = a;
        arranged_ = true;
    }
}

namespace {

// Spacing beyond this many pixels is held to it (a gap of 1e300 converts to nothing sane).
constexpr int64_t kMaxSpacing = 10000;

class HStackView final : public StackView {
public:
    explicit HStackView(QWidget *parent) : StackView(parent, Qt::Horizontal) {}

protected:
    StackArrangement arrangement(const Object &props) const override {
        layout::StackValues v = layout::stackValues(props);
        return {Qt::Horizontal, int(propInteger(v.spacing, 0, kMaxSpacing)), layout::justifyOf(v.justify),
                qtAlignment(layout::hStackAlign(v.align))};
    }
    bool fillsWidth(const Node &node, const Object &props) const override {
        layout::StackValues v = layout::stackValues(props);
        return layout::hstackFillsWidth(v.style, node.children, v.justify);
    }
};

class VStackView final : public StackView {
public:
    explicit VStackView(QWidget *parent) : StackView(parent, Qt::Vertical) {}

protected:
    StackArrangement arrangement(const Object &props) const override {
        layout::StackValues v = layout::stackValues(props);
        return {Qt::Vertical, int(propInteger(v.spacing, 0, kMaxSpacing)), layout::justifyOf(v.justify),
                qtAlignment(layout::vStackAlign(v.align))};
    }
    bool fillsWidth(const Node &node, const Object &props) const override {
        return layout::vstackFillsWidth(layout::stackValues(props).style, node.children);
    }
};

// A column with a headline title above its children.
class SectionView final : public StackView {
public:
    explicit SectionView(QWidget *parent) : StackView(parent, Qt::Vertical) {
        title_ = makePlainLabel(widget());
        title_->setFont(textFont(TextStyle::headline, title_->font()));
        title_->setWordWrap(true);
        markPart(title_, "title");
        title_->hide();
    }
    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        StackView::applyProps(props, changed);
        if (changedIn(changed, "title") || changedIn(changed, kInheritedTextChanged)) {
            auto p = props::SectionProps::decode(props);
            setPlainText(title_, inheritedCase(context(), p.title.value_or("")));
            followTruncation(title_, context());
            title_->setVisible(!title_->text().isEmpty());
        }
        // The class style sets the container's font; the title keeps the headline.
        title_->setFont(textFont(TextStyle::headline, title_->font()));
    }

protected:
    StackArrangement arrangement(const Object &) const override {
        return {Qt::Vertical, 8, layout::Justify::none, Qt::AlignLeft};
    }
    void leading(std::vector<FlowItem> &out) const override {
        if (!title_->text().isEmpty())
            out.push_back(FlowItem{title_, nullptr, nullptr});
    }

private:
    QLabel *title_;
};

// A column that groups form fields; its props have no effect here.
class DataFormView final : public StackView {
public:
    explicit DataFormView(QWidget *parent) : StackView(parent, Qt::Vertical) {}

protected:
    bool styled() const override { return false; }
    StackArrangement arrangement(const Object &) const override {
        return {Qt::Vertical, 8, layout::Justify::none, Qt::AlignLeft};
    }
};

class TrayLabelView final : public StackView {
public:
    explicit TrayLabelView(QWidget *parent) : StackView(parent, Qt::Horizontal) {}

protected:
    bool styled() const override { return false; }
    StackArrangement arrangement(const Object &) const override {
        return {Qt::Horizontal, 4, layout::Justify::none, Qt::AlignVCenter};
    }
};

class TrayPopoverView final : public StackView {
public:
    explicit TrayPopoverView(QWidget *parent) : StackView(parent, Qt::Vertical) {}

protected:
    bool styled() const override { return false; }
    StackArrangement arrangement(const Object &) const override {
        return {Qt::Vertical, 0, layout::Justify::none, Qt::AlignLeft};
    }
};

// A flexible gap with a minimum length along the stack it sits in.
class SpacerView final : public ComponentView, public AxisAware {
public:
    explicit SpacerView(QWidget *parent) : ComponentView(new QWidget(parent)) { setAxis(Qt::Vertical); }
    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        if (!changedIn(changed, "size"))
            return;
        auto size = textOf(props, "size");
        length_ = size == "sm" ? 4 : size == "lg" ? 24 : 12;
        setAxis(axis_);
    }
    void setAxis(Qt::Orientation axis) override {
        axis_ = axis;
        QWidget *w = widget();
        if (axis == Qt::Horizontal) {
            w->setMinimumSize(length_, 0);
            w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        } else {
            w->setMinimumSize(0, length_);
            w->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
        }
    }

private:
    Qt::Orientation axis_ = Qt::Vertical;
    int length_ = 12;
};

// The separator line: across a column, upright in a row. It takes no class style.
class DividerView final : public ComponentView, public AxisAware {
public:
    explicit DividerView(QWidget *parent) : ComponentView(new QFrame(parent)) {
        auto *f = static_cast<QFrame *>(widget());
        f->setFrameShadow(QFrame::Plain);
        f->setLineWidth(1);
        markForeground(f, themeColor("border"));
        setAxis(Qt::Vertical);
    }
    void applyProps(const Object &, const std::vector<std::string> &) override {}
    void setAxis(Qt::Orientation axis) override {
        auto *f = static_cast<QFrame *>(widget());
        f->setFrameShape(axis == Qt::Horizontal ? QFrame::VLine : QFrame::HLine);
        if (axis == Qt::Horizontal) {
            f->setFixedWidth(1);
            f->setMinimumHeight(0);
            f->setMaximumHeight(QWIDGETSIZE_MAX);
        } else {
            f->setFixedHeight(1);
            f->setMinimumWidth(0);
            f->setMaximumWidth(QWIDGETSIZE_MAX);
        }
    }
};

} // namespace

void registerStackViews(DispatchTable &table) {
    table.registerFactory("HStack", factoryOf<HStackView>());
    table.registerFactory("VStack", factoryOf<VStackView>());
    table.registerFactory("Section", factoryOf<SectionView>());
    table.registerFactory("DataForm", factoryOf<DataFormView>());
    table.registerFactory("Spacer", factoryOf<SpacerView>());
    table.registerFactory("Divider", factoryOf<DividerView>());
    table.registerFactory("TrayLabel", factoryOf<TrayLabelView>());
    table.registerFactory("TrayPopover", factoryOf<TrayPopoverView>());
}

} // namespace tovra::native
