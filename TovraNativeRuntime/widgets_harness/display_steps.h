// The harness's step and census fields for the text and display views: the `link` step (a
// rich text's n-th link, as a click on it), and per entry `value` (a bar's filled fraction),
// `runs` (a rich text's runs) and `image` (the size of a loaded picture).
#pragma once

#include "TovraNativeRuntime/core/value.h"

#include <functional>
#include <string>

class QWidget;

namespace tovra::native::harness {

// Runs `link`; false for another step name. Throws std::runtime_error for a malformed argument.
bool runDisplayStep(const std::function<QWidget *(const std::string &)> &find, const std::string &name,
                    const Value &arg);
void addDisplayFields(QWidget *w, Object &entry);

} // namespace tovra::native::harness
