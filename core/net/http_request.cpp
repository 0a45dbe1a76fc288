#include "core/net/http_request.h"

#include "core/net/curl_support.h"
#include "core/net/http_client.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace tovra::net {

namespace {

struct Exchange {
    const HttpRequest *request = nullptr;
    HttpResponse response;
    bool headSeen = false; // a whole head of some response has arrived
    bool tooLarge = false;
    bool pastDeadline = false;
};

size_t onHeader(char *ptr, size_t size, size_t n, void *user) {
    Exchange &x = *static_cast<Exchange *>(user);
    std::string_view line(ptr, size * n);
    if (line.starts_with("HTTP/")) {
        // A new response (after a redirect or an interim one): its headers replace the last.
        x.response.headers.clear();
        return line.size();
    }
    if (line == "\r\n" || line == "\n") {
        x.headSeen = true;
        return line.size();
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return line.size();
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    x.response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return line.size();
}

size_t onBody(char *ptr, size_t size, size_t n, void *user) {
    Exchange &x = *static_cast<Exchange *>(user);
    size_t len = size * n;
    const HttpRequest &r = *x.request;
    size_t total = r.sharedBodyBytes ? r.sharedBodyBytes->fetch_add(len) + len : x.response.body.size() + len;
    if (total > r.maxBodyBytes) {
        x.tooLarge = true;
        return 0; // aborts the transfer
    }
    x.response.body.append(ptr, len);
    return len;
}

int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    Exchange &x = *static_cast<Exchange *>(user);
    if (std::chrono::steady_clock::now() < *x.request->deadline)
        return 0;
    x.pastDeadline = true;
    return 1;
}

HttpStep stepOf(CURL *h, CURLcode rc, const Exchange &x) {
    if (x.tooLarge)
        return HttpStep::TooLarge;
    if (x.pastDeadline || (rc == CURLE_OPERATION_TIMEDOUT && x.request->deadline &&
                           std::chrono::steady_clock::now() + std::chrono::milliseconds(5) >= *x.request->deadline))
        return HttpStep::Deadline;
    if (rc == CURLE_FILESIZE_EXCEEDED)
        return HttpStep::TooLarge;
    switch (rc) {
    case CURLE_SEND_ERROR:
    case CURLE_ABORTED_BY_CALLBACK:
        return HttpStep::Send;
    case CURLE_TOO_MANY_REDIRECTS:
        return HttpStep::ReceiveHead;
    case CURLE_OPERATION_TIMEDOUT: {
        curl_off_t connected = 0;
        curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected);
        if (connected == 0)
            return HttpStep::Open;
        return x.headSeen ? HttpStep::ReadBody : HttpStep::ReceiveHead;
    }
    default:
        break;
    }
    Error e = curlFailure(rc);
    if (e == Error::ConnectionFailed || e == Error::TlsFailure || e == Error::InvalidUrl)
        // A redirect to a refused scheme or an unreachable host fails after a head arrived.
        return x.headSeen ? HttpStep::ReceiveHead : HttpStep::Open;
    return x.headSeen ? HttpStep::ReadBody : HttpStep::ReceiveHead;
}

struct CurlDeleter {
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

bool isTokenChar(unsigned char c) {
    if (c <= 32 || c >= 127)
        return false;
    return std::string_view("\"(),/:;<=>?@[\\]{}").find(char(c)) == std::string_view::npos;
}

} // namespace

bool isAbsoluteUri(std::string_view url) {
    if (!hasUrlScheme(url) || url.find('\0') != std::string_view::npos)
        return false;
    curlGlobalInit();
    CURLU *u = curl_url();
    if (u == nullptr)
        return false;
    std::string text(url);
    bool ok = curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
    curl_url_cleanup(u);
    return ok;
}

bool headerAllowed(std::string_view name, std::string_view value) {
    if (name.empty())
        return false;
    for (char c : name)
        if (!isTokenChar(static_cast<unsigned char>(c)))
            return false;
    return value.find_first_of("\r\n") == std::string_view::npos && value.find('\0') == std::string_view::npos;
}

std::expected<HttpResponse, HttpStep> httpRequest(const HttpRequest &r) {
    curlGlobalInit();
    std::unique_ptr<CURL, CurlDeleter> c(curl_easy_init());
    if (!c)
        return std::unexpected(HttpStep::Open);
    CURL *h = c.get();
    Exchange x;
    x.request = &r;
    if (r.deadline && std::chrono::steady_clock::now() >= *r.deadline)
        return std::unexpected(HttpStep::Deadline);
    std::unique_ptr<curl_slist, ListDeleter> list;
    auto add = [&](const std::string &line) {
        curl_slist *next = curl_slist_append(list.get(), line.c_str());
        if (next) {
            (void)list.release();
            list.reset(next);
        }
    };
    // No "Expect: 100-continue" round trip before a body.
    add("Expect:");
    for (const auto &[name, value] : r.headers)
        if (headerAllowed(name, value))
            add(value.empty() ? name + ";" : name + ": " + value);

    curl_easy_setopt(h, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, ""); // gzip, deflate and zstd, as built
    curl_easy_setopt(h, CURLOPT_USERAGENT, "tovra");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, r.connectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, r.silentSeconds);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(r.maxBodyBytes));
    if (r.deadline) {
        // The progress callback runs at least once a second, also while nothing arrives.
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &x);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*r.deadline - std::chrono::steady_clock::now());
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(std::max<int64_t>(left.count(), 1)));
    }
    if (r.body) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, r.body->data());
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    } else {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, long(r.maxRedirects));
    }
    if (r.method == "HEAD")
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    else if (r.method != "GET" || r.body)
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.method.c_str());

    CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK)
        return std::unexpected(stepOf(h, rc, x));
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    x.response.status = int(status);
    return std::move(x.response);
}

} // namespace tovra::net
