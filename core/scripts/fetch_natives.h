// The HTTP natives of a script context: fetch (one request on the script's thread) and
// __fetch_all (GET requests of a batch on at most kFetchAllWorkers threads).
#pragma once

#include "core/scripts/js_runtime.h"

#include <JavaScriptCore/JavaScript.h>

#include <optional>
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
// The bodies of a batch share one cap (a request past it fails as unreachable ones do), and
// every request is abandoned at the deadline (*timedOut is then set).
std::string fetchAllJson(const std::vector<std::string> &urls,
                         std::optional<RunClock::time_point> deadline = std::nullopt, bool *timedOut = nullptr);

} // namespace tovra::scripts
