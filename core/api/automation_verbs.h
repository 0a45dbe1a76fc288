// The automation verbs (snapshots, intents, scroll, native handler dispatch) over this handle.
#pragma once

#include "core/api/dispatcher.h"

namespace tovra::api {

Result<std::string> verbViewLogicSnapshot(VerbCall &);   // view.logic_snapshot
Result<std::string> verbAppleSnapshot(VerbCall &);       // apple.snapshot
Result<std::string> verbViewText(VerbCall &);            // view.text
Result<std::string> verbIntentFire(VerbCall &);          // intent.fire
Result<std::string> verbIntentFill(VerbCall &);          // intent.fill
Result<std::string> verbIntentHover(VerbCall &);         // intent.hover
Result<std::string> verbWindowScroll(VerbCall &);        // window.scroll
Result<std::string> verbAppleDispatchHandler(VerbCall &); // apple.dispatch_handler

} // namespace tovra::api
