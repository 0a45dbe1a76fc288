// Prop resolution: types every prop of one node by its component's prop kinds from the
// component catalogue. Expressions are evaluated against the context's state and coerced to
// the kind; handlers pass through untouched; expressions the evaluator leaves for the
// renderer (a live clock, a format kind the core doesn't compute) pass through as objects.
// Keeps nothing between calls; safe on any thread with a context of its own.
#pragma once

#include "core/vocabulary/components.h"
#include "core/ui/directive.h"

#include <string>
#include <string_view>

namespace tovra::ui::prop_resolver {

using PropKind = vocabulary::PropKind;

// The catalogue's kind for the prop of the type; text for an unlisted prop or type.
PropKind lookupPropKind(std::string_view type, std::string_view prop);

// One value as the kind expects it (handler is never passed here). Allocates only text.
json::Value coerce(directive::DirectiveContext &ctx, const json::Value &v, PropKind kind);

// A new object with the props' keys in order; the first error of any prop ends the call.
Result<json::Value> resolveProps(directive::DirectiveContext &ctx, std::string_view type, const json::Value &props);

// The resolved props as the renderer reads them: compact, numbers in plain decimal, and a
// number that is infinite or not-a-number written as null.
void writeResolved(std::string &out, const json::Value &resolved);

} // namespace tovra::ui::prop_resolver
