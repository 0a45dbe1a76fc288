#include "core/plugins/builtin/platform.h"

#include <climits>
#include <memory>
#include <mutex>

namespace tovra::plugins::platform {

namespace {

struct Installed {
    std::mutex mu;
    std::shared_ptr<const TovraPlatformShims> table;
    uint64_t generation = 0;
    int64_t countAtInstall = 0;
};

Installed &installed() {
    static Installed *i = new Installed; // outlives every thread that may still call in
    return *i;
}

// A snapshot: a replacement meanwhile does not pull the table from under a running call.
std::shared_ptr<const TovraPlatformShims> current() {
    Installed &i = installed();
    std::lock_guard lock(i.mu);
    return i.table;
}

// A NUL-terminated copy for the C side, cut at an inner NUL.
std::string cText(std::string_view s) { return std::string(s.substr(0, s.find('\0'))); }

} // namespace

void install(const TovraPlatformShims *shims) {
    auto copy = shims ? std::make_shared<const TovraPlatformShims>(*shims) : nullptr;
    // Asked outside the lock: the host's function may take locks of its own.
    int64_t count = copy && copy->clipboard_change_count ? copy->clipboard_change_count(copy->ctx) : 0;
    Installed &i = installed();
    std::lock_guard lock(i.mu);
    i.table = std::move(copy);
    ++i.generation;
    i.countAtInstall = count;
}

Generation generation() {
    Installed &i = installed();
    std::lock_guard lock(i.mu);
    return {i.generation, i.countAtInstall};
}

bool hotkeyRegister(uint32_t number, uint32_t keycode, uint32_t modifiers) {
    auto t = current();
    return t && t->hotkey_register && t->hotkey_register(t->ctx, number, keycode, modifiers) == 1;
}

void hotkeyUnregister(uint32_t number) {
    if (auto t = current(); t && t->hotkey_unregister)
        t->hotkey_unregister(t->ctx, number);
}

std::optional<std::string> fsPick(std::string_view mode, std::string_view name) {
    auto t = current();
    if (!t || !t->fs_pick)
        return std::nullopt;
    std::string m = cText(mode), n = cText(name);
    char *path = t->fs_pick(t->ctx, m.c_str(), n.c_str());
    if (path == nullptr)
        return std::nullopt;
    std::string out(path);
    if (t->fs_free)
        t->fs_free(t->ctx, path);
    return out;
}

std::string clipboardTypes() {
    auto t = current();
    if (!t || !t->clipboard_types)
        return {};
    char *text = t->clipboard_types(t->ctx);
    if (text == nullptr)
        return {};
    std::string out(text);
    if (t->clipboard_free)
        t->clipboard_free(t->ctx, text);
    return out;
}

std::optional<std::string> clipboardRead(std::string_view type) {
    auto t = current();
    if (!t || !t->clipboard_read_bytes)
        return std::nullopt;
    if (type.find('\0') != std::string_view::npos)
        return std::nullopt; // no type of the host's has one
    std::string ty(type);
    int32_t length = 0;
    uint8_t *bytes = t->clipboard_read_bytes(t->ctx, ty.c_str(), &length);
    if (bytes == nullptr)
        return std::nullopt;
    std::optional<std::string> out;
    if (length > 0)
        out.emplace(reinterpret_cast<const char *>(bytes), size_t(length));
    if (t->clipboard_free)
        t->clipboard_free(t->ctx, bytes);
    return out;
}

bool clipboardWrite(std::string_view type, std::string_view bytes, bool clearFirst) {
    auto t = current();
    if (!t || !t->clipboard_write_bytes || bytes.size() > size_t(INT32_MAX))
        return false;
    if (type.find('\0') != std::string_view::npos)
        return false;
    std::string ty(type);
    return t->clipboard_write_bytes(t->ctx, ty.c_str(), reinterpret_cast<const uint8_t *>(bytes.data()),
                                    int32_t(bytes.size()), clearFirst ? 1 : 0) != 0;
}

void clipboardClear() {
    if (auto t = current(); t && t->clipboard_clear)
        t->clipboard_clear(t->ctx);
}

int64_t clipboardChangeCount() {
    auto t = current();
    return t && t->clipboard_change_count ? t->clipboard_change_count(t->ctx) : 0;
}

} // namespace tovra::plugins::platform
