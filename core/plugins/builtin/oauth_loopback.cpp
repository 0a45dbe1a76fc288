// The loopback flow: PKCE (S256), a random state and a listener on 127.0.0.1 that waits on a
// thread of its own for the browser's redirect to "/callback", exchanges the code and stores
// the bundle. Browsers preconnect and probe, so the listener serves every connection that
// comes and ends only on a callback carrying its state (or at its time-out, or at stop()).
#include "core/base/envelope.h"
#include "core/base/thread.h"
#include "core/base/ulid.h"
#include "core/base/base64.h"
#include "core/plugins/builtin/oauth_internal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace tovra::plugins::oauth::detail {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kRequestBytes = 8192;
constexpr size_t kMaxConnections = 8; // served at once; more wait in the backlog
constexpr int kSliceMs = 100;         // how soon a waiting listener sees stop()

constexpr std::string_view kDonePage =
    "<html><body style=\"font:16px sans-serif;text-align:center;padding:3rem\"><h2>\xE2\x9C\x93 Authorized</h2>"
    "<p>You can close this tab and return to the app.</p></body></html>";
constexpr std::string_view kFailedPage =
    "<html><body style=\"font:16px sans-serif;text-align:center;padding:3rem\"><h2>Authorization failed</h2>"
    "<p>Return to the app and try again.</p></body></html>";

std::string base64Url(std::string_view bytes) {
    std::string s = tovra::encodeBase64(bytes);
    while (!s.empty() && s.back() == '=')
        s.pop_back();
    for (char &c : s)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    return s;
}

std::optional<std::string> randomBytes(size_t n) {
    std::string out(n, '\0');
    if (!fillSystemRandom(reinterpret_cast<uint8_t *>(out.data()), n))
        return std::nullopt;
    return out;
}

std::string sha256(std::string_view bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<char *>(md), len);
}

std::string hex(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

// LoopbackArgs: everything the thread needs, owned by it once it runs.
struct Listener {
    State *state = nullptr;
    runtime::SecretHooks secrets; // a copy: the group outlives the call, the pointer may not
    bool hasSecrets = false;
    std::string appId, provider, verifier, expectedState, clientId, redirectUri, tokenEndpoint, userinfoEndpoint;
    int fd = -1;
    State::ListenerPlace place; // set when a newer sign-in of the tovra takes its place
    bool ended() const { return state->stopping() || place.ended->load(); }
};

struct Connection {
    int fd = -1;
    std::string request;
    Clock::time_point deadline;
    bool complete = false;
};

std::string response(bool ok) {
    std::string_view page = ok ? kDonePage : kFailedPage;
    std::string out = ok ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 400 Bad Request\r\n";
    out += "Content-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) +
           "\r\nConnection: close\r\n\r\n";
    out += page;
    return out;
}

// Writes the whole answer unless the peer stops reading for the rest of its time.
void sendAll(int fd, std::string_view text, Clock::time_point deadline) {
    while (!text.empty()) {
        ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            text.remove_prefix(size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{fd, POLLOUT, 0};
            if (left > 0 && ::poll(&p, 1, int(std::min<long long>(left, 1000))) >= 0)
                continue;
        }
        return;
    }
}

bool sameSecret(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The code exchange and the store; true when the bundle was stored.
bool exchangeCode(Listener &l, std::string_view code) {
    const Options &o = l.state->options();
    std::string form = buildForm({{"grant_type", "authorization_code"},
                                  {"code", code},
                                  {"redirect_uri", l.redirectUri},
                                  {"client_id", l.clientId},
                                  {"code_verifier", l.verifier}});
    auto answer = postForm(o, l.tokenEndpoint, form, &l.state->stopFlag());
    if (!answer || !*answer)
        return false;
    auto t = parseTokenResponse((*answer)->body);
    if (!t || t->accessToken.empty() || !t->error.empty())
        return false;
    std::string account = fetchAccount(o, l.userinfoEndpoint, t->accessToken, &l.state->stopFlag());
    if (l.state->stopping())
        return false;
    return storeBundle(l.hasSecrets ? &l.secrets : nullptr, l.appId, l.provider, *t, l.state->now(), account)
        .has_value();
}

enum class Outcome { KeepWaiting, Ended };

// One whole request: anything but the callback with our state gets a 400 and the wait goes on.
Outcome serve(Listener &l, Connection &c) {
    const std::string &req = c.request;
    size_t sp1 = req.find(' ');
    size_t sp2 = sp1 == std::string::npos ? std::string::npos : req.find(' ', sp1 + 1);
    size_t eol = req.find("\r\n");
    if (sp2 == std::string::npos || (eol != std::string::npos && sp2 > eol)) {
        sendAll(c.fd, response(false), c.deadline);
        return Outcome::KeepWaiting;
    }
    std::string_view target = std::string_view(req).substr(sp1 + 1, sp2 - sp1 - 1);
    size_t q = target.find('?');
    std::string_view path = target.substr(0, q);
    std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
    if (path != "/callback" || !sameSecret(queryParam(query, "state").value_or(""), l.expectedState)) {
        sendAll(c.fd, response(false), c.deadline);
        return Outcome::KeepWaiting;
    }
    auto code = queryParam(query, "code");
    bool stored = code && !queryParam(query, "error") && exchangeCode(l, *code);
    // The exchange may have taken its time; the browser gets its page all the same.
    sendAll(c.fd, response(stored), Clock::now() + std::chrono::seconds(5));
    return Outcome::Ended;
}

// Reads what has come; complete once the head has ended, the buffer is full or the peer is done.
void readSome(Connection &c) {
    char buf[kRequestBytes];
    size_t room = kRequestBytes - c.request.size();
    ssize_t n = ::recv(c.fd, buf, room, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (n <= 0) {
        c.complete = true;
        return;
    }
    c.request.append(buf, size_t(n));
    if (c.request.size() >= kRequestBytes || c.request.find("\r\n\r\n") != std::string::npos)
        c.complete = true;
}

void listen(Listener &l) {
    const Options &o = l.state->options();
    auto end = Clock::now() + std::chrono::milliseconds(o.listenWaitMs);
    std::vector<Connection> conns;
    bool ended = false;
    while (!ended && !l.ended()) {
        auto now = Clock::now();
        if (now >= end)
            break;
        auto wake = std::min(end, now + std::chrono::milliseconds(kSliceMs));
        std::vector<pollfd> fds;
        for (const Connection &c : conns) {
            fds.push_back({c.fd, POLLIN, 0});
            wake = std::min(wake, c.deadline);
        }
        bool accepting = conns.size() < kMaxConnections;
        if (accepting)
            fds.push_back({l.fd, POLLIN, 0});
        int waitMs = int(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1));
        if (::poll(fds.data(), fds.size(), waitMs) < 0 && errno != EINTR)
            break;
        for (size_t i = 0; i < conns.size(); ++i)
            if (fds[i].revents != 0)
                readSome(conns[i]);
        if (accepting && fds.back().revents != 0) {
            int fd = ::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0)
                conns.push_back({fd, {}, Clock::now() + std::chrono::milliseconds(o.requestWaitMs), false});
        }
        now = Clock::now();
        for (auto it = conns.begin(); it != conns.end();) {
            if (!ended && it->complete)
                ended = serve(l, *it) == Outcome::Ended;
            if (it->complete || now >= it->deadline) {
                ::close(it->fd);
                it = conns.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const Connection &c : conns)
        ::close(c.fd);
}

// A listening socket on 127.0.0.1 with a port the system picks, and that port.
std::optional<std::pair<int, int>> openListener() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return std::pair{fd, int(ntohs(a.sin_port))};
}

} // namespace

Result<std::string> authorizeLoopback(State &state, std::string_view appId, const runtime::SecretHooks *secrets,
                                      std::string_view provider, const ProviderConfig &p, std::string_view clientId,
                                      std::string_view scopes) {
    if (p.authorizationEndpoint.empty())
        return errorReply("INVALID_PARAMS", "provider has no authorizationEndpoint");
    auto verifierBytes = randomBytes(32);
    if (!verifierBytes)
        return errorReply("INTERNAL", "pkce gen failed");
    std::string verifier = base64Url(*verifierBytes);
    std::string challenge = base64Url(sha256(verifier));
    auto stateBytes = randomBytes(16);
    if (!stateBytes)
        return errorReply("INTERNAL", "state gen failed");
    auto socket = openListener();
    if (!socket)
        return errorReply("NETWORK", "loopback bind failed");
    auto l = std::make_unique<Listener>();
    l->state = &state;
    if (secrets != nullptr) {
        l->secrets = *secrets;
        l->hasSecrets = true;
    }
    l->appId = appId;
    l->provider = provider;
    l->verifier = std::move(verifier);
    l->expectedState = hex(*stateBytes);
    l->clientId = clientId;
    l->redirectUri = "http://127.0.0.1:" + std::to_string(socket->second) + "/callback";
    l->tokenEndpoint = p.tokenEndpoint;
    l->userinfoEndpoint = p.userinfoEndpoint;
    l->fd = socket->first;
    std::string url = p.authorizationEndpoint + "?response_type=code&client_id=" + percentEncode(clientId) +
                      "&redirect_uri=" + percentEncode(l->redirectUri) + "&scope=" + percentEncode(scopes) +
                      "&state=" + l->expectedState + "&code_challenge=" + challenge + "&code_challenge_method=S256";
    auto place = state.takeListenerPlace(appId, l->fd);
    if (!place) {
        ::close(l->fd);
        return errorReply("INTERNAL", "worker spawn failed");
    }
    l->place = *place;
    Listener *owned = l.get();
    auto thread = spawnThread(
        size_t(2) << 20,
        [owned] {
            std::unique_ptr<Listener> own(owned);
            listen(*own);
            // The place goes first: the socket stays open while another may shut it down,
            // and the state is not touched after it (stop() may free it then).
            own->state->leaveListenerPlace(own->place.number);
            ::close(own->fd);
        },
        4096);
    if (!thread) {
        state.leaveListenerPlace(place->number);
        ::close(l->fd);
        return errorReply("INTERNAL", "worker spawn failed");
    }
    (void)l.release();
    thread->detach();
    return okReply("{\"authorize_url\":" + jsonString(url) + "}");
}

} // namespace tovra::plugins::oauth::detail
