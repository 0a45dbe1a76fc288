// Five plain views that the harness and the tests draw with, each styled by its "className":
// TestStack (a column of its children), TestText ("content"), TestInput (a line edit on
// "bindPath"), TestButton ("label", "onClick") and TestRows (its item slot once per element of
// "rows", each in a row scope with a row path). They stand in for the component library.
#pragma once

namespace tovra::native {

// Registers the five under their names; repeated calls change nothing.
void registerTestViews();

} // namespace tovra::native
