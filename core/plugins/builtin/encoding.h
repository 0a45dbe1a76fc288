// The encoding plugin: bytes to and from Base64, Base32, Base58, hexadecimal and Ascii85.
// Bytes cross as standard base64 in "bytes_b64": an encode action takes "bytes_b64" and
// answers "out", a decode action takes "s" and answers "bytes_b64". No state.
#pragma once

#include "core/plugins/plugin.h"

namespace tovra::plugins::encoding {

// The plugin's dispatch (ctx unused). Errors: INVALID_PARAMS and UNKNOWN_ACTION replies.
Result<std::string> dispatch(void *ctx, std::string_view action, std::string_view paramsJson,
                             const PluginHost &host);

} // namespace tovra::plugins::encoding
