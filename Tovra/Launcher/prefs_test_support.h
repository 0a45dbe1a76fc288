// Tests' preference store: the values in a map the test reads and fills.
#pragma once

#include "Tovra/Launcher/hotkey.h"

#include <map>
#include <string>

namespace tovra::host::testing {

class MemoryPrefs : public PreferenceStore {
public:
    std::map<std::string, std::string> values;
    std::optional<std::string> read(const std::string &k) override {
        auto it = values.find(k);
        return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    void write(const std::string &k, int64_t v) override { values[k] = std::to_string(v); }
    void remove(const std::string &k) override { values.erase(k); }
};

} // namespace tovra::host::testing
