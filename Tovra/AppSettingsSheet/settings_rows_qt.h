// One row per settings field, drawn with Qt Widgets over a SettingsForm: the control each type
// gets, how it edits the form's texts and when it writes (switches, pickers, colours and
// sliders on every change; text inputs on Return or when the form flushes). Rows keep no state
// of their own; refresh() shows the form's state again. The control carries the field's
// object name ("sheet.<block>.<key>"), the colour reset "<name>.reset", so tests reach them.
// The login gate builds the same rows over its own form. Main thread.
#pragma once

#include "Tovra/AppSettingsSheet/settings_form.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace tovra::host {

class SettingsRow : public QWidget {
    Q_OBJECT
public:
    SettingsRow(std::shared_ptr<SettingsForm> form, FormField field, QWidget *parent);
    // Shows the form's current text, stored-secret mark, message and disabled state.
    virtual void refresh();
    const FormField &field() const { return field_; }

protected:
    // The label stack: the label text, and under it the help text when there is one.
    QWidget *labelStack();
    std::shared_ptr<SettingsForm> form_;
    FormField field_;
    QLabel *message_ = nullptr;
};

// The row for a field, chosen by its type ("bool", "select", "color", "slider", "oauth",
// "textarea", "secret", anything else a one-line text input). onOAuthStatusChange goes to an
// OAuth row (the login gate's re-check); the sheet passes none.
SettingsRow *makeSettingsRow(const std::shared_ptr<SettingsForm> &form, const FormField &field, QWidget *parent,
                             std::function<void()> onOAuthStatusChange = {});

// The interface texts of the rows, through the host's tables.
QString hostText(const char *key);

} // namespace tovra::host
