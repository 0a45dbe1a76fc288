#include "core/plugins/wasm_plugin.h"

#include "core/base/log.h"
#include "core/plugins/plugin_loader.h"

#include <cstring>
#include <new>

namespace tovra::plugins::wasm {

namespace {

using wasm_engine::Entry;
using wasm_engine::Fault;

Error errorOf(Fault fault) {
    switch (fault) {
    case Fault::Parse:
        return Error::Parse;
    case Fault::Instantiate:
        return Error::Instantiate;
    case Fault::MemoryNotFound:
        return Error::MemoryNotFound;
    case Fault::AbiMissingExport:
        return Error::AbiMissingExport;
    case Fault::Trap:
        return Error::Trap;
    case Fault::None:
        break;
    }
    return Error::Internal;
}

void expire(void *module) { wasm_engine::markSpent(*static_cast<wasm_engine::Module *>(module)); }

// The wall-clock bound of one plugin call, armed for the scope.
class Armed {
public:
    explicit Armed(Instance &i) : i_(i) { i_.watchdog.arm(i_.slot, i_.limits.wall); }
    ~Armed() { i_.watchdog.disarm(i_.slot); }
    Armed(const Armed &) = delete;
    Armed &operator=(const Armed &) = delete;

private:
    Instance &i_;
};

// Runs one call on a fresh budget; a call after the watchdog expired the plugin call starts
// spent. The counter is set and read under the slot's lock, which the watchdog takes to
// mark it.
template <class Run> Result<uint64_t> guarded(Instance &i, Run run, std::string *trap) {
    {
        std::lock_guard lock(i.slot.mu);
        wasm_engine::setFuel(*i.module, i.slot.expired ? -1 : i.limits.fuel);
    }
    wasm_engine::CallResult r = run();
    if (r.ok)
        return r.value;
    int64_t left;
    {
        std::lock_guard lock(i.slot.mu);
        left = wasm_engine::fuel(*i.module);
    }
    if (left < 0)
        return fail(Error::OutOfFuel);
    *trap = std::move(r.trap);
    return fail(Error::Trap);
}

struct Region {
    uint64_t ptr = 0, len = 0;
};

bool fits(const Region &r, uint64_t size) { return r.ptr + r.len <= size; }

// The regions the module handed out, given back however the call ends.
class Regions {
public:
    explicit Regions(Instance &i) : i_(i) {}
    ~Regions() {
        for (size_t n = 0; n < count_; ++n) {
            uint32_t args[2] = {uint32_t(held_[n].ptr), uint32_t(held_[n].len)};
            (void)callChecked(i_, Entry::Free, args);
        }
    }
    Regions(const Regions &) = delete;
    Regions &operator=(const Regions &) = delete;

    void hold(Region r) { held_[count_++] = r; }

private:
    Instance &i_;
    Region held_[3];
    size_t count_ = 0;
};

} // namespace

Instance::Instance(wasm_engine::Module *m, Watchdog &w, Limits l) : module(m), watchdog(w), limits(l) {
    slot.expire = expire;
    slot.target = m;
    watchdog.add(slot);
}

Instance::~Instance() {
    watchdog.remove(slot);
    wasm_engine::destroy(module);
}

Result<std::unique_ptr<Instance>> init(std::string_view bytes, const std::vector<std::string> &allowed,
                                       Limits limits) {
    auto watchdog = Watchdog::instance();
    if (!watchdog)
        return fail(Error::EngineInit);
    wasm_engine::Loaded loaded =
        wasm_engine::load(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), allowed);
    if (!loaded.warning.empty())
        log::warning("runtime", loaded.warning);
    if (loaded.module == nullptr)
        return fail(errorOf(loaded.fault));
    auto instance = std::make_unique<Instance>(loaded.module, **watchdog, limits);

    // The start function runs under the same bounds as every call, so a module cannot hang
    // the open or a reload.
    Armed armed(*instance);
    std::string trap;
    auto started = guarded(*instance, [&] { return wasm_engine::runStart(*instance->module); }, &trap);
    if (!started) {
        log::warning("runtime", "wasm instantiate failed: start function: " +
                                    (started.error() == Error::OutOfFuel ? std::string("OutOfFuel") : trap));
        return fail(Error::Instantiate);
    }
    return instance;
}

Result<uint64_t> callChecked(Instance &instance, Entry entry, const uint32_t *args) {
    std::string trap;
    auto r = guarded(instance, [&] { return wasm_engine::call(*instance.module, entry, args); }, &trap);
    if (!r && r.error() == Error::Trap)
        log::warning("runtime", "wasm trap: " + trap);
    return r;
}

namespace {

Result<std::string> callPlugin(Instance &i, std::string_view action, std::string_view params) {
    if (action.size() > UINT32_MAX || params.size() > UINT32_MAX)
        return fail(Error::BadResult);
    Regions regions(i);
    Region a{0, action.size()}, p{0, params.size()};
    uint32_t alen = uint32_t(a.len), plen = uint32_t(p.len);
    a.ptr = TRY(callChecked(i, Entry::Alloc, &alen));
    regions.hold(a);
    p.ptr = TRY(callChecked(i, Entry::Alloc, &plen));
    regions.hold(p);

    wasm_engine::MemoryView mem = wasm_engine::memory(*i.module);
    if (mem.base == nullptr || mem.size == 0)
        return fail(Error::MemoryNotFound);
    if (!fits(a, mem.size) || !fits(p, mem.size))
        return fail(Error::BadResult);
    if (a.len)
        std::memcpy(mem.base + a.ptr, action.data(), a.len);
    if (p.len)
        std::memcpy(mem.base + p.ptr, params.data(), p.len);

    uint32_t args[4] = {uint32_t(a.ptr), alen, uint32_t(p.ptr), plen};
    uint64_t packed = TRY(callChecked(i, Entry::Dispatch, args));

    // The module may have grown its memory meanwhile.
    mem = wasm_engine::memory(*i.module);
    if (mem.base == nullptr || mem.size == 0)
        return fail(Error::MemoryNotFound);
    Region reply{packed >> 32, packed & 0xffffffffu};
    if (!fits(reply, mem.size))
        return fail(Error::BadResult);
    regions.hold(reply);
    // An empty text is no reply envelope, and the bridge could not answer with it.
    if (reply.len == 0)
        return fail(Error::BadResult);
    return std::string(reinterpret_cast<const char *>(mem.base + reply.ptr), reply.len);
}

} // namespace

Result<std::string> dispatch(void *ctx, std::string_view action, std::string_view paramsJson, const PluginHost &) {
    auto &i = *static_cast<Instance *>(ctx);
    Armed armed(i);
    try {
        return callPlugin(i, action, paramsJson);
    } catch (const std::bad_alloc &) {
        return fail(Error::OutOfMemory);
    }
}

namespace {

class WasmBackend final : public PluginBackend {
public:
    std::optional<Started> start(const DiskPlugin &pkg, Purpose purpose) override {
        try {
            auto instance = init(pkg.wasmBytes, parseWasiImports(pkg.manifestJson));
            if (!instance) {
                log::warning("runtime", prefix(pkg, purpose) + "wasm load failed (" + pkg.dir +
                                            "): " + std::string(errorName(instance.error())));
                return std::nullopt;
            }
            if (purpose == Purpose::Fresh)
                (*instance)->freshFrom = pkg.dir;
            return Started{instance->release(), dispatch};
        } catch (const std::bad_alloc &) {
            log::warning("runtime", prefix(pkg, purpose) + (purpose == Purpose::DevLink ? "wasm " : "") +
                                        "alloc failed: OutOfMemory");
            return std::nullopt;
        }
    }

    void registered(const Plugin &plugin) override {
        auto *i = static_cast<Instance *>(plugin.ctx);
        if (!i->freshFrom.empty())
            log::info("runtime", "disk plugin " + plugin.ns + " loaded from " + i->freshFrom);
    }

    void retire(void *ctx) override { delete static_cast<Instance *>(ctx); }

private:
    static std::string prefix(const DiskPlugin &pkg, Purpose purpose) {
        switch (purpose) {
        case Purpose::Fresh:
            return "disk plugin " + pkg.ns + " ";
        case Purpose::Upgrade:
            return "disk plugin " + pkg.ns + " upgrade ";
        case Purpose::DevLink:
            break;
        }
        return "dev-link " + pkg.ns + " ";
    }
};

} // namespace

std::unique_ptr<PluginBackend> makeBackend() { return std::make_unique<WasmBackend>(); }

} // namespace tovra::plugins::wasm
