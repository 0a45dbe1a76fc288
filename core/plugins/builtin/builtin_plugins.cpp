#include "core/plugins/builtin/builtin_plugins.h"

#include "core/base/json.h"
#include "core/plugins/builtin/clipboard.h"
#include "core/plugins/builtin/encoding.h"
#include "core/plugins/builtin/fs.h"
#include "core/plugins/builtin/hotkey.h"
#include "core/plugins/builtin/oauth.h"
#include "core/plugins/builtin/sysinfo.h"

#include <array>
#include <initializer_list>

namespace tovra::plugins::builtin {

struct States {
    sysinfo::State sysinfo;
    hotkey::State hotkey;
    fs::State fs;
    std::unique_ptr<clipboard::Watcher> watcher;
    // The plugins without a state of their own point here.
    std::array<char, 6> placeholder{};
    oauth::State oauth;

    ~States() { stop(*this); }

    void *of(std::string_view ns) {
        if (ns == "sysinfo")
            return &sysinfo;
        if (ns == "hotkey")
            return &hotkey;
        if (ns == "fs")
            return &fs;
        if (ns == "oauth")
            return &oauth;
        return &placeholder[0];
    }
};

void stopWorkers(States &states) { states.oauth.stop(); }

namespace {

struct Field {
    std::string_view key;
    std::string_view type;
};

struct ActionDef {
    std::string_view name;
    std::initializer_list<Field> params;
    std::initializer_list<Field> result;
    std::string_view permission;
};

struct Actions {
    std::string_view ns;
    std::initializer_list<ActionDef> actions;
    std::initializer_list<std::string_view> emits;
};

constexpr std::array kDefinitions = {
    Definition{"sysinfo", "System Info", "tovra-host-sysinfo", sysinfo::dispatch},
    Definition{"clipboard", "Clipboard", "tovra-plugin-clipboard", clipboard::dispatch},
    Definition{"encoding", "Encoding", "tovra-plugin-encoding", encoding::dispatch},
    Definition{"oauth", "OAuth", "tovra-plugin-oauth", oauth::dispatch},
    Definition{"fs", "Filesystem", "tovra-plugin-fs", fs::dispatch},
    Definition{"hotkey", "Global Hotkey", "tovra-plugin-hotkey", hotkey::dispatch},
};

const Actions &actionsOf(std::string_view ns) {
    static const Actions kSysinfo{"sysinfo",
                                  {
                                      {"cpu", {}, {{"used_pct", "number"}}, "system:read"},
                                      {"memory", {}, {{"used_bytes", "integer"}, {"total_bytes", "integer"}}, "system:read"},
                                      {"network",
                                       {},
                                       {{"rx_bytes_per_sec", "number"},
                                        {"tx_bytes_per_sec", "number"},
                                        {"rx_total", "integer"},
                                        {"tx_total", "integer"}},
                                       "system:read"},
                                  },
                                  {}};
    static const Actions kClipboard{
        "clipboard",
        {
            {"types", {}, {{"types", "array"}}, "clipboard:read"},
            {"read", {{"type", "string"}}, {{"found", "boolean"}, {"bytes_b64", "string"}}, "clipboard:read"},
            {"write", {{"entries", "array"}}, {{"ok", "boolean"}}, "clipboard:write"},
            {"clear", {}, {{"ok", "boolean"}}, "clipboard:write"},
            {"readText", {}, {{"found", "boolean"}, {"text", "string"}}, "clipboard:read"},
            {"writeText", {{"text", "string"}}, {{"ok", "boolean"}}, "clipboard:write"},
            {"readImage", {}, {{"found", "boolean"}, {"type", "string"}, {"bytes_b64", "string"}}, "clipboard:read"},
            {"writeImage", {{"type", "string"}, {"bytes_b64", "string"}}, {{"ok", "boolean"}}, "clipboard:write"},
        },
        {"changed"}};
    static const Actions kEncoding{
        "encoding",
        {
            {"encodeBase64", {{"bytes_b64", "string"}}, {{"out", "string"}}, "encoding:encode"},
            {"decodeBase64", {{"s", "string"}}, {{"bytes_b64", "string"}}, "encoding:decode"},
            {"encodeBase32", {{"bytes_b64", "string"}}, {{"out", "string"}}, "encoding:encode"},
            {"decodeBase32", {{"s", "string"}}, {{"bytes_b64", "string"}}, "encoding:decode"},
            {"encodeBase58", {{"bytes_b64", "string"}}, {{"out", "string"}}, "encoding:encode"},
            {"decodeBase58", {{"s", "string"}}, {{"bytes_b64", "string"}}, "encoding:decode"},
            {"encodeHex", {{"bytes_b64", "string"}}, {{"out", "string"}}, "encoding:encode"},
            {"decodeHex", {{"s", "string"}}, {{"bytes_b64", "string"}}, "encoding:decode"},
            {"encodeAscii85", {{"bytes_b64", "string"}}, {{"out", "string"}}, "encoding:encode"},
            {"decodeAscii85", {{"s", "string"}}, {{"bytes_b64", "string"}}, "encoding:decode"},
        },
        {}};
    static const Actions kOauth{
        "oauth",
        {
            {"authorize",
             {{"provider", "string"}, {"clientId", "string"}, {"scopes", "string"}},
             {{"user_code", "string"}, {"verification_uri", "string"}, {"expires_in", "number"}, {"interval", "number"}},
             "oauth:connect"},
            {"poll", {{"provider", "string"}}, {{"status", "string"}}, "oauth:connect"},
            {"token", {{"provider", "string"}}, {{"access_token", "string"}}, "oauth:token"},
            {"status", {{"provider", "string"}}, {{"connected", "boolean"}}, "oauth:token"},
            {"logout", {{"provider", "string"}}, {{"ok", "boolean"}}, "oauth:connect"},
        },
        {}};
    static const Actions kFs{
        "fs",
        {
            {"readText", {{"path", "string"}}, {{"found", "boolean"}, {"text", "string"}}, "fs:read"},
            {"read", {{"path", "string"}}, {{"found", "boolean"}, {"bytes_b64", "string"}}, "fs:read"},
            {"writeText", {{"path", "string"}, {"text", "string"}}, {{"ok", "boolean"}}, "fs:write"},
            {"write", {{"path", "string"}, {"bytes_b64", "string"}}, {{"ok", "boolean"}}, "fs:write"},
            {"stat", {{"path", "string"}}, {{"exists", "boolean"}, {"dir", "boolean"}, {"size", "integer"}}, "fs:read"},
            {"list", {{"path", "string"}}, {{"entries", "array"}}, "fs:read"},
            {"remove", {{"path", "string"}}, {{"ok", "boolean"}}, "fs:write"},
            {"pick", {{"mode", "string"}, {"name", "string"}}, {{"found", "boolean"}, {"path", "string"}}, "fs:read"},
        },
        {}};
    static const Actions kHotkey{
        "hotkey",
        {
            {"register",
             {{"id", "string"}, {"key", "string"}, {"modifiers", "array"}},
             {{"ok", "boolean"}},
             "hotkey:register"},
            {"unregister", {{"id", "string"}}, {{"ok", "boolean"}}, "hotkey:register"},
            {"list", {}, {{"hotkeys", "array"}}, "hotkey:register"},
        },
        {"fired"}};
    for (const Actions *a : {&kSysinfo, &kClipboard, &kEncoding, &kOauth, &kFs, &kHotkey})
        if (a->ns == ns)
            return *a;
    return kSysinfo;
}

// Writes the manifest with two-space indents; arrays of fields stay on one line each.
class Writer {
public:
    std::string out;

    void line(int depth, std::string_view text) {
        out.append(size_t(depth) * 2, ' ');
        out.append(text);
        out.push_back('\n');
    }
    static std::string quoted(std::string_view s) {
        std::string q;
        json::appendQuoted(q, s);
        return q;
    }
    static std::string member(std::string_view name, std::string_view valueJson) {
        return quoted(name) + ": " + std::string(valueJson);
    }
    static std::string fields(std::initializer_list<Field> list) {
        std::string s = "[";
        for (const Field &f : list) {
            if (s.size() > 1)
                s += ", ";
            s += "{" + member("key", quoted(f.key)) + ", " + member("type", quoted(f.type)) + "}";
        }
        return s + "]";
    }
};

} // namespace

std::span<const Definition> definitions() { return kDefinitions; }

std::string manifestText(std::string_view ns) {
    const Definition *def = nullptr;
    for (const Definition &d : kDefinitions)
        if (d.ns == ns)
            def = &d;
    if (def == nullptr)
        return {};
    const Actions &acts = actionsOf(ns);
    Writer w;
    using W = Writer;
    w.line(0, "{");
    w.line(1, "\"manifest\": {");
    w.line(2, W::member("id", W::quoted(def->ns)) + ",");
    w.line(2, W::member("name", W::quoted(def->name)) + ",");
    w.line(2, W::member("version", "\"0.1.0\"") + ",");
    w.line(2, W::member("plugin", "true") + ",");
    w.line(2, W::member("namespace", W::quoted(def->ns)) + ",");
    w.line(2, "\"actions\": [");
    size_t i = 0;
    for (const ActionDef &a : acts.actions) {
        w.line(3, "{");
        w.line(4, W::member("name", W::quoted(a.name)) + ",");
        w.line(4, W::member("params", W::fields(a.params)) + ",");
        w.line(4, W::member("result", W::fields(a.result)) + ",");
        w.line(4, W::member("permission", W::quoted(a.permission)));
        w.line(3, ++i == acts.actions.size() ? "}" : "},");
    }
    w.line(2, "],");
    std::string backend = "{" + W::member("kind", "\"static\"") + ", " + W::member("module", W::quoted(def->module));
    if (acts.emits.size() > 0) {
        std::string emits = "[";
        for (std::string_view e : acts.emits)
            emits += (emits.size() > 1 ? ", " : "") + W::quoted(e);
        backend += ", " + W::member("emits", emits + "]");
    }
    w.line(2, W::member("backend", backend + "}"));
    w.line(1, "}");
    w.line(0, "}");
    return w.out;
}

Result<std::shared_ptr<States>> registerStatic(Registry &registry) {
    auto states = std::make_shared<States>();
    for (const Definition &d : kDefinitions) {
        Plugin p{std::string(d.ns), manifestText(d.ns), states->of(d.ns), d.dispatch, false, PluginKind::Builtin};
        TRY_STATUS(registry.registerPlugin(std::move(p)));
    }
    return states;
}

bool start(States &states, Services services) {
    states.fs.protect(std::move(services.protectedDirs));
    states.hotkey.attach(services.enqueue);
    if (!states.watcher)
        states.watcher = clipboard::Watcher::start(std::move(services.enqueue));
    return states.watcher != nullptr;
}

void stop(States &states) {
    if (states.watcher) {
        states.watcher->stop();
        states.watcher.reset();
    }
    states.hotkey.detach();
}

} // namespace tovra::plugins::builtin
