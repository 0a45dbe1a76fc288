// The rows of the form controls, one function per file of this folder; register.cpp calls
// them all.
#pragma once

namespace tovra::native {

class DispatchTable;

void registerButtons(DispatchTable &table);        // Button
void registerTextFields(DispatchTable &table);     // Input, Textarea
void registerToggles(DispatchTable &table);        // Checkbox, Switch
void registerPickers(DispatchTable &table);        // Select, Combobox, Option
void registerValueFields(DispatchTable &table);    // NumberField, DatePicker, Slider
void registerChoiceGroups(DispatchTable &table);   // RadioGroup, SegmentedControl, Radio

} // namespace tovra::native
