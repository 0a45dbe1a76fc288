#include "core/net/http_client.h"

#include "core/base/ascii.h"
#include "core/net/curl_support.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <vector>

namespace tovra::net {

namespace {

constexpr int kMaxRedirects = 3;

struct Body {
    std::string data;
    size_t cap = 0;
    bool overflow = false;
};

size_t onData(char *ptr, size_t size, size_t n, void *user) {
    Body &b = *static_cast<Body *>(user);
    size_t len = size * n;
    if (b.data.size() + len > b.cap) {
        b.overflow = true;
        return 0; // aborts the transfer
    }
    b.data.append(ptr, len);
    return len;
}

bool isLoopbackHost(std::string_view host) {
    if (host == "localhost")
        return true;
    std::string h(host);
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') {
        in6_addr a6;
        return inet_pton(AF_INET6, h.substr(1, h.size() - 2).c_str(), &a6) == 1 && IN6_IS_ADDR_LOOPBACK(&a6);
    }
    in_addr a4;
    return inet_pton(AF_INET, h.c_str(), &a4) == 1 && (ntohl(a4.s_addr) >> 24) == 127;
}

struct UrlDeleter {
    void operator()(CURLU *u) const { curl_url_cleanup(u); }
};
struct CurlDeleter {
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};

// Refuses what the client must not fetch: other schemes, no host, plain http off loopback.
Status checkUrl(const std::string &url) {
    if (!hasUrlScheme(url))
        return fail(Error::InvalidUrl);
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u)
        return fail(Error::OutOfMemory);
    if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return fail(Error::InvalidUrl);
    char *scheme = nullptr, *host = nullptr;
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
        return fail(Error::InvalidUrl);
    std::string s(scheme);
    curl_free(scheme);
    if (s != "http" && s != "https")
        return fail(Error::InvalidUrl);
    if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return fail(Error::InvalidUrl);
    std::string h(host);
    curl_free(host);
    if (s == "http" && !isLoopbackHost(h))
        return fail(Error::InsecureUrl);
    return {};
}

Error curlError(CURLcode rc, const Body &body) {
    if (body.overflow || rc == CURLE_FILESIZE_EXCEEDED)
        return Error::ResourceTooLarge;
    return curlFailure(rc);
}

struct SlistDeleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto *abort = static_cast<const std::atomic<bool> *>(user);
    return abort->load() ? 1 : 0;
}

// "scheme://host:port" of an absolute URL, empty when it cannot be read.
std::string originOf(const std::string &url) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return {};
    std::string out;
    for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
        char *text = nullptr;
        if (curl_url_get(u.get(), part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK)
            return {};
        out += text;
        out += '|';
        curl_free(text);
    }
    return out;
}

struct Hop {
    long status = 0;
    std::string body;
    std::string redirect; // the Location of a 3xx answer, absolute
};

struct HopRequest {
    const std::string *form = nullptr; // POST body; none: GET
    std::span<const std::string> headers;
};

// One request to one URL, after the URL checks; redirects are left to the caller.
Result<Hop> performHop(const std::string &url, const HopRequest &req, const HttpLimits &limits) {
    TRY_STATUS(checkUrl(url));
    std::unique_ptr<CURL, CurlDeleter> c(curl_easy_init());
    if (!c)
        return fail(Error::OutOfMemory);
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const std::string &line : req.headers) {
        curl_slist *next = curl_slist_append(headers.get(), line.c_str());
        if (next == nullptr)
            return fail(Error::OutOfMemory);
        (void)headers.release();
        headers.reset(next);
    }
    Body body;
    body.cap = limits.maxBodyBytes;
    CURL *h = c.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, ""); // every encoding the library decodes
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxBodyBytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    if (headers)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (req.form != nullptr) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.form->data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(req.form->size()));
    }
    if (limits.abort != nullptr) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, limits.abort);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }
    CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK)
        return fail(curlError(rc, body));
    Hop hop;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &hop.status);
    char *next = nullptr;
    if (hop.status >= 300 && hop.status <= 399 && curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next) == CURLE_OK &&
        next != nullptr)
        hop.redirect = next;
    hop.body = std::move(body.data);
    return hop;
}

} // namespace

bool hasUrlScheme(std::string_view url) {
    size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0])))
        return false;
    for (char c : url.substr(0, colon))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

Result<std::string> httpGet(std::string_view urlText, const HttpLimits &limits) {
    curlGlobalInit();
    std::string url(urlText);
    for (int hop = 0;; ++hop) {
        Hop answer = TRY(performHop(url, {}, limits));
        long status = answer.status;
        if (status >= 200 && status <= 299)
            return std::move(answer.body);
        if (!answer.redirect.empty() && hop < kMaxRedirects) {
            url = std::move(answer.redirect);
            continue;
        }
        if (status == 404)
            return fail(Error::HttpNotFound);
        if (status >= 500)
            return fail(Error::HttpServerError);
        return fail(Error::HttpStatus);
    }
}

Result<HttpAnswer> httpPostForm(std::string_view urlText, std::string_view form, const HttpLimits &limits) {
    curlGlobalInit();
    std::string url(urlText);
    std::string body(form);
    static const std::string kHeaders[] = {"Accept: application/json",
                                           "Content-Type: application/x-www-form-urlencoded"};
    Hop answer = TRY(performHop(url, {&body, kHeaders}, limits));
    return HttpAnswer{answer.status, std::move(answer.body)};
}

Result<HttpAnswer> httpGetAnswer(std::string_view urlText, std::span<const std::string> headers,
                                 const HttpLimits &limits) {
    curlGlobalInit();
    std::string url(urlText);
    const std::string origin = originOf(url);
    std::vector<std::string> elsewhere; // the headers without credentials
    for (const std::string &line : headers)
        if (!startsWithNoCase(line, "authorization:") && !startsWithNoCase(line, "cookie:"))
            elsewhere.push_back(line);
    for (int hop = 0;; ++hop) {
        bool sameOrigin = hop == 0 || (!origin.empty() && originOf(url) == origin);
        Hop answer = TRY(performHop(url, {nullptr, sameOrigin ? headers : std::span<const std::string>(elsewhere)}, limits));
        if (!answer.redirect.empty() && hop < kMaxRedirects) {
            url = std::move(answer.redirect);
            continue;
        }
        return HttpAnswer{answer.status, std::move(answer.body)};
    }
}

} // namespace tovra::net
