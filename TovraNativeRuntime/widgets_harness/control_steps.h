// The harness's steps and census fields for the form controls: keys sent to a control's
// editor, picking a choice and moving a slider or date picker to a value as a user would, and
// per entry the control's `value`, its `options` and the text its editor shows.
#pragma once

#include "TovraNativeRuntime/core/value.h"

#include <functional>
#include <string>

class QWidget;

namespace tovra::native {

class NativeHostView;

namespace harness {

// The widget that takes a control's keys: its editor when it has one, else itself.
QWidget *editorOf(QWidget *w);

// {"key":[key,name]}, {"pick":[key,value]}, {"setValue":[key,value]}; false for another name.
// Throws std::runtime_error for a malformed argument or a choice that is not there.
bool runControlStep(const std::function<QWidget *(const std::string &)> &find, const std::string &name,
                    const Value &arg);

// `value`, `options` and the editor's `text` of a control's entry.
void addControlFields(QWidget *w, Object &entry);
// The entries of the combobox lists, which lie over the window outside their view.
void appendControlParts(NativeHostView &view, const std::function<std::string(const QWidget *)> &keyOf,
                        List &widgets);

} // namespace harness
} // namespace tovra::native
