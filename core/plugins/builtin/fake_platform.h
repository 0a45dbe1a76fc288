// An in-memory platform for the built-ins' tests: hotkey grabs, a file chooser with a
// prepared answer, and a clipboard of (type, bytes) items with a change count. Installed while
// it lives.
#pragma once

#include "core/plugins/builtin/platform.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovra::plugins::testing {

class FakePlatform {
public:
    struct Grab {
        uint32_t keycode = 0;
        uint32_t modifiers = 0;
    };

    std::mutex mu;
    std::map<uint32_t, Grab> grabs; // by number
    std::vector<uint32_t> released;
    bool refuseHotkeys = false;

    std::optional<std::string> pickAnswer;
    std::vector<std::pair<std::string, std::string>> picks; // (mode, name) as they arrived

    std::vector<std::pair<std::string, std::string>> items; // (type, bytes), one content
    std::vector<std::string> reads;                          // types asked for, in order
    int64_t changeCount = 0;
    bool refuseWrites = false;
    bool refuseSecondWrite = false;

    // Installed with the clipboard's change count at startCount.
    explicit FakePlatform(int64_t startCount = 0) : changeCount(startCount) {
        table_.ctx = this;
        table_.hotkey_register = [](void *c, uint32_t n, uint32_t k, uint32_t m) -> int32_t {
            auto &f = self(c);
            std::lock_guard l(f.mu);
            if (f.refuseHotkeys)
                return 0;
            f.grabs[n] = Grab{k, m};
            return 1;
        };
        table_.hotkey_unregister = [](void *c, uint32_t n) {
            auto &f = self(c);
            std::lock_guard l(f.mu);
            f.grabs.erase(n);
            f.released.push_back(n);
        };
        table_.fs_pick = [](void *c, const char *mode, const char *name) -> char * {
            auto &f = self(c);
            std::lock_guard l(f.mu);
            f.picks.emplace_back(mode ? mode : "(null)", name ? name : "(null)");
            return f.pickAnswer ? copy(*f.pickAnswer) : nullptr;
        };
        table_.fs_free = [](void *, void *p) { std::free(p); };
        table_.clipboard_types = [](void *c) -> char * {
            auto &f = self(c);
            std::lock_guard l(f.mu);
            std::string joined;
            for (const auto &[type, bytes] : f.items)
                joined += (joined.empty() ? "" : "\n") + type;
            return copy(joined);
        };
        table_.clipboard_read_bytes = [](void *c, const char *type, int32_t *length) -> uint8_t * {
            auto &f = self(c);
            std::lock_guard l(f.mu);
            *length = 0;
            f.reads.emplace_back(type);
            for (const auto &[t, bytes] : f.items)
                if (t == type && !bytes.empty()) {
                    *length = int32_t(bytes.size());
                    return reinterpret_cast<uint8_t *>(copy(bytes));
                }
            return nullptr;
        };
        table_.clipboard_write_bytes = [](void *c, const char *type, const uint8_t *bytes, int32_t length,
                                          int32_t clearFirst) -> int32_t {
            auto &f = self(c);
            std::lock_guard l(f.mu);
            if (clearFirst) {
                f.items.clear();
                ++f.changeCount;
            }
            if (f.refuseWrites || (f.refuseSecondWrite && !f.items.empty()))
                return 0;
            f.items.emplace_back(type, std::string(reinterpret_cast<const char *>(bytes), size_t(length)));
            return 1;
        };
        table_.clipboard_clear = [](void *c) {
            auto &f = self(c);
            std::lock_guard l(f.mu);
            f.items.clear();
            ++f.changeCount;
        };
        table_.clipboard_change_count = [](void *c) -> int64_t {
            auto &f = self(c);
            std::lock_guard l(f.mu);
            return f.changeCount;
        };
        table_.clipboard_free = [](void *, void *p) { std::free(p); };
        platform::install(&table_);
    }
    ~FakePlatform() { platform::install(nullptr); }
    FakePlatform(const FakePlatform &) = delete;
    FakePlatform &operator=(const FakePlatform &) = delete;

    // What another application copying would do.
    void copied(std::string type, std::string bytes) {
        std::lock_guard l(mu);
        items = {{std::move(type), std::move(bytes)}};
        ++changeCount;
    }
    // The grab made last (numbers only grow), with its number.
    std::optional<std::pair<uint32_t, Grab>> lastGrab() {
        std::lock_guard l(mu);
        if (grabs.empty())
            return std::nullopt;
        return *grabs.rbegin();
    }
    std::optional<Grab> grab(uint32_t number) {
        std::lock_guard l(mu);
        auto it = grabs.find(number);
        return it == grabs.end() ? std::nullopt : std::optional<Grab>(it->second);
    }

private:
    static FakePlatform &self(void *c) { return *static_cast<FakePlatform *>(c); }
    // malloc'd, NUL-terminated, as the host's buffers are.
    static char *copy(const std::string &s) {
        char *p = static_cast<char *>(std::malloc(s.size() + 1));
        std::memcpy(p, s.data(), s.size());
        p[s.size()] = '\0';
        return p;
    }

    TovraPlatformShims table_{};
};

} // namespace tovra::plugins::testing
