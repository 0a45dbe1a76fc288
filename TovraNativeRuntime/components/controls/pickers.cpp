// Select (a combo box with its placeholder entry), Combobox (a line edit that filters an
// anchored list shown in the window above everything else) and a lone Option. Both pickers
// take their choices from a collection's rows or from their Option children at every pass and
// write the picked value as a JSON string.
#include "TovraNativeRuntime/components/controls/pickers.h"

#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/controls/controls.h"
#include "TovraNativeRuntime/components/controls/field_chrome.h"
#include "TovraNativeRuntime/core/coercion.h"
#include "TovraNativeRuntime/core/props.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tovra::native {

std::vector<OptionSpec> filterChoices(const std::vector<OptionSpec> &choices, const QString &query) {
    if (query.isEmpty())
        return choices;
    std::vector<OptionSpec> out;
    for (const OptionSpec &o : choices)
        if (QString::fromStdString(o.label).contains(query, Qt::CaseInsensitive))
            out.push_back(o);
    return out;
}

namespace {

std::string textProp(const Object &props, std::string_view name) {
    auto t = textOf(props, name);
    return t ? std::string(*t) : std::string();
}

// The picker props that say where the choices come from; true when they changed.
bool readSource(const Object &props, const std::vector<std::string> &changed, OptionSource &src) {
    bool any = false;
    for (std::string_view k : {"collection", "optionValue", "optionLabel", "optionQuery"})
        any |= changedIn(changed, k);
    if (!any)
        return false;
    auto p = props::SelectProps::decode(props);
    src = OptionSource{p.collection, p.optionValue, p.optionLabel, p.optionQuery};
    return true;
}

void subscribeRows(const RenderContext &ctx, const OptionSource &src) {
    if (ctx.dataController && src.collection && !src.collection->empty())
        ctx.dataController->subscribe(*src.collection, src.optionQuery, std::nullopt, false);
}

std::string currentValue(const RenderContext &ctx, const std::optional<std::string> &path) {
    return path && ctx.state ? stringify(valueAt(*ctx.state, path)) : std::string();
}

void markChoices(QWidget *w, const std::vector<OptionSpec> &choices) {
    List list;
    for (const OptionSpec &o : choices)
        list.push_back(Value(List{Value(o.value), Value(o.label)}));
    w->setProperty("tovraOptions", QString::fromStdString(toJSON(Value(std::move(list)))));
}

class SelectView final : public WidgetView<FieldShell> {
public:
    explicit SelectView(QWidget *parent) : WidgetView(parent) {
        combo_ = new QComboBox(w());
        combo_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        w()->setContent(combo_);
        w()->setFocusProxy(combo_);
        w()->setProperty("tovraTextWidget", QVariant::fromValue<QObject *>(combo_));
        QObject::connect(combo_, &QComboBox::activated, combo_, [this](int i) {
            if (i < 0 || (hasPlaceholder_ && i == 0))
                return;
            stringBinding(context().scope, path_, "").set(combo_->itemData(i).toString().toStdString());
        });
    }

    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        if (changedIn(changed, "bind") || changedIn(changed, "name"))
            path_ = bindPath(props);
        w()->applyLabel(props, changed, context());
        if (changedIn(changed, "placeholder")) {
            placeholder_ = textProp(props, "placeholder");
            rebuild_ = true;
        }
        if (readSource(props, changed, src_))
            subscribeRows(context(), src_);
    }

    void renderChildren(Reconciler &, const Node &node, const Object &) override {
        std::vector<OptionSpec> choices =
            selectOptions(src_, node.children, context().state ? *context().state : Value(Object()),
                          context().dataController);
        if (rebuild_ || choices != shown_) {
            rebuild_ = false;
            QSignalBlocker block(combo_);
            combo_->clear();
            hasPlaceholder_ = !placeholder_.empty();
            if (hasPlaceholder_) {
                combo_->addItem(QString::fromStdString(placeholder_), QString());
                combo_->setItemData(0, tokenColor("fg-muted"), Qt::ForegroundRole);
            }
            for (const OptionSpec &o : choices)
                combo_->addItem(QString::fromStdString(o.label), QString::fromStdString(o.value));
            shown_ = std::move(choices);
            markChoices(w(), shown_);
        }
        std::string value = currentValue(context(), path_);
        int index = -1;
        for (size_t i = 0; i < shown_.size() && index < 0; ++i)
            if (shown_[i].value == value)
                index = int(i) + (hasPlaceholder_ ? 1 : 0);
        if (index < 0 && hasPlaceholder_ && value.empty())
            index = 0;
        if (combo_->currentIndex() != index) {
            QSignalBlocker block(combo_);
            combo_->setCurrentIndex(index);
        }
        w()->setProperty("tovraValue", index > (hasPlaceholder_ ? 0 : -1) ? QString::fromStdString(value) : QString());
        if (combo_->isEnabled() != path_.has_value())
            combo_->setEnabled(path_.has_value());
    }

private:
    QComboBox *combo_;
    std::optional<std::string> path_;
    std::string placeholder_;
    OptionSource src_;
    std::vector<OptionSpec> shown_;
    bool hasPlaceholder_ = false, rebuild_ = true;
};

// The combobox's list: a frame laid over the window under the field, holding the filtered
// choices or "No match". It never takes the focus, so typing stays in the field.
class ChoiceList final : public QFrame {
public:
    explicit ChoiceList(QWidget *window) : QFrame(window) {
        setFrameShape(QFrame::StyledPanel);
        setAutoFillBackground(true);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        list = new QListWidget(this);
        list->setFocusPolicy(Qt::NoFocus);
        list->setFrameShape(QFrame::NoFrame);
        list->setFont(textFont(TextStyle::callout, list->font()));
        // Rows padded 10 by 6, a divider under each.
        list->setStyleSheet(QString("QListWidget::item { padding: 6px 10px; border-bottom: 1px solid %1; }")
                                .arg(tokenColor("border").name()));
        empty = makePlainLabel(this);
        empty->setText("No match");
        markOwnText(empty, "No match");
        empty->setFont(textFont(TextStyle::caption, empty->font()));
        markForeground(empty, tokenColor("fg-muted"));
        empty->setContentsMargins(8, 8, 8, 8);
        column->addWidget(list);
        column->addWidget(empty);
        markPart(this, "list");
        hide();
    }
    QListWidget *list;
    QLabel *empty;
};

class ComboboxView final : public WidgetView<FieldShell> {
public:
    explicit ComboboxView(QWidget *parent) : WidgetView(parent) {
        surface_ = new FieldSurface(w());
        edit_ = new QLineEdit(surface_);
        edit_->setFrame(false);
        QPalette p = edit_->palette();
        p.setColor(QPalette::Base, Qt::transparent);
        edit_->setPalette(p);
        surface_->row()->addWidget(edit_);
        surface_->watchFocus(edit_);
        surface_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        w()->setContent(surface_);
        w()->setFocusProxy(edit_);
        w()->setProperty("tovraTextWidget", QVariant::fromValue<QObject *>(edit_));
        edit_->installEventFilter(&filter_);
        // A disabled field gets no clicks: the surface under it hears them and opens the list.
        surface_->installEventFilter(&filter_);
        filter_.view = this;
        QObject::connect(edit_, &QLineEdit::textEdited, edit_, [this](const QString &text) {
            query_ = text;
            setOpen(true);
        });
    }
    ~ComboboxView() override { delete list_.data(); }

    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        if (changedIn(changed, "bind") || changedIn(changed, "name"))
            path_ = bindPath(props);
        w()->applyLabel(props, changed, context());
        if (changedIn(changed, "placeholder"))
            edit_->setPlaceholderText(QString::fromStdString(textProp(props, "placeholder")));
        if (changedIn(changed, "size") || !metricsApplied_) {
            metricsApplied_ = true;
            auto size = textOf(props, "size");
            applyFieldMetrics(edit_, tvFieldMetrics(size ? std::optional<std::string>(*size) : std::nullopt));
        }
        if (readSource(props, changed, src_))
            subscribeRows(context(), src_);
    }

    void renderChildren(Reconciler &, const Node &node, const Object &) override {
        choices_ = selectOptions(src_, node.children, context().state ? *context().state : Value(Object()),
                                 context().dataController);
        value_ = currentValue(context(), path_);
        refresh();
        if (edit_->isEnabled() != path_.has_value())
            edit_->setEnabled(path_.has_value());
    }

    // The view's own state, for automation: the query and whether the list is open.
    const QString &query() const { return query_; }
    bool isOpen() const { return open_; }

private:
    struct Filter final : QObject {
        ComboboxView *view = nullptr;
        bool eventFilter(QObject *o, QEvent *e) override {
            if (o != view->edit_ && e->type() != QEvent::MouseButtonPress)
                return false;
            return view->onEditorEvent(e);
        }
    };

    std::string selectedLabel() const {
        for (const OptionSpec &o : choices_)
            if (o.value == value_)
                return o.label;
        return {};
    }

    bool onEditorEvent(QEvent *e) {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
            // Without a path the field cannot be edited, but a tap still opens the list.
            setOpen(true);
            return false;
        case QEvent::FocusOut:
            setOpen(false);
            return false;
        case QEvent::KeyPress: {
            auto *k = static_cast<QKeyEvent *>(e);
            if (!open_ && (k->key() == Qt::Key_Down || k->key() == Qt::Key_Up)) {
                setOpen(true);
                return true;
            }
            if (!open_ || !list_)
                return false;
            QListWidget *l = list_->list;
            if (k->key() == Qt::Key_Escape) {
                setOpen(false);
                return true;
            }
            if (k->key() == Qt::Key_Down || k->key() == Qt::Key_Up) {
                int n = l->count();
                if (n > 0) {
                    int row = l->currentRow() + (k->key() == Qt::Key_Down ? 1 : -1);
                    l->setCurrentRow(std::clamp(row, 0, n - 1));
                }
                return true;
            }
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                if (QListWidgetItem *item = l->currentItem())
                    pick(item->data(Qt::UserRole).toString().toStdString());
                return true;
            }
            return false;
        }
        default:
            return false;
        }
    }

    void pick(const std::string &value) {
        stringBinding(context().scope, path_, "").set(value);
        query_.clear();
        setOpen(false);
    }

    void setOpen(bool open) {
        if (open_ == open && (!open || list_))
            return refresh();
        open_ = open;
        surface_->setForcedFocus(open);
        refresh();
    }

    void ensureList() {
        QWidget *window = w()->window();
        if (list_ && list_->parentWidget() == window)
            return;
        delete list_.data();
        list_ = new ChoiceList(window);
        // Its owner for automation: the list lies outside the view's widget.
        list_->setProperty("tovraListOf", QVariant::fromValue<QObject *>(w()));
        QObject::connect(list_->list, &QListWidget::itemClicked, list_->list, [this](QListWidgetItem *item) {
            pick(item->data(Qt::UserRole).toString().toStdString());
        });
    }

    void refresh() {
        QString field = !open_ && !selectedLabel().empty() ? QString::fromStdString(selectedLabel()) : query_;
        if (edit_->text() != field)
            edit_->setText(field);
        w()->setProperty("tovraValue", QString::fromStdString(selectedLabel().empty() ? std::string() : value_));
        w()->setProperty("tovraQuery", query_);
        w()->setProperty("tovraOpen", open_);
        if (!open_) {
            if (list_)
                list_->hide();
            return;
        }
        ensureList();
        std::vector<OptionSpec> shown = filterChoices(choices_, query_);
        QListWidget *l = list_->list;
        if (shown != listed_ || l->count() != int(shown.size()) || listedValue_ != value_) {
            l->clear();
            for (const OptionSpec &o : shown) {
                QString text = QString::fromStdString(o.label);
                if (o.value == value_)
                    text += QString::fromUtf8("  \u2713");
                auto *item = new QListWidgetItem(text, l);
                item->setData(Qt::UserRole, QString::fromStdString(o.value));
            }
            listed_ = shown;
            listedValue_ = value_;
            markChoices(list_, shown);
        }
        l->setVisible(!shown.empty());
        list_->empty->setVisible(shown.empty());
        // Anchored under the field, at least 200 px wide, the rows at most 220 px high.
        QWidget *window = list_->parentWidget();
        QPoint at = surface_->mapTo(window, QPoint(0, surface_->height()));
        int rowsH = std::min(220, l->sizeHintForRow(0) * int(shown.size()) + 2);
        int h = shown.empty() ? list_->empty->sizeHint().height() : rowsH;
        list_->setGeometry(at.x(), at.y() + 2, std::max(200, surface_->width()), h);
        list_->raise();
        list_->show();
    }

    FieldSurface *surface_;
    QLineEdit *edit_;
    QPointer<ChoiceList> list_;
    Filter filter_;
    std::optional<std::string> path_;
    OptionSource src_;
    std::vector<OptionSpec> choices_, listed_;
    std::string value_, listedValue_;
    QString query_;
    bool open_ = false, metricsApplied_ = false;
};

class OptionView final : public WidgetView<QLabel> {
public:
    explicit OptionView(QWidget *parent) : WidgetView(parent) {
        w()->setTextFormat(Qt::PlainText);
        w()->setFont(textFont(TextStyle::caption, w()->font()));
    }
    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        if (changedIn(changed, "label"))
            setPlainText(w(), textProp(props, "label"));
    }
};

} // namespace

void registerPickers(DispatchTable &table) {
    table.registerFactory("Select", factoryOf<SelectView>());
    table.registerFactory("Combobox", factoryOf<ComboboxView>());
    table.registerFactory("Option", factoryOf<OptionView>());
}

ComponentFactory optionLabelFactory() { return factoryOf<OptionView>(); }

} // namespace tovra::native
