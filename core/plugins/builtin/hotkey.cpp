#include "core/plugins/builtin/hotkey.h"

#include "core/base/arena.h"
#include "core/base/envelope.h"
#include "core/base/json.h"
#include "core/plugins/builtin/params.h"
#include "core/plugins/builtin/platform.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_map>

namespace tovra::plugins::hotkey {

namespace {

struct Key {
    std::string_view name;
    uint32_t code;
};

constexpr std::array<Key, 54> kKeys = {{
    {"a", 0},        {"s", 1},       {"d", 2},       {"f", 3},       {"h", 4},       {"g", 5},
    {"z", 6},        {"x", 7},       {"c", 8},       {"v", 9},       {"b", 11},      {"q", 12},
    {"w", 13},       {"e", 14},      {"r", 15},      {"y", 16},      {"t", 17},      {"1", 18},
    {"2", 19},       {"3", 20},      {"4", 21},      {"6", 22},      {"5", 23},      {"9", 25},
    {"7", 26},       {"8", 28},      {"0", 29},      {"o", 31},      {"u", 32},      {"i", 34},
    {"p", 35},       {"l", 37},      {"j", 38},      {"k", 40},      {"n", 45},      {"m", 46},
    {"return", 36},  {"enter", 36},  {"tab", 48},    {"space", 49},  {"escape", 53}, {"esc", 53},
    {"left", 123},   {"right", 124}, {"down", 125},  {"up", 126},    {"f1", 122},    {"f2", 120},
    {"f3", 99},      {"f4", 118},    {"f5", 96},     {"f6", 97},     {"f7", 98},     {"f8", 100},
}};

struct Modifier {
    std::string_view name;
    uint32_t flag;
};

constexpr std::array<Modifier, 8> kModifiers = {{
    {"cmd", 256},
    {"command", 256},
    {"meta", 256},
    {"shift", 512},
    {"alt", 2048},
    {"option", 2048},
    {"ctrl", 4096},
    {"control", 4096},
}};

std::string invalid(std::string_view message) { return errorReply("INVALID_PARAMS", message); }

} // namespace

// Every hotkey of the process: the cores' registrations and the number that leads a press
// back to one of them.
struct Table {
    std::mutex mu;
    uint32_t nextNumber = 1;
    std::unordered_map<uint32_t, State *> byNumber;

    static Table &get() {
        static Table *t = new Table; // presses may arrive while the process exits
        return *t;
    }

    // A number no registration holds; never 0.
    uint32_t takeNumber() {
        for (;;) {
            uint32_t n = nextNumber++;
            if (n != 0 && !byNumber.contains(n))
                return n;
        }
    }

    // Under mu.
    void removeReg(State &st, std::vector<State::Reg>::iterator it) {
        platform::hotkeyUnregister(it->number);
        byNumber.erase(it->number);
        st.regs_.erase(it);
    }
    void remove(State &st, std::string_view appId, std::string_view id) {
        auto it = std::find_if(st.regs_.begin(), st.regs_.end(),
                               [&](const State::Reg &r) { return r.appId == appId && r.id == id; });
        if (it != st.regs_.end())
            removeReg(st, it);
    }

    std::string registerKey(State &st, const PluginHost &host, std::string_view paramsJson);
    std::string unregisterKey(State &st, const PluginHost &host, std::string_view paramsJson);
    std::string list(State &st, const PluginHost &host);
    void attach(State &st, EnqueueFn enqueue) {
        std::lock_guard lock(mu);
        st.enqueue_ = std::move(enqueue);
    }
    void detach(State &st) {
        std::lock_guard lock(mu);
        while (!st.regs_.empty())
            removeReg(st, st.regs_.end() - 1);
        st.enqueue_ = nullptr;
    }
    void fired(uint32_t number);
};

namespace {

// The params object with its string "id"; none with the refusal in `error` otherwise.
const json::Value *readIdParams(const ParsedParams &p, std::string &error) {
    if (!p.parsed)
        error = invalid("bad json");
    else if (!p.value.isObject())
        error = invalid("expected object");
    else if (const json::Value *id = p.string("id"))
        return id;
    else
        error = invalid("missing id");
    return nullptr;
}

} // namespace

std::optional<uint32_t> keyCode(std::string_view name) {
    if (name.empty() || name.size() > 16)
        return std::nullopt;
    std::string lower(name);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    for (const Key &k : kKeys)
        if (k.name == lower)
            return k.code;
    return std::nullopt;
}

std::string Table::registerKey(State &st, const PluginHost &host, std::string_view paramsJson) {
    ParsedParams p(paramsJson);
    std::string error;
    const json::Value *id = readIdParams(p, error);
    if (id == nullptr)
        return error;
    const json::Value *key = p.string("key");
    if (key == nullptr)
        return invalid("missing key");
    auto code = keyCode(key->asString());
    if (!code)
        return invalid("unknown key");
    const json::Value *mods = p.value.find("modifiers");
    uint32_t flags = 0;
    if (mods != nullptr && mods->isArray())
        for (const json::Value &m : *mods)
            for (const Modifier &known : kModifiers)
                if (m.isString() && m.asString() == known.name)
                    flags |= known.flag;
    if (flags == 0)
        return invalid("need >=1 modifier");

    State::Reg reg{std::string(host.appId), std::string(id->asString()), std::string(key->asString()),
                   json::toString(*mods), 0};
    std::lock_guard lock(mu);
    // The same id again replaces the tovra's earlier hotkey, also when nothing else changed.
    remove(st, reg.appId, reg.id);
    reg.number = takeNumber();
    if (!platform::hotkeyRegister(reg.number, *code, flags))
        return errorReply("OS", "hotkey unavailable");
    byNumber.emplace(reg.number, &st);
    st.regs_.push_back(std::move(reg));
    return okReply(R"({"ok":true})");
}

std::string Table::unregisterKey(State &st, const PluginHost &host, std::string_view paramsJson) {
    ParsedParams p(paramsJson);
    std::string error;
    const json::Value *id = readIdParams(p, error);
    if (id == nullptr)
        return error;
    std::lock_guard lock(mu);
    remove(st, host.appId, id->asString());
    return okReply(R"({"ok":true})");
}

std::string Table::list(State &st, const PluginHost &host) {
    std::string data = R"({"hotkeys":[)";
    std::lock_guard lock(mu);
    bool first = true;
    for (const State::Reg &r : st.regs_) {
        if (r.appId != host.appId)
            continue;
        if (!first)
            data += ',';
        first = false;
        data += R"({"id":)";
        json::appendQuoted(data, r.id);
        data += R"(,"key":)";
        json::appendQuoted(data, r.key);
        data += R"(,"modifiers":)";
        data += r.modifiersJson;
        data += '}';
    }
    data += "]}";
    return okReply(data);
}

void Table::fired(uint32_t number) {
    std::lock_guard lock(mu);
    auto owner = byNumber.find(number);
    if (owner == byNumber.end())
        return; // replaced or removed while the press was on its way
    State &st = *owner->second;
    if (!st.enqueue_)
        return;
    for (const State::Reg &r : st.regs_) {
        if (r.number != number)
            continue;
        std::string payload = R"({"id":)";
        json::appendQuoted(payload, r.id);
        payload += '}';
        st.enqueue_(kFiredEvent, payload, r.appId);
        return;
    }
}

State::State() = default;

State::~State() { detach(); }

void State::attach(EnqueueFn enqueue) { Table::get().attach(*this, std::move(enqueue)); }

void State::detach() { Table::get().detach(*this); }

Result<std::string> dispatch(void *ctx, std::string_view action, std::string_view paramsJson,
                             const PluginHost &host) {
    State &st = *static_cast<State *>(ctx);
    Table &t = Table::get();
    if (action == "register")
        return t.registerKey(st, host, paramsJson);
    if (action == "unregister")
        return t.unregisterKey(st, host, paramsJson);
    if (action == "list")
        return t.list(st, host);
    return errorReply("UNKNOWN_ACTION", "hotkey." + std::string(action));
}

void fired(int64_t number) {
    if (number <= 0 || number > int64_t(UINT32_MAX))
        return;
    Table::get().fired(uint32_t(number));
}

} // namespace tovra::plugins::hotkey
