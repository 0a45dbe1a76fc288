// HTTP for the core over libcurl. The registry client's GET: a fresh client per read, redirects
// followed by hand (at most 3) so that every hop passes the same checks, a body cap and
// time-outs. Plain http is allowed only to a loopback host, so a package cannot be swapped
// on the way from a remote registry. The same checks serve the answer-returning calls below,
// which hand back the status and body of every answer (token endpoints answer 400 bodies).
#pragma once

#include "core/base/error.h"

#include <atomic>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tovra::net {

struct HttpLimits {
    long connectTimeoutMs = 15000;
    // A transfer slower than lowSpeedBytes per second for lowSpeedSeconds is cut off.
    long lowSpeedBytes = 1024;
    long lowSpeedSeconds = 30;
    long totalTimeoutMs = 600000;
    size_t maxBodyBytes = size_t(64) << 20;
    // When set and true, a transfer in progress is abandoned (NetworkError).
    const std::atomic<bool> *abort = nullptr;
};

struct HttpAnswer {
    long status = 0;
    std::string body; // decoded
};

// The decoded body of a 2xx answer. Errors: InvalidUrl (bad scheme, not http or https, or
// no host), InsecureUrl (plain http to a host that is not loopback), HttpNotFound (404),
// HttpServerError (500 and above), HttpStatus (any other status outside 2xx, also a
// redirect beyond the third), ResourceTooLarge (body past the cap), HttpTimeout,
// ConnectionFailed, TlsFailure, NetworkError, OutOfMemory.
Result<std::string> httpGet(std::string_view url, const HttpLimits &limits = {});

// A POST of an application/x-www-form-urlencoded body with "Accept: application/json". A
// redirect is not followed: it is the answer. Errors as for httpGet, without the status ones.
Result<HttpAnswer> httpPostForm(std::string_view url, std::string_view form, const HttpLimits &limits = {});

// A GET with extra header lines ("Name: value"), following at most 3 redirects; the answer of
// the last hop whatever its status. Authorization and Cookie lines go only to hops of the
// first URL's origin, so a redirect elsewhere does not carry the credentials. Errors as for
// httpPostForm.
Result<HttpAnswer> httpGetAnswer(std::string_view url, std::span<const std::string> headers,
                                 const HttpLimits &limits = {});

// Whether the text before the first ":" is a URL scheme (a letter, then letters, digits,
// "+", "-" and ".").
bool hasUrlScheme(std::string_view url);

} // namespace tovra::net
