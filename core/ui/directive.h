// The expression evaluator of the UI language. An expression is an object whose member `op`
// is a string naming one of 44 operators; evaluating a value replaces every expression in it
// by its result and copies everything else through. Results share structure with their
// inputs (state values, literal payloads and strings are referenced), so the input and the
// state root must outlive the result; everything new is built in the context's arena.
//
// Pure apart from `now` (the wall clock) and `data` (the rows source). No state, no lock:
// runs on the caller's thread. Nesting is bounded by the JSON reader's depth limit, so a
// value built by hand cannot drive the walk into unbounded recursion (TooDeep).
#pragma once

#include "core/base/arena.h"
#include "core/base/error.h"
#include "core/base/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace tovra::ui::directive {

// The only way `data` reaches stored records: answers a list reply text ({"items":[...]})
// allocated in the arena, or nothing.
struct RowsSource {
    void *ctx = nullptr;
    std::optional<std::string_view> (*fn)(void *ctx, std::string_view collection, std::string_view query,
                                          Arena &arena) = nullptr;
};

struct DirectiveContext {
    Arena &arena;
    json::Value root;                   // what JSON pointers resolve against
    std::optional<std::string_view> now; // returned by `now` with format "iso"
    std::optional<RowsSource> rows;
    uint32_t depth = 0; // nesting reached by the walk; the evaluator keeps it
};

// The deepest nesting the walk follows: the JSON reader's own limit.
uint32_t maxDepth();

Result<json::Value> eval(DirectiveContext &ctx, const json::Value &v);
Result<json::Value> evalOp(DirectiveContext &ctx, std::string_view op, const json::Value &expr);

// Conversions shared by the operators and by prop resolution.
bool truthy(const json::Value &v);
double toNumber(const json::Value &v); // NaN when the value reads as no number
void writeAsString(std::string &out, const json::Value &v);
// A string's own bytes, or the string form of any other value as a new text in the arena.
std::string_view valueToString(DirectiveContext &ctx, const json::Value &v);

// The value at a JSON pointer, or none. Never allocates.
const json::Value *jsonPointer(const json::Value &root, std::string_view pointer);

// "/state/_router/stacks/<key>/stack".
std::string formatRouterStackPath(std::string_view key);

// Kinds of `format` that the core computes; every other kind is left to the renderer.
bool isCoreFormatKind(std::string_view kind);
// Unit name to milliseconds: day(s), hour(s), minute(s), second(s); 1 for any other.
double unitMs(std::string_view unit);
std::string formatCore(std::string_view kind, double v);
std::string humanBytes(double v, bool rate);

} // namespace tovra::ui::directive
