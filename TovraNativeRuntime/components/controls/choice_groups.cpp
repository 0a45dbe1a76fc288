// RadioGroup (exclusive radio buttons from its Radio children), SegmentedControl (exclusive
// tool buttons from its options) and a lone Radio. Picking writes the choice's value as a
// JSON string; the choice whose value equals the stored text is shown selected.
#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/controls/controls.h"
#include "TovraNativeRuntime/components/controls/field_chrome.h"
#include "TovraNativeRuntime/components/controls/pickers.h"
#include "TovraNativeRuntime/core/coercion.h"
#include "TovraNativeRuntime/core/props.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QRadioButton>
#include <QToolButton>

namespace tovra::native {

namespace {

// A row or column of exclusive checkable buttons, one per choice, rebuilt only when the
// choices change.
template <class Button> class ChoiceGroupView : public WidgetView<FieldShell> {
public:
    explicit ChoiceGroupView(QWidget *parent) : WidgetView(parent) {
        box_ = new QWidget(w());
        layout_ = new QBoxLayout(QBoxLayout::TopToBottom, box_);
        layout_->setContentsMargins(0, 0, 0, 0);
        group_ = new QButtonGroup(box_);
        group_->setExclusive(true);
        w()->setContent(box_);
        QObject::connect(group_, &QButtonGroup::idClicked, group_, [this](int id) {
            if (id >= 0 && size_t(id) < choices_.size())
                stringBinding(context().scope, path_, "").set(choices_[size_t(id)].value);
        });
    }

    void renderChildren(Reconciler &, const Node &node, const Object &props) override {
        std::vector<OptionSpec> choices = choicesOf(node, props);
        if (choices != choices_) {
            for (QAbstractButton *b : group_->buttons()) {
                group_->removeButton(b);
                delete b;
            }
            choices_ = std::move(choices);
            List marks;
            for (const OptionSpec &o : choices_)
                marks.push_back(Value(List{Value(o.value), Value(o.label)}));
            w()->setProperty("tovraOptions", QString::fromStdString(toJSON(Value(std::move(marks)))));
            for (size_t i = 0; i < choices_.size(); ++i) {
                auto *b = new Button(box_);
                b->setCheckable(true);
                // Mnemonics would eat an ampersand of the label.
                b->setText(QString::fromStdString(choices_[i].label).replace("&", "&&"));
                b->setProperty("tovraChoiceValue", QString::fromStdString(choices_[i].value));
                markPart(b, "choice:" + choices_[i].value);
                dress(b);
                group_->addButton(b, int(i));
                layout_->addWidget(b);
            }
        }
        std::string value = path_ && context().state ? stringify(valueAt(*context().state, path_)) : std::string();
        int selected = -1;
        for (size_t i = 0; i < choices_.size() && selected < 0; ++i)
            if (choices_[i].value == value)
                selected = int(i);
        if (group_->checkedId() != selected) {
            // An exclusive group cannot uncheck its last button.
            group_->setExclusive(false);
            for (QAbstractButton *b : group_->buttons())
                b->setChecked(group_->id(b) == selected);
            group_->setExclusive(true);
        }
        w()->setProperty("tovraValue", selected >= 0 ? QString::fromStdString(value) : QString());
        if (box_->isEnabled() != path_.has_value())
            box_->setEnabled(path_.has_value());
    }

protected:
    virtual std::vector<OptionSpec> choicesOf(const Node &node, const Object &props) = 0;
    virtual void dress(Button *b) = 0;

    void readCommon(const Object &props, const std::vector<std::string> &changed) {
        if (changedIn(changed, "bind") || changedIn(changed, "name"))
            path_ = bindPath(props);
        w()->applyLabel(props, changed, context());
    }

    QWidget *box_;
    QBoxLayout *layout_;
    QButtonGroup *group_;
    std::vector<OptionSpec> choices_;
    std::optional<std::string> path_;
};

class RadioGroupView final : public ChoiceGroupView<QRadioButton> {
public:
    using ChoiceGroupView::ChoiceGroupView;
    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        readCommon(props, changed);
        if (changedIn(changed, "orientation")) {
            auto o = textOf(props, "orientation");
            const bool row = o && *o == "horizontal";
            layout_->setDirection(row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
            // A row of buttons at their own width from the leading edge, not spread over it.
            layout_->setAlignment(row ? Qt::AlignLeft : Qt::Alignment());
        }
    }

private:
    std::vector<OptionSpec> choicesOf(const Node &node, const Object &) override {
        EvalCtx ctx;
        if (context().state)
            ctx.state = *context().state;
        return optionSpecs(node.children, "Radio", ctx);
    }
    void dress(QRadioButton *b) override {
        b->setFont(textFont(TextStyle::callout, b->font()));
        b->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
};

class SegmentedControlView final : public ChoiceGroupView<QToolButton> {
public:
    explicit SegmentedControlView(QWidget *parent) : ChoiceGroupView(parent) {
        layout_->setDirection(QBoxLayout::LeftToRight);
        layout_->setSpacing(0);
    }
    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        readCommon(props, changed);
        if (changedIn(changed, "size")) {
            auto s = props::SegmentedControlProps::decode(props).size;
            style_ = s && *s == "sm" ? TextStyle::caption : s && *s == "lg" ? TextStyle::body : TextStyle::callout;
            for (QAbstractButton *b : group_->buttons())
                dress(static_cast<QToolButton *>(b));
        }
    }

private:
    std::vector<OptionSpec> choicesOf(const Node &, const Object &props) override {
        return segmentSpecs(props::SegmentedControlProps::decode(props).options);
    }
    void dress(QToolButton *b) override {
        b->setFont(textFont(style_, b->font()));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    TextStyle style_ = TextStyle::callout;
};

} // namespace

void registerChoiceGroups(DispatchTable &table) {
    table.registerFactory("RadioGroup", factoryOf<RadioGroupView>());
    table.registerFactory("SegmentedControl", factoryOf<SegmentedControlView>());
    table.registerFactory("Radio", optionLabelFactory());
}

} // namespace tovra::native
