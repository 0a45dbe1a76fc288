// Small helpers the runtime's files share: the log scope, fresh identifiers and the reply
// envelopes of the bridge.
#pragma once

#include "core/base/envelope.h"
#include "core/base/error.h"
#include "core/base/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::runtime {

void logWarning(std::string_view message); // scope "runtime"
void logInfo(std::string_view message);
// "[plugin] <message>" in scope "runtime"; level 0 debug, 1 info, 2 warning, 3 error.
void logPlugin(int level, std::string_view message);

int64_t systemNowMs();

// The collection's "schema" object (an empty object when it declares none), or none when the
// manifest does not declare the collection.
std::optional<json::Value> lookupSchema(const json::Value &manifest, std::string_view collection);

// The bridge's replies are written by the core's one set of envelope writers.
using ::tovra::errorEnvelope;
using ::tovra::okEnvelope;

} // namespace tovra::runtime
