#include "core/runtime/plugin_registry.h"

#include <array>

namespace tovra::runtime {

namespace {

constexpr std::array<std::string_view, 6> kBuiltins = {"sysinfo", "clipboard", "encoding", "oauth", "fs", "hotkey"};
constexpr std::string_view kBuiltinVersion = "0.1.0";

class PlaceholderRegistry final : public PluginRegistry {
public:
    explicit PlaceholderRegistry(std::function<bool(std::string_view, std::string_view)> satisfies)
        : satisfies_(std::move(satisfies)) {}

    std::vector<PluginVersion> list() const override {
        std::vector<PluginVersion> out;
        for (std::string_view ns : kBuiltins)
            out.push_back({std::string(ns), std::string(kBuiltinVersion)});
        return out;
    }
    bool hasNamespace(std::string_view ns) const override {
        for (std::string_view b : kBuiltins)
            if (b == ns)
                return true;
        return false;
    }
    std::optional<std::string> resolve(std::string_view ns, std::string_view range) const override {
        if (!hasNamespace(ns) || (satisfies_ && !satisfies_(kBuiltinVersion, range)))
            return std::nullopt;
        return std::string(kBuiltinVersion);
    }
    // No plugin is behind the names yet.
    Result<std::string> dispatch(const PluginCall &) override { return fail(Error::NotFoundPlugin); }

private:
    std::function<bool(std::string_view, std::string_view)> satisfies_;
};

} // namespace

std::span<const std::string_view> builtinPluginNamespaces() { return kBuiltins; }

bool waitsForUser(std::string_view ns, std::string_view action) { return ns == "fs" && action == "pick"; }

std::shared_ptr<PluginRegistry>
makePlaceholderRegistry(std::function<bool(std::string_view version, std::string_view range)> satisfies) {
    return std::make_shared<PlaceholderRegistry>(std::move(satisfies));
}

void useRegistry(Hooks &h, std::shared_ptr<PluginRegistry> r) {
    h.pluginList = [r] { return r->list(); };
    h.pluginHasNamespace = [r](std::string_view ns) { return r->hasNamespace(ns); };
    h.pluginResolve = [r](std::string_view ns, std::string_view range) { return r->resolve(ns, range); };
    h.pluginDispatch = [r](const PluginCall &call) { return r->dispatch(call); };
}

} // namespace tovra::runtime
