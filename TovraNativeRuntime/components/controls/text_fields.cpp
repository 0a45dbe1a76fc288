// Input (a line edit with prefix and suffix boxes, masked for a password) and Textarea (a
// plain-text editor at least 80 px high). Both show the text at their state path and write
// each edit through the scope once; a pass that brings the text the editor already shows
// leaves the editor alone, so typing keeps the widget, its focus and its cursor.
#include "TovraNativeRuntime/components/controls/controls.h"

#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/controls/field_chrome.h"
#include "TovraNativeRuntime/widgets/style_modifiers.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QToolButton>

namespace tovra::native {

namespace {

void makeTransparent(QWidget *editor) {
    QPalette p = editor->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, tokenColor("fg"));
    editor->setPalette(p);
}

// A line edit that lets no text out while it edits a secret: no copy, cut or drag, and no
// context menu, also while the secret is shown.
class FieldLineEdit final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    bool secret = false;

private:
    void dropSelectionCopy() {
        QClipboard *c = QApplication::clipboard();
        if (!secret || !c->supportsSelection() || text().isEmpty())
            return;
        QString copied = c->text(QClipboard::Selection);
        if (!copied.isEmpty() && text().contains(copied))
            c->clear(QClipboard::Selection);
    }

public:

protected:
    void keyPressEvent(QKeyEvent *e) override {
        if (secret && (e->matches(QKeySequence::Copy) || e->matches(QKeySequence::Cut))) {
            e->accept();
            return;
        }
        QLineEdit::keyPressEvent(e);
        dropSelectionCopy();
    }
    // A shown secret is edited as plain text, which would copy a selection to the X11
    // selection clipboard: what it put there is taken back.
    void mouseReleaseEvent(QMouseEvent *e) override {
        QLineEdit::mouseReleaseEvent(e);
        dropSelectionCopy();
    }
    void contextMenuEvent(QContextMenuEvent *e) override {
        if (secret) {
            e->accept();
            return;
        }
        QLineEdit::contextMenuEvent(e);
    }
};

// The box of a prefix (divider at its trailing edge) or a suffix (at its leading edge).
class AffixBox final : public QLabel {
public:
    AffixBox(QWidget *parent, bool trailingDivider) : QLabel(parent), trailing_(trailingDivider) {
        setTextFormat(Qt::PlainText);
        setFont(textFont(TextStyle::caption, font()));
        markForeground(this, tokenColor("fg-muted"));
        setContentsMargins(8, 0, 8, 0);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent *e) override {
        QPainter p(this);
        p.fillRect(rect(), tokenColor("surface-2"));
        int x = trailing_ ? width() - 1 : 0;
        p.fillRect(QRect(x, 0, 1, height()), tokenColor("border"));
        p.end();
        QLabel::paintEvent(e);
    }

private:
    bool trailing_;
};

std::string textProp(const Object &props, std::string_view name) {
    auto t = textOf(props, name);
    return t ? std::string(*t) : std::string();
}

std::optional<std::string> optText(const Object &props, std::string_view name) {
    auto t = textOf(props, name);
    return t ? std::optional<std::string>(std::string(*t)) : std::nullopt;
}

class InputView final : public WidgetView<FieldShell> {
public:
    explicit InputView(QWidget *parent) : WidgetView(parent) {
        surface_ = new FieldSurface(w());
        prefix_ = new AffixBox(surface_, true);
        edit_ = new FieldLineEdit(surface_);
        suffix_ = new AffixBox(surface_, false);
        reveal_ = new QToolButton(surface_);
        markPart(prefix_, "prefix");
        markPart(suffix_, "suffix");
        markPart(reveal_, "reveal");
        reveal_->setCheckable(true);
        reveal_->setText("Show");
        reveal_->setAutoRaise(true);
        reveal_->setFocusPolicy(Qt::NoFocus);
        reveal_->hide();
        prefix_->hide();
        suffix_->hide();
        edit_->setFrame(false);
        makeTransparent(edit_);
        surface_->row()->addWidget(prefix_);
        surface_->row()->addWidget(edit_, 1);
        surface_->row()->addWidget(suffix_);
        surface_->row()->addWidget(reveal_);
        surface_->watchFocus(edit_);
        surface_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        w()->setContent(surface_);
        w()->setFocusProxy(edit_);
        w()->setProperty("tovraTextWidget", QVariant::fromValue<QObject *>(edit_));

        QObject::connect(edit_, &QLineEdit::textEdited, edit_, [this](const QString &text) {
            stringBinding(context().scope, path_, "").set(text.toStdString());
        });
        QObject::connect(reveal_, &QToolButton::toggled, reveal_, [this](bool shown) {
            reveal_->setText(shown ? "Hide" : "Show");
            applySecrecy();
        });
    }

    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        if (changedIn(changed, "bind") || changedIn(changed, "name"))
            path_ = bindPath(props);
        if (changedIn(changed, "placeholder"))
            edit_->setPlaceholderText(QString::fromStdString(textProp(props, "placeholder")));
        w()->applyTexts(props, changed, context(), surface_);
        for (auto [name, box] : {std::pair{"prefix", prefix_}, {"suffix", suffix_}})
            if (changedIn(changed, name)) {
                std::string t = textProp(props, name);
                setPlainText(box, t);
                box->setVisible(!t.empty());
            }
        if (changedIn(changed, "className"))
            applyClassStyle(surface_, props, changed, TextStyle::callout);
        if (changedIn(changed, "size") || !metricsApplied_) {
            metricsApplied_ = true;
            applyFieldMetrics(edit_, tvFieldMetrics(optText(props, "size")));
        }
        if (changedIn(changed, "type")) {
            bool secret = textProp(props, "type") == "password";
            if (secret != edit_->secret) {
                edit_->secret = secret;
                reveal_->setChecked(false);
                reveal_->setVisible(secret);
                applySecrecy();
            }
        }
    }

    void renderChildren(Reconciler &, const Node &, const Object &) override {
        QString shown;
        if (path_ && context().state)
            shown = QString::fromStdString(stringBinding(context().scope, path_, "").get(*context().state));
        if (edit_->text() != shown)
            edit_->setText(shown);
        bool enabled = path_.has_value();
        if (edit_->isEnabled() != enabled)
            edit_->setEnabled(enabled);
    }

private:
    void applySecrecy() {
        bool masked = edit_->secret && !reveal_->isChecked();
        edit_->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
        edit_->setDragEnabled(false);
        edit_->setInputMethodHints(edit_->secret ? Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                                 : Qt::ImhNone);
    }

    FieldSurface *surface_;
    AffixBox *prefix_, *suffix_;
    FieldLineEdit *edit_;
    QToolButton *reveal_;
    std::optional<std::string> path_;
    bool metricsApplied_ = false;
};

class TextareaView final : public WidgetView<FieldShell> {
public:
    explicit TextareaView(QWidget *parent) : WidgetView(parent) {
        surface_ = new FieldSurface(w());
        edit_ = new QPlainTextEdit(surface_);
        edit_->setFrameShape(QFrame::NoFrame);
        makeTransparent(edit_);
        edit_->viewport()->setAutoFillBackground(false);
        edit_->setFont(textFont(TextStyle::callout, edit_->font()));
        edit_->setMinimumHeight(80);
        setOwnPadding(surface_, QMargins(7, 5, 7, 5));
        surface_->row()->addWidget(edit_);
        surface_->watchFocus(edit_);
        w()->setContent(surface_);
        w()->setFocusProxy(edit_);
        w()->setProperty("tovraTextWidget", QVariant::fromValue<QObject *>(edit_));
        QObject::connect(edit_, &QPlainTextEdit::textChanged, edit_, [this] {
            if (!applying_)
                stringBinding(context().scope, path_, "").set(edit_->toPlainText().toStdString());
        });
    }

    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        if (changedIn(changed, "bind") || changedIn(changed, "name"))
            path_ = bindPath(props);
        w()->applyTexts(props, changed, context(), surface_);
        // The area shows its hint while empty, as the one-line field does.
        if (changedIn(changed, "placeholder"))
            edit_->setPlaceholderText(QString::fromStdString(textProp(props, "placeholder")));
        if (changedIn(changed, "className"))
            applyClassStyle(surface_, props, changed, TextStyle::callout);
    }

    void renderChildren(Reconciler &, const Node &, const Object &) override {
        QString shown;
        if (path_ && context().state)
            shown = QString::fromStdString(stringBinding(context().scope, path_, "").get(*context().state));
        if (edit_->toPlainText() != shown) {
            // Another writer changed the text: keep the cursor where it was, within the text.
            int cursor = edit_->textCursor().position();
            applying_ = true;
            edit_->setPlainText(shown);
            applying_ = false;
            QTextCursor c = edit_->textCursor();
            c.setPosition(std::min<int>(cursor, int(shown.size())));
            edit_->setTextCursor(c);
        }
        bool enabled = path_.has_value();
        if (edit_->isEnabled() != enabled)
            edit_->setEnabled(enabled);
    }

private:
    FieldSurface *surface_;
    QPlainTextEdit *edit_;
    std::optional<std::string> path_;
    bool applying_ = false;
};

} // namespace

void registerTextFields(DispatchTable &table) {
    table.registerFactory("Input", factoryOf<InputView>());
    table.registerFactory("Textarea", factoryOf<TextareaView>());
}

} // namespace tovra::native
