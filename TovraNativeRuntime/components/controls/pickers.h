// What the pickers share with the other choice controls.
#pragma once

#include "TovraNativeRuntime/components/controls/field_rules.h"
#include "TovraNativeRuntime/widgets/component.h"

#include <QString>

#include <vector>

namespace tovra::native {

// The combobox's filter: every choice for an empty query, else those whose label contains
// the query, ignoring case. Values are not searched.
std::vector<OptionSpec> filterChoices(const std::vector<OptionSpec> &choices, const QString &query);

// A lone Option or Radio: its label in the caption style (an empty one shows nothing).
ComponentFactory optionLabelFactory();

} // namespace tovra::native
