#include "Tovra/AppSettingsSheet/oauth_connection.h"

#include "Tovra/AppSettingsSheet/settings_request.h"
#include "Tovra/Runtime/host_log.h"
#include "Tovra/Shell/l10n.h"

#include <algorithm>
#include <cctype>

namespace tovra::host {

namespace {

constexpr std::string_view kTag = "oauth";

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// A URL's scheme and host (for the check and the log: never its query, which carries the
// flow's state). False when the text is no URL: no scheme, or a space or control character.
bool splitUrl(std::string_view url, std::string &scheme, std::string &host) {
    scheme.clear();
    host.clear();
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F)
            return false;
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0])))
        return false;
    for (char c : url.substr(0, colon))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    scheme = lower(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//"))
        return true;
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':'))
            return false;
        host = lower(authority.substr(0, close + 1));
    } else {
        host = lower(authority.substr(0, authority.find(':')));
    }
    return true;
}

bool loopbackHost(const std::string &host) {
    if (host == "localhost" || host == "[::1]")
        return true;
    // 127.0.0.0/8 in dotted form.
    if (!host.starts_with("127."))
        return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.')
            ++dots;
        else if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return dots == 3;
}

const json::Value *dataOf(const std::optional<Reply> &r) { return r ? r->data() : nullptr; }

double seconds(const json::Value *d, std::string_view name, double fallback) {
    const json::Value *v = d ? d->find(name) : nullptr;
    if (v && v->isInt())
        return double(v->asInt());
    if (v && v->isFloat())
        return v->asFloat();
    return fallback;
}

} // namespace

bool browserUrlAllowed(std::string_view url) {
    std::string scheme, host;
    if (!splitUrl(url, scheme, host))
        return false;
    return !host.empty() && (scheme == "https" || (scheme == "http" && loopbackHost(host)));
}

std::shared_ptr<OAuthConnection> OAuthConnection::make(std::string appId, std::shared_ptr<TovraClient> client,
                                                       SettingsField field, OAuthPlatform platform) {
    return std::shared_ptr<OAuthConnection>(
        new OAuthConnection(std::move(appId), std::move(client), std::move(field), std::move(platform)));
}

OAuthConnection::OAuthConnection(std::string appId, std::shared_ptr<TovraClient> client, SettingsField field,
                                 OAuthPlatform p)
    : appId_(std::move(appId)), client_(std::move(client)), field_(std::move(field)), platform_(std::move(p)),
      provider_(field_.provider.value_or("")) {}

void OAuthConnection::onMain(std::function<void(OAuthConnection &)> fn) {
    auto self = shared_from_this();
    platform_.toMain([self, fn = std::move(fn)] {
        fn(*self);
        if (self->changed)
            self->changed();
    });
}

json::Value OAuthConnection::authorizeParams(Arena &a) const {
    json::Value p = json::Value::object();
    p.append(a, "provider", json::Value::string(a, provider_));
    auto text = [&](std::string_view name, const std::optional<std::string> &v) {
        if (v)
            p.append(a, name, json::Value::string(a, *v));
    };
    text("clientId", field_.clientId);
    if (field_.scopes) {
        json::Value scopes = json::Value::array();
        for (const std::string &s : *field_.scopes)
            scopes.push(a, json::Value::string(a, s));
        p.append(a, "scopes", scopes);
    }
    text("flow", field_.flow);
    text("authorizationEndpoint", field_.authorizationEndpoint);
    text("tokenEndpoint", field_.tokenEndpoint);
    text("deviceAuthorizationEndpoint", field_.deviceAuthorizationEndpoint);
    text("userinfoEndpoint", field_.userinfoEndpoint);
    return p;
}

bool OAuthConnection::statusConnected() {
    auto r = bridgeRequest(*client_, appId_, kTag, "oauth.status", {{"provider", provider_}});
    const json::Value *d = dataOf(r);
    return d != nullptr && d->trueAt("connected");
}

void OAuthConnection::refreshStatus() {
    auto self = shared_from_this();
    platform_.background([self] {
        bool connected = self->statusConnected();
        self->onMain([connected](OAuthConnection &c) {
            c.connected_ = connected;
            if (c.onStatusChange)
                c.onStatusChange();
        });
    });
}

void OAuthConnection::connect() {
    if (busy_)
        return;
    busy_ = true;
    note_.clear();
    if (changed)
        changed();
    auto self = shared_from_this();
    platform_.background([self] {
        Arena a;
        auto r = bridgeRequest(*self->client_, self->appId_, kTag, "oauth.authorize", self->authorizeParams(a));
        const json::Value *d = dataOf(r);
        auto open = [self](std::string url) {
            self->onMain([url = std::move(url)](OAuthConnection &c) {
                if (browserUrlAllowed(url)) {
                    c.platform_.openUrl(url);
                } else {
                    std::string scheme, host;
                    splitUrl(url, scheme, host);
                    hostLog("[oauth] not opening an address that is neither https nor http to this machine (" +
                            scheme + "://" + host + ")");
                }
            });
        };
        std::string scheme, host;
        if (const json::Value *u = d ? d->findString("authorize_url") : nullptr;
            u && splitUrl(u->asString(), scheme, host)) {
            open(std::string(u->asString()));
            std::string opening = L10n::t("Opening browser to authorize…");
            self->onMain([opening](OAuthConnection &c) { c.note_ = opening; });
            self->pollLoopback();
            return;
        }
        if (const json::Value *code = d ? d->findString("user_code") : nullptr) {
            if (const json::Value *v = d->findString("verification_uri"); v && splitUrl(v->asString(), scheme, host))
                open(std::string(v->asString()));
            std::string line = "Code: " + std::string(code->asString());
            self->onMain([line](OAuthConnection &c) { c.note_ = line; });
            double interval = std::max(3.0, seconds(d, "interval", 5));
            double limit = seconds(d, "expires_in", -1);
            self->pollDevice(interval, limit >= 0 ? limit + 30 : 600);
            return;
        }
        self->finish(false, (r ? r->errorMessage() : std::nullopt).value_or("authorize failed"));
    });
}

void OAuthConnection::finish(bool connected, std::string note) {
    onMain([connected, note = std::move(note)](OAuthConnection &c) {
        c.busy_ = false;
        c.note_ = note;
        if (connected) {
            c.connected_ = true;
            if (c.onStatusChange)
                c.onStatusChange();
        }
    });
}

void OAuthConnection::pollLoopback() {
    for (int i = 0; i < kLoopbackPolls; ++i) {
        platform_.sleep(kLoopbackPause);
        if (statusConnected()) {
            finish(true, "");
            return;
        }
    }
    finish(false, L10n::t("Timed out — try again"));
}

void OAuthConnection::pollDevice(double interval, double limit) {
    double waited = 0;
    while (waited + interval <= limit) {
        platform_.sleep(interval);
        waited += interval;
        auto r = bridgeRequest(*client_, appId_, kTag, "oauth.poll", {{"provider", provider_}});
        const json::Value *d = dataOf(r);
        std::string status(d ? d->stringOr("status", "") : "");
        if (status == "connected") {
            finish(true, "");
            return;
        }
        if (status == "denied" || status == "expired") {
            finish(false, status);
            return;
        }
        if (status == "slow_down")
            interval += 5;
    }
    finish(false, L10n::t("Timed out — try again"));
}

void OAuthConnection::disconnect() {
    auto self = shared_from_this();
    platform_.background([self] {
        bridgeRequest(*self->client_, self->appId_, kTag, "oauth.logout", {{"provider", self->provider_}});
        self->onMain([](OAuthConnection &c) {
            c.connected_ = false;
            c.note_.clear();
            if (c.onStatusChange)
                c.onStatusChange();
        });
    });
}

} // namespace tovra::host
