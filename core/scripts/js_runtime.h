// One engine context for one script call. Contexts are created in a context group that the
// calling thread keeps until it ends, or in a group of their own made ahead on another thread
// (a group's contexts must never run on two threads at once; a whole new engine per call
// would cost several times more). Nothing of a context survives it: globals, module variables
// and pending promises die with it.
//
// Every evaluation is a global, non-strict script; promises settle before the outermost
// evaluation returns. A context may run for kDefaultTimeLimitSeconds of wall-clock time from
// its first evaluation, waits inside natives included (they end what they wait on at the
// deadline); past it the context ends with ScriptTimeout and every later evaluation in it
// fails the same way. A context whose heap passes its bound ends the same way with
// ResourceTooLarge, and one whose handle is closing ends at once (ScriptTimeout).
#pragma once

#include "core/base/error.h"

#include <JavaScriptCore/JavaScript.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::scripts {

inline constexpr double kDefaultTimeLimitSeconds = 30;
// The text of an engine exception is cut to this many bytes (at a character boundary).
inline constexpr size_t kMaxExceptionText = 1023;
// The largest JSON text a script call may answer: a reply carrying it still fits one socket
// frame (16 MiB) with its envelope. A larger one is ResourceTooLarge, whatever its size.
inline constexpr size_t kMaxResultBytes = size_t(15) << 20;

// The time limit of every context, read whenever a deadline is checked; tests and
// benchmarks lower it.
void setEvaluationTimeLimit(double seconds);

// The most a call's engine heap may hold (its capacity and the memory its strings and typed
// arrays' buffers report); past it the call ends with ResourceTooLarge. The engine offers no
// bound of its own: the time-limit callback measures the group's heap once the process is past
// the bound, and when an evaluation or its result's serialising ends with the process grown
// by more than the bound since the call began (a buffer filled by one native call passes no
// check of the time limit), a collection counts the call's buffers and the heap is measured.
// A single allocation larger than the rest (one huge string or buffer) is seen after it was made.
inline constexpr size_t kDefaultHeapBytes = size_t(1) << 30;
void setHeapBound(size_t bytes);

using RunClock = std::chrono::steady_clock;
// The deadline of the context evaluating on this thread; none outside an evaluation.
std::optional<RunClock::time_point> runDeadline();
// A native that gave up at the deadline: the evaluation on this thread ends with ScriptTimeout.
void markRunTimedOut();

// A context group (one engine heap and its time limit). The group a thread keeps is used by
// that thread alone; a group made with makeEngineGroup holds one context at a time, used by
// one thread at a time, handed on under a lock (the engine takes its own lock on every call).
class EngineGroup;
using EngineGroupPtr = std::shared_ptr<EngineGroup>;
// RuntimeInit when the engine cannot make one.
Result<EngineGroupPtr> makeEngineGroup();
// A run in the group was ended at its time limit: no further context may be made in it.
bool groupRetired(const EngineGroup &group);
// How many groups made with makeEngineGroup are alive (for tests of their bounds).
size_t madeEngineGroupsAlive();

class JsRuntime {
public:
    // In the calling thread's group. RuntimeInit when the thread's group cannot be made,
    // ContextInit when the context cannot.
    static Result<std::unique_ptr<JsRuntime>> create();
    // In the given group, which must have no other live context. ContextInit when it fails.
    static Result<std::unique_ptr<JsRuntime>> create(EngineGroupPtr group);
    ~JsRuntime();
    JsRuntime(const JsRuntime &) = delete;
    JsRuntime &operator=(const JsRuntime &) = delete;

    JSGlobalContextRef context() const { return ctx_; }
    const EngineGroupPtr &group() const { return group_; }

    // A context prepared ahead starts its time limit afresh at its caller's first evaluation.
    void restartClock();

    // Evaluates text under "prelude.js" and drops its value. On an exception: Eval, with the
    // exception's text in *message when given.
    Status evalPrelude(std::string_view text, std::string *message = nullptr);
    // The same for a text already converted (a fixed text converted once).
    Status evalPrelude(JSStringRef text, std::string *message = nullptr);
    // The same, answering the text's completion value.
    Result<JSValueRef> evalPreludeValue(JSStringRef text, std::string *message = nullptr);

    // Runs code inside an async function after `globalThis.input = <input>;` (when given),
    // then answers the JSON text of the global `output` it left ("null" when none). A compile
    // error, a throw or a rejection is Eval with the text in *message: the engine's string
    // form of the exception, or for a throw inside the function "Error: " + its message, a
    // line feed and its stack. ResourceTooLarge when that JSON text is longer than
    // kMaxResultBytes.
    Result<std::string> evalToJson(std::string_view code, std::optional<std::string_view> input,
                                   std::string_view fileName, std::string &message);

    // The engine's string form of an exception value (name: message, no stack), cut to
    // kMaxExceptionText bytes; "" when the conversion fails.
    std::string exceptionText(JSValueRef exception) const;

    // A new TypeError of the context's own constructor.
    JSValueRef makeTypeError(std::string_view message) const;
    static JSValueRef makeTypeError(JSContextRef ctx, std::string_view message);

private:
    JsRuntime(EngineGroupPtr group, JSGlobalContextRef ctx) : group_(std::move(group)), ctx_(ctx) {}
    // Evaluates one text; ScriptTimeout when the limit ended it, Eval with *exception set
    // when it threw.
    Result<JSValueRef> evaluate(JSStringRef text, std::string_view fileName, JSValueRef *exception);
    Result<std::string> takeOutput(std::string &message);

    friend std::optional<RunClock::time_point> runDeadline();
    friend void markRunTimedOut();
    RunClock::time_point deadline() const;

    EngineGroupPtr group_; // released after the context
    JSGlobalContextRef ctx_;
    bool terminated_ = false;
    std::optional<RunClock::time_point> started_; // the first evaluation
    bool nativeTimedOut_ = false;
    bool overHeap_ = false; // ended for its heap: every later evaluation is ResourceTooLarge
    // While evalToJson runs: the process's resident bytes when it began (0: none, or
    // unknown), whether no other call was going then, and the count of calls begun with it.
    size_t startRss_ = 0;
    bool alone_ = false;
    uint64_t begunAt_ = 0;
    // After an evaluation: the process grew past the heap's bound since the call began and the
    // call's own heap, its buffers counted, holds more than the bound.
    bool outgrewBound();

public:
    // The process grew past the heap's bound since this call began, no other call going since.
    bool grewAlone(size_t rss) const;
};

} // namespace tovra::scripts
