// The HTTP natives of a script context: fetch (one request on the script's thread) and
// __fetch_all (GET requests of a batch on at most kFetchAllWorkers threads).
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <string>
#include <string_view>
#include <vector>

namespace tovra::scripts {

inline constexpr size_t kFetchAllWorkers = 16;

JSValueRef fetchNative(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                       JSValueRef *exception);
JSValueRef fetchAllNative(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                          JSValueRef *exception);

// The batch behind __fetch_all: one {"status","ok","body"} element per URL, in input order.
std::string fetchAllJson(const std::vector<std::string> &urls);

} // namespace tovra::scripts
