// Small helpers the runtime's files share: the log scope, fresh identifiers and the reply
// envelopes of the bridge.
#pragma once

#include "core/base/error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tovra::runtime {

void logWarning(std::string_view message); // scope "runtime"
void logInfo(std::string_view message);
// "[plugin] <message>" in scope "runtime"; level 0 debug, 1 info, 2 warning, 3 error.
void logPlugin(int level, std::string_view message);

int64_t systemNowMs();

// {"id":"<id>","ok":true,"data":<data>}; the data text is inserted unchanged.
std::string okEnvelope(std::string_view id, std::string_view dataJson);
// {"id":"<id>","ok":false,"error":{"code":"<code>","message":"<message>"}}, all escaped.
std::string errorEnvelope(std::string_view id, std::string_view code, std::string_view message);

} // namespace tovra::runtime
