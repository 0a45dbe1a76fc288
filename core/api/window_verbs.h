// The window-aware state verbs and the visibility verb, over the runtime's windows.
#pragma once

#include "core/api/dispatcher.h"

namespace tovra::api {

Result<std::string> verbStateMutate(VerbCall &);            // state.mutate
Result<std::string> verbStateBootstrapNamespace(VerbCall &); // state.bootstrap_namespace
Result<std::string> verbWindowStateSnapshot(VerbCall &);    // window.state_snapshot
Result<std::string> verbWindowSetVisibility(VerbCall &);    // window.set_visibility

} // namespace tovra::api
