#include "core/scripts/js_runtime.h"

#include "core/scripts/js_text.h"

#include <jsc/jsc.h>

#include <atomic>
#include <mutex>

// Exported by the engine's library, declared in no installed header.
extern "C" {
typedef bool (*JSShouldTerminateCallback)(JSContextRef ctx, void *context);
void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit, JSShouldTerminateCallback callback,
                                         void *context);
}

namespace tovra::scripts {

namespace {

std::atomic<double> gTimeLimit{kDefaultTimeLimitSeconds};

// The calling thread's group, released when the thread ends.
struct ThreadEngine {
    JSContextGroupRef group = nullptr;
    double limit = 0; // the one the group has
    std::atomic<bool> timedOut{false};

    ~ThreadEngine() {
        if (group)
            JSContextGroupRelease(group);
    }
};
thread_local ThreadEngine tEngine;

bool shouldTerminate(JSContextRef, void *engine) {
    static_cast<ThreadEngine *>(engine)->timedOut.store(true);
    return true;
}

void configureOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // With signal-based traps the time limit never fires under ThreadSanitizer.
        jsc_options_set_boolean("usePollingTraps", TRUE);
    });
}

ThreadEngine *threadEngine() {
    configureOnce();
    if (tEngine.group == nullptr)
        tEngine.group = JSContextGroupCreate();
    if (tEngine.group == nullptr)
        return nullptr;
    double want = gTimeLimit.load();
    if (tEngine.limit != want) {
        JSContextGroupSetExecutionTimeLimit(tEngine.group, want, shouldTerminate, &tEngine);
        tEngine.limit = want;
    }
    return &tEngine;
}

// A terminated evaluation can leave the termination pending in the engine, and the next
// context created in that group would abort. One more evaluation lets the engine raise and
// clear it; the group is then dropped (it lives on until this context is released), so the
// thread's next call starts in a new one.
void retireGroup(JSGlobalContextRef ctx) {
    static const JsString &zero = *new JsString("0");
    JSValueRef ignored = nullptr;
    JSEvaluateScript(ctx, zero.get(), nullptr, nullptr, 1, &ignored);
    if (tEngine.group) {
        JSContextGroupRelease(tEngine.group);
        tEngine.group = nullptr;
        tEngine.limit = 0;
    }
}

// A global object class of its own, so the global can carry the script host as private data.
JSClassRef globalClass() {
    static JSClassRef cls = [] {
        JSClassDefinition def = kJSClassDefinitionEmpty;
        def.className = "global";
        return JSClassCreate(&def);
    }();
    return cls;
}

constexpr std::string_view kTail =
    "\n})().catch(e => { var m = (e && e.message) ? e.message : String(e); var s = (e && e.stack) ? (\"\\n\" + "
    "e.stack) : \"\"; globalThis.__task_error = m + s; });\n";
static_assert(kTail.size() == 154);

// A value JSON.stringify drops (a function, a symbol) stands as null, so the answer is JSON.
constexpr std::string_view kEpilogue =
    "(function () {\n"
    "  if (typeof globalThis.__task_error === 'string') {\n"
    "    var t = globalThis.__task_error; globalThis.__task_error = undefined; globalThis.output = undefined;\n"
    "    throw new Error(t);\n"
    "  }\n"
    "  if (globalThis.output !== undefined) {\n"
    "    var o = globalThis.output; globalThis.output = undefined;\n"
    "    var j = JSON.stringify(o);\n"
    "    return j === undefined ? 'null' : j;\n"
    "  }\n"
    "  return JSON.stringify(null);\n"
    "})()\n";

// Engine strings are reference-counted across threads; these few live for the process.
const JsString &epilogueText() {
    static const JsString &s = *new JsString(kEpilogue);
    return s;
}

const JsString &typeErrorName() {
    static const JsString &s = *new JsString("TypeError");
    return s;
}

// At most max bytes, not ending inside a character.
void cutAtCharacter(std::string &s, size_t max) {
    if (s.size() <= max)
        return;
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    s.resize(n);
}

} // namespace

void setEvaluationTimeLimit(double seconds) { gTimeLimit.store(seconds); }

Result<std::unique_ptr<JsRuntime>> JsRuntime::create() {
    ThreadEngine *engine = threadEngine();
    if (engine == nullptr)
        return fail(Error::RuntimeInit);
    JSGlobalContextRef ctx = JSGlobalContextCreateInGroup(engine->group, globalClass());
    if (ctx == nullptr)
        return fail(Error::ContextInit);
    return std::unique_ptr<JsRuntime>(new JsRuntime(ctx));
}

JsRuntime::~JsRuntime() { JSGlobalContextRelease(ctx_); }

Result<JSValueRef> JsRuntime::evaluate(JSStringRef text, std::string_view fileName, JSValueRef *exception) {
    if (terminated_)
        return fail(Error::ScriptTimeout);
    ThreadEngine *engine = threadEngine();
    if (engine == nullptr)
        return fail(Error::RuntimeInit);
    engine->timedOut.store(false);
    JsString name(fileName);
    JSValueRef exc = nullptr;
    JSValueRef v = JSEvaluateScript(ctx_, text, nullptr, name.get(), 1, &exc);
    // A limit hit inside a promise job ends the evaluation without an exception.
    if (engine->timedOut.exchange(false)) {
        terminated_ = true;
        retireGroup(ctx_);
        return fail(Error::ScriptTimeout);
    }
    if (v == nullptr) {
        *exception = exc;
        return fail(Error::Eval);
    }
    return v;
}

Status JsRuntime::evalPrelude(std::string_view text, std::string *message) {
    JsString src(text);
    JSValueRef exc = nullptr;
    auto r = evaluate(src.get(), "prelude.js", &exc);
    if (!r) {
        if (r.error() == Error::Eval && message)
            *message = exceptionText(exc);
        return fail(r.error());
    }
    return {};
}

Result<std::string> JsRuntime::evalToJson(std::string_view code, std::optional<std::string_view> input,
                                          std::string_view fileName, std::string &message) {
    std::string text;
    text.reserve(code.size() + kTail.size() + 64 + (input ? input->size() : 0));
    if (input) {
        text += "globalThis.input = ";
        text += *input;
        text += ";\n";
    }
    text += ";(async () => {\n";
    text += code;
    text += kTail;
    JSValueRef exc = nullptr;
    {
        JsString src(text);
        auto r = evaluate(src.get(), fileName, &exc);
        if (!r) {
            if (r.error() == Error::Eval)
                message = exceptionText(exc);
            return fail(r.error());
        }
    }
    auto r = evaluate(epilogueText().get(), "epilogue.js", &exc);
    if (!r) {
        if (r.error() == Error::Eval)
            message = exceptionText(exc);
        return fail(r.error());
    }
    auto json = valueToUtf8(ctx_, *r);
    if (!json)
        return fail(Error::Eval);
    return std::move(*json);
}

std::string JsRuntime::exceptionText(JSValueRef exception) const {
    if (exception == nullptr)
        return {};
    std::string s = valueToUtf8(ctx_, exception).value_or("");
    cutAtCharacter(s, kMaxExceptionText);
    return s;
}

JSValueRef JsRuntime::makeTypeError(std::string_view message) const { return makeTypeError(ctx_, message); }

JSValueRef JsRuntime::makeTypeError(JSContextRef ctx, std::string_view message) {
    JSValueRef msg = makeString(ctx, message);
    JSValueRef ctor = JSObjectGetProperty(ctx, JSContextGetGlobalObject(ctx), typeErrorName().get(), nullptr);
    JSObjectRef ctorObj = ctor && JSValueIsObject(ctx, ctor) ? JSValueToObject(ctx, ctor, nullptr) : nullptr;
    JSValueRef exc = nullptr;
    JSObjectRef err = ctorObj ? JSObjectCallAsConstructor(ctx, ctorObj, 1, &msg, &exc) : nullptr;
    // A script that replaced TypeError still gets an error object with the message.
    return err ? err : JSObjectMakeError(ctx, 1, &msg, nullptr);
}

} // namespace tovra::scripts
