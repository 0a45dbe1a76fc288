#include "Tovra/Web/web_serve.h"

#include "Tovra/Runtime/host_log.h"
#include "Tovra/Web/web_content_policy.h"
#include "core/base/arena.h"
#include "core/base/io.h"
#include "core/base/json.h"

#include <array>
#include <utility>

namespace tovra::host::web {

namespace {

// The web folder holds the page, its script and its styles: far below this.
constexpr size_t kMaxFileBytes = size_t(32) << 20;

constexpr std::string_view kBootRequest = R"({"id":"__boot__","action":"tovra.getManifest","params":{}})";

void replaceAll(std::string &text, std::string_view from, std::string_view to) {
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

bool plainTag(std::string_view s) {
    if (s.empty() || s.size() > 35)
        return false;
    for (unsigned char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

// A page global's value: a JSON string literal that cannot end the script element.
std::string scriptLiteral(std::string_view text) { return escapeForElement(jsString(text), true); }

} // namespace

std::string_view mimeType(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTypes = {{
        {".html", "text/html; charset=utf-8"},
        {".js", "application/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".wasm", "application/wasm"},
    }};
    for (const auto &[suffix, type] : kTypes)
        if (path.ends_with(suffix))
            return type;
    return "application/octet-stream";
}

std::string jsString(std::string_view text) {
    std::string out;
    json::appendQuoted(out, text);
    return out;
}

std::string escapeForElement(std::string text, bool json) {
    replaceAll(text, "</", "<\\/");
    if (json)
        replaceAll(text, "<!--", "\\u003c!--");
    return text;
}

std::string localeTag(const std::optional<std::string> &locale, std::string_view hostLanguage) {
    std::string tag(locale && plainTag(*locale) ? std::string_view(*locale) : hostLanguage);
    if (!plainTag(tag))
        tag = "en";
    for (char &c : tag)
        if (c == '_')
            c = '-';
    return tag;
}

std::string bootData(const std::optional<std::string> &reply, std::string_view appId, std::string_view tag,
                     std::string_view nonce) {
    std::string style;
    std::string data = "null";
    if (reply) {
        Arena arena;
        auto parsed = json::parse(arena, *reply);
        const json::Value *pkg = parsed && parsed->isObject() ? parsed->findObject("data") : nullptr;
        if (pkg != nullptr) {
            if (const json::Value *css = pkg->findString("css"))
                style = withoutRemoteReferences(css->asString());
            data = escapeForElement(json::toString(*pkg), true);
        }
    }
    std::string out = contentPolicyElement(nonce);
    if (!style.empty()) {
        out += R"(<style id="tovra-css">)";
        out += escapeForElement(std::move(style), false);
        out += "</style>";
    }
    out += R"(<script nonce=")";
    out += nonce;
    out += R"(">window.__TOVRA_NATIVE=true;window.__TOVRA_APP_ID=)";
    out += scriptLiteral(appId);
    out += ";window.__TOVRA_LOCALE=";
    out += scriptLiteral(tag);
    out += ";window.__TOVRA_DATA=";
    out += data;
    out += ";</script>";
    return out;
}

std::string injectBootData(std::string page, const ServeContext &ctx) {
    if (!json::isValidUtf8(page))
        return page;
    std::optional<std::string> reply;
    if (ctx.client != nullptr)
        reply = ctx.client->dispatch(ctx.appId, std::string(kBootRequest));
    std::string tag = localeTag(ctx.locale, ctx.hostLanguage);
    hostLog("locale", "web inject app=" + ctx.appId + " locale=" + tag + " per-window=" + (ctx.locale ? *ctx.locale : "nil"));
    std::string boot = bootData(reply, ctx.appId, tag, ctx.nonce.empty() ? freshNonce() : ctx.nonce);
    size_t at = page.find("</head>");
    page.insert(at == std::string::npos ? 0 : at, boot);
    return page;
}

std::optional<std::string> scriptHandlerOf(std::string_view request) {
    if (request.find("scripts.") == std::string_view::npos)
        return std::nullopt;
    Arena arena;
    auto parsed = json::parse(arena, request);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    const json::Value *action = parsed->findString("action");
    if (action == nullptr || !action->asString().starts_with("scripts."))
        return std::nullopt;
    json::Value handler = json::Value::object();
    handler.append(arena, "action", *action);
    if (const json::Value *params = parsed->find("params"))
        handler.append(arena, "params", *params);
    return json::toString(handler);
}

std::vector<std::string> snapshotEvents(std::string_view snapshot) {
    std::vector<std::string> out;
    Arena arena;
    auto parsed = json::parse(arena, snapshot);
    if (!parsed || !parsed->isObject())
        return out;
    for (std::string_view ns : {"form", "settings", "state", "t"}) {
        const json::Value *v = parsed->findObject(ns);
        if (v == nullptr)
            continue;
        std::string ev = R"({"type":"event","kind":"state.changed","path":"/)";
        ev += ns;
        ev += R"(","value":)";
        json::write(*v, ev);
        ev += '}';
        out.push_back(std::move(ev));
    }
    return out;
}

ServeResult serve(std::optional<std::string_view> path, const ServeContext &ctx) {
    if (!path)
        return {ServeOutcome::urlInvalid, {}, {}};
    std::string_view p = *path;
    if (p.empty() || p == "/")
        p = "/index.html";
    if (p.find("..") != std::string_view::npos)
        return {ServeOutcome::denied, {}, {}};
    // Only absolute paths name files of the folder; a NUL would cut the name short.
    if (p.front() != '/' || p.find('\0') != std::string_view::npos)
        return {ServeOutcome::notFound, {}, {}};
    auto content = Io().readFile(ctx.webRoot + std::string(p), kMaxFileBytes);
    if (!content)
        return {ServeOutcome::notFound, {}, {}};
    ServeResult result{ServeOutcome::ok, std::string(mimeType(p)), std::move(*content)};
    if (p == "/index.html")
        result.body = injectBootData(std::move(result.body), ctx);
    return result;
}

} // namespace tovra::host::web
