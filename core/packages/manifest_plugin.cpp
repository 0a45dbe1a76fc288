// The rules of a plugin manifest: namespace, actions and backend with its closed sets of
// kinds, stdio capabilities and targets.
#include "core/packages/validator_report.h"

#include "core/vocabulary/catalog.h"

#include <new>

namespace tovra::validator {

using detail::cat;

namespace {

bool isNamespaceByte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

Status checkActions(const detail::Reporter &r, const json::Value &m) {
    const json::Value *actions = m.find("actions");
    if (!actions)
        return r.fail("manifest.actions", "plugin manifest missing required 'actions'");
    if (!actions->isArray())
        return r.fail("manifest.actions", "not an array");
    if (actions->size() == 0)
        return r.fail("manifest.actions", "plugin must declare \u22651 action");
    size_t i = 0;
    for (const json::Value &a : *actions) {
        auto ap = [&](std::string_view suffix) { return cat("manifest.actions[", i, ']', suffix); };
        if (!a.isObject())
            return r.fail(ap(""), "not an object");
        const json::Value *name = a.findString("name");
        if (!name)
            return r.fail(ap(".name"), "missing or not a string");
        if (name->asString().empty())
            return r.fail(ap(".name"), "empty action name");
        if (const json::Value *p = a.find("params"); p && !p->isArray())
            return r.fail(ap(".params"), "not an array");
        if (const json::Value *res = a.find("result"); res && !res->isArray())
            return r.fail(ap(".result"), "not an array");
        if (const json::Value *perm = a.find("permission"); perm && !perm->isString())
            return r.fail(ap(".permission"), "not a string");
        ++i;
    }
    return {};
}

Status checkStdio(const detail::Reporter &r, const json::Value &backend) {
    const json::Value *caps = backend.find("capabilities");
    if (!caps)
        return r.fail("manifest.backend.capabilities",
                      "stdio plugin missing required 'backend.capabilities[]' (declare the OS APIs the plugin needs; "
                      "see docs/STDIO_PLUGIN_SPEC.md)");
    if (!caps->isArray())
        return r.fail("manifest.backend.capabilities", "not an array");
    size_t i = 0;
    for (const json::Value &c : *caps) {
        if (!c.isString())
            return r.fail(cat("manifest.backend.capabilities[", i, ']'), "not a string");
        if (!inList(c.asString(), vocabulary::stdioCapabilities()))
            return r.fail(cat("manifest.backend.capabilities[", i, ']'),
                          cat("unknown capability \"", c.asString(),
                              "\" \u2014 see docs/STDIO_PLUGIN_SPEC.md for the closed set"));
        ++i;
    }
    const json::Value *targets = backend.find("targets");
    if (!targets)
        return {};
    if (!targets->isArray())
        return r.fail("manifest.backend.targets", "not an array");
    i = 0;
    for (const json::Value &t : *targets) {
        if (!t.isString() || t.asString().empty())
            return r.fail(cat("manifest.backend.targets[", i, ']'), "expected non-empty \"<os>-<arch>\" string");
        if (!inList(t.asString(), vocabulary::backendTargets()))
            return r.fail(cat("manifest.backend.targets[", i, ']'),
                          cat("unknown target \"", t.asString(),
                              "\" \u2014 see spec.BACKEND_TARGETS (darwin-arm64 / darwin-x86_64 / darwin-universal / "
                              "windows-x86_64 / linux-*)"));
        ++i;
    }
    return {};
}

Status checkBackend(const detail::Reporter &r, const json::Value &m) {
    const json::Value *backend = m.find("backend");
    if (!backend)
        return r.fail("manifest.backend", "plugin manifest missing required 'backend'");
    if (!backend->isObject())
        return r.fail("manifest.backend", "not an object");
    const json::Value *kind = backend->findString("kind");
    if (!kind)
        return r.fail("manifest.backend.kind", "missing or not a string");
    std::string_view k = kind->asString();
    if (!inList(k, vocabulary::backendKinds()))
        return r.fail("manifest.backend.kind",
                      cat("unknown backend.kind: \"", k, "\" (expected static / wasm / stdio)"));
    if (k == "wasm" || k == "stdio") {
        const json::Value *path = backend->findString("path");
        if (!path)
            return r.fail("manifest.backend.path",
                          cat(k, " plugin missing required 'backend.path' (relative to plugin dir)"));
        if (path->asString().empty())
            return r.fail("manifest.backend.path", "empty");
    }
    if (k == "stdio")
        TRY_STATUS(checkStdio(r, *backend));
    if (const json::Value *emits = backend->find("emits")) {
        if (!emits->isArray())
            return r.fail("manifest.backend.emits", "not an array");
        size_t i = 0;
        for (const json::Value &e : *emits) {
            if (!e.isString())
                return r.fail(cat("manifest.backend.emits[", i, ']'), "not a string");
            if (e.asString().empty())
                return r.fail(cat("manifest.backend.emits[", i, ']'), "empty URI");
            ++i;
        }
    }
    return {};
}

} // namespace

Status validatePluginExtensions(Arena &arena, const json::Value &m, Diagnostic *diagnostic) {
    detail::Reporter r{arena, diagnostic};
    try {
        const json::Value *ns = m.find("namespace");
        if (!ns)
            return r.fail("manifest.namespace", "plugin manifest missing required 'namespace'");
        if (!ns->isString())
            return r.fail("manifest.namespace", "not a string");
        if (ns->asString().empty())
            return r.fail("manifest.namespace", "empty namespace");
        for (char c : ns->asString())
            if (!isNamespaceByte(c))
                return r.fail("manifest.namespace", "namespace must be lowercase alphanumeric + underscore");
        TRY_STATUS(checkActions(r, m));
        TRY_STATUS(checkBackend(r, m));
        if (const json::Value *version = m.findString("version"); version && !isVersionDirName(version->asString()))
            return r.fail("manifest.version",
                          "plugin version must use only letters, digits, '.', '-', '+' and '_', must not start "
                          "with '.' and must not contain '..'");
        return {};
    } catch (const std::bad_alloc &) {
        return fail(Error::OutOfMemory);
    }
}

bool isVersionDirName(std::string_view v) {
    if (v.empty() || v.front() == '.' || v.find("..") != std::string_view::npos)
        return false;
    for (char c : v) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '-' || c == '+' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

bool isPluginNamespace(std::string_view ns) {
    if (ns.empty())
        return false;
    for (char c : ns)
        if (!isNamespaceByte(c))
            return false;
    return true;
}

} // namespace tovra::validator
