// What the operator files of the evaluator share; not for use outside the evaluator.
#pragma once

#include "core/ui/directive.h"

namespace tovra::ui::directive::ops {

using json::Value;

// The walk itself, depth-counted; eval() adds the out-of-memory frame around it.
Result<Value> evalValue(DirectiveContext &ctx, const Value &v);

// The operator table; evalOp() adds the out-of-memory frame around it.
Result<Value> dispatch(DirectiveContext &ctx, std::string_view op, const Value &expr);

// A required payload member, evaluated; BadDirectivePayload when it is missing.
Result<Value> evalRequired(DirectiveContext &ctx, const Value &expr, std::string_view name);
// A string argument: evaluated and taken in its string form; missing is "".
Result<std::string_view> strArg(DirectiveContext &ctx, const Value &expr, std::string_view name);

// Integral results: the math rule (below 1e15, truncation exact) and the aggregate rule
// (below 9e15, floor exact) turn an integral float into an integer.
Value mathNumber(double d);
Value aggregateNumber(double d);

Value newString(DirectiveContext &ctx, std::string_view s); // copied into the arena

Result<Value> evalStringOp(DirectiveContext &ctx, std::string_view op, const Value &expr);
Result<Value> evalDateOp(DirectiveContext &ctx, std::string_view op, const Value &expr);
Result<Value> evalConcat(DirectiveContext &ctx, const Value &expr);
Result<Value> evalMerge(DirectiveContext &ctx, const Value &expr);
Result<Value> evalCount(DirectiveContext &ctx, const Value &expr);
Result<Value> evalPluralize(DirectiveContext &ctx, const Value &expr);
Result<Value> evalJoin(DirectiveContext &ctx, const Value &expr);
Result<Value> evalNow(DirectiveContext &ctx, const Value &expr);
Result<Value> evalCountdown(DirectiveContext &ctx, const Value &expr);
Result<Value> evalFormat(DirectiveContext &ctx, const Value &expr);

} // namespace tovra::ui::directive::ops
