#include "TovraNativeRuntime/widgets/test_views.h"

#include "TovraNativeRuntime/core/coercion.h"
#include "TovraNativeRuntime/widgets/reconciler.h"
#include "TovraNativeRuntime/widgets/style_modifiers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tovra::native {

namespace {

bool has(const std::vector<std::string> &changed, std::string_view name) {
    return std::find(changed.begin(), changed.end(), name) != changed.end();
}

std::string textProp(const Object &props, std::string_view name) {
    const Value *v = props.find(name);
    return v ? stringify(*v) : std::string();
}

void styleFrom(QWidget *w, const Object &props, const std::vector<std::string> &changed) {
    // The first application styles too: an element without classes gets the 17 px font.
    if (!has(changed, "className") && w->property("tovraStyled").isValid())
        return;
    const Value *c = props.find("className");
    applyTovraStyle(w, parseTovraStyle(c && c->isString() ? std::optional<std::string_view>(c->asString())
                                                          : std::nullopt));
}

// Puts widgets into a box layout in order, after the list changed.
void relayout(QVBoxLayout *layout, const std::vector<QWidget *> &widgets) {
    while (layout->count() > 0)
        delete layout->takeAt(0);
    for (QWidget *w : widgets)
        layout->addWidget(w);
    // Children fill the width and keep their height; spare height stays below them.
    layout->addStretch(1);
}

class Column : public ComponentView {
public:
    explicit Column(QWidget *parent) : ComponentView(new QWidget(parent)) {
        layout_ = new QVBoxLayout(widget());
        layout_->setContentsMargins(0, 0, 0, 0);
        layout_->setSpacing(0);
    }
    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        styleFrom(widget(), props, changed);
    }

protected:
    QVBoxLayout *layout_;
};

class TestStack final : public Column {
public:
    using Column::Column;
    void renderChildren(Reconciler &r, const Node &node, const Object &) override {
        ChildList &list = childList("children");
        if (r.renderChildren(list, node.children, context(), widget()))
            relayout(layout_, Reconciler::widgetsOf(list));
    }
};

class TestText final : public ComponentView {
public:
    explicit TestText(QWidget *parent) : ComponentView(new QLabel(parent)) {}
    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        styleFrom(widget(), props, changed);
        if (has(changed, "content"))
            static_cast<QLabel *>(widget())->setText(QString::fromStdString(textProp(props, "content")));
    }
};

class TestInput final : public ComponentView {
public:
    explicit TestInput(QWidget *parent) : ComponentView(new QLineEdit(parent)) {
        auto *edit = static_cast<QLineEdit *>(widget());
        QObject::connect(edit, &QLineEdit::textEdited, edit, [this](const QString &text) {
            if (!bindPath_.empty() && context().scope)
                context().scope->set(bindPath_, Value(text.toStdString()));
        });
    }
    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        styleFrom(widget(), props, changed);
        if (has(changed, "bindPath"))
            bindPath_ = textProp(props, "bindPath");
    }
    // The bound value is read on every pass; the text is only set when it differs, so typing
    // keeps the cursor and the focus.
    void renderChildren(Reconciler &, const Node &, const Object &) override {
        auto *edit = static_cast<QLineEdit *>(widget());
        std::string value;
        if (!bindPath_.empty() && context().state) {
            auto v = jsonPointerGet(*context().state, bindPath_);
            if (v && !v->isNull())
                value = stringify(*v);
        }
        QString q = QString::fromStdString(value);
        if (edit->text() != q)
            edit->setText(q);
    }

private:
    std::string bindPath_;
};

class TestButton final : public ComponentView {
public:
    explicit TestButton(QWidget *parent) : ComponentView(new QPushButton(parent)) {
        auto *b = static_cast<QPushButton *>(widget());
        QObject::connect(b, &QPushButton::clicked, b, [this] {
            if (onClick_ && context().dispatcher)
                context().dispatcher->dispatch(*onClick_, context().liveCtx());
        });
    }
    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        styleFrom(widget(), props, changed);
        if (has(changed, "label"))
            static_cast<QPushButton *>(widget())->setText(QString::fromStdString(textProp(props, "label")));
        if (has(changed, "onClick")) {
            // Props of a type the core's schema lacks come back as text.
            const Value *h = props.find("onClick");
            onClick_ = h ? std::optional<Value>(*h) : std::nullopt;
            if (h && h->isString())
                if (auto parsed = parseJSON(h->asString()); parsed && (parsed->isObject() || parsed->isList()))
                    onClick_ = std::move(parsed);
        }
    }

private:
    std::optional<Value> onClick_;
};

class TestRows final : public Column {
public:
    using Column::Column;
    void renderChildren(Reconciler &r, const Node &node, const Object &props) override {
        // Props of a type the core's schema lacks come back as text: a list arrives as its JSON.
        const Value *raw = props.find("rows");
        std::optional<Value> parsed;
        if (raw && raw->isString())
            parsed = parseJSON(raw->asString());
        const Value *rows = parsed ? &*parsed : raw;
        size_t n = rows && rows->isList() ? rows->asList().size() : 0;
        ChildList &list = childList("rows");
        bool changed = false;
        while (list.size() > n) {
            r.destroy(list.back());
            list.pop_back();
            changed = true;
        }
        list.resize(n);
        scopes_.resize(n);
        for (size_t i = 0; i < n; ++i) {
            auto &scope = scopes_[i];
            if (!scope) {
                scope = ScopeRegistry::make();
                scope->chain(context().scope, false);
            }
            const Value &row = rows->asList()[i];
            if (!scope->item() || !(*scope->item() == row))
                scope->setItem(row);
            if (scope->index() != int64_t(i))
                scope->setIndex(int64_t(i));
            RenderContext ctx = context();
            ctx.scope = scope;
            ctx.state = std::make_shared<const Value>(scope->stateTree());
            ctx.rowPath = RowPath{node.item && node.item->axPath() ? *node.item->axPath() : std::string(), int64_t(i)};
            changed |= r.renderOne(list[i], node.item, node.item ? Reconciler::rendererId(*node.item, i) : "", ctx,
                                   widget());
        }
        if (changed)
            relayout(layout_, Reconciler::widgetsOf(list));
    }

private:
    std::vector<std::shared_ptr<ScopeRegistry>> scopes_;
};

template <class V> ComponentFactory factory() {
    return [](QWidget *parent) { return std::make_unique<V>(parent); };
}

} // namespace

void registerTestViews() {
    auto &t = DispatchTable::shared();
    t.registerExtra("TestStack", factory<TestStack>());
    t.registerExtra("TestText", factory<TestText>());
    t.registerExtra("TestInput", factory<TestInput>());
    t.registerExtra("TestButton", factory<TestButton>());
    t.registerExtra("TestRows", factory<TestRows>());
}

} // namespace tovra::native
