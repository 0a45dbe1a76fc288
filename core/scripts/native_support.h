// What every native of a script context shares: its host, its TypeErrors, and the guard
// that keeps C++ exceptions out of the engine's frames.
#pragma once

#include "core/scripts/js_runtime.h"
#include "core/scripts/js_text.h"
#include "core/scripts/script_host.h"

#include <new>

namespace tovra::scripts {

inline ScriptHost *hostOf(JSContextRef ctx) {
    return static_cast<ScriptHost *>(JSObjectGetPrivate(JSContextGetGlobalObject(ctx)));
}

inline JSValueRef throwType(JSContextRef ctx, JSValueRef *exception, std::string_view message) {
    *exception = JsRuntime::makeTypeError(ctx, message);
    return JSValueMakeUndefined(ctx);
}

// No C++ exception may unwind through the engine's frames: memory running out inside a
// native is the script's "oom".
template <class Body> JSValueRef guarded(JSContextRef ctx, JSValueRef *exception, Body body) {
    try {
        return body();
    } catch (...) {
        return throwType(ctx, exception, "oom");
    }
}

inline void setMember(JSContextRef ctx, JSObjectRef obj, std::string_view name, JSValueRef value) {
    JsString n(name);
    JSObjectSetProperty(ctx, obj, n.get(), value, kJSPropertyAttributeNone, nullptr);
}

} // namespace tovra::scripts
