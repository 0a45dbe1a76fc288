// What both HTTP clients of this folder share of libcurl: its one-time set-up and the error
// name of a failed transfer.
#pragma once

#include "core/base/error.h"

#include <curl/curl.h>

namespace tovra::net {

void curlGlobalInit();

// HttpTimeout, ConnectionFailed (name or connection), TlsFailure, InvalidUrl (malformed or
// a refused scheme), OutOfMemory, or NetworkError for the rest.
Error curlFailure(CURLcode rc);

} // namespace tovra::net
