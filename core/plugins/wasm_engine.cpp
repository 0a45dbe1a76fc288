// Compiled as C++17: the interpreter's inline headers do not build as C++20 or later.
#include "core/plugins/wasm_engine.h"

#include "wabt/binary-reader-ir.h"
#include "wabt/binary-reader-nop.h"
#include "wabt/binary-reader.h"
#include "wabt/binary-writer.h"
#include "wabt/cast.h"
#include "wabt/error-formatter.h"
#include "wabt/interp/binary-reader-interp.h"
#include "wabt/interp/interp.h"
#include "wabt/ir.h"
#include "wabt/stream.h"
#include "wabt/validator.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <new>
#include <sys/random.h>

// The interpreter's archive is copied at build time with its references to the C streams
// renamed to these, so that it links into the shared library: the archive is built as a
// position-dependent executable's code, which may not refer to the C library's data.
extern "C" {
__attribute__((visibility("hidden"))) FILE *tovra_wabt_stdin = nullptr;
__attribute__((visibility("hidden"))) FILE *tovra_wabt_stdout = nullptr;
__attribute__((visibility("hidden"))) FILE *tovra_wabt_stderr = nullptr;
}

namespace {
__attribute__((constructor(101))) void bindWabtStreams() {
    tovra_wabt_stdin = stdin;
    tovra_wabt_stdout = stdout;
    tovra_wabt_stderr = stderr;
}
} // namespace

namespace tovra::plugins::wasm_engine {

using namespace wabt;
namespace interp = wabt::interp;

struct Module {
    // First, so it goes last: every handle below holds a root in it.
    interp::Store store;
    std::vector<uint8_t> bytes; // the host's copy of the module as it was given
    interp::Module::Ptr module;
    interp::Instance::Ptr instance;
    interp::Memory::Ptr memory;
    interp::Func::Ptr alloc, free, dispatch, start;
    interp::Global::Ptr counter;
    interp::Global *counterRaw = nullptr; // for markSpent, which must not touch the store's roots
    std::unique_ptr<interp::Thread> thread;
    interp::Values params, results; // kept, so that a call allocates nothing
};

namespace {

constexpr uint32_t kErrnoBadf = 8;
constexpr uint32_t kErrnoInval = 28;
constexpr uint32_t kErrnoIo = 29;
// global.get, i64.const, i64.sub, global.set, global.get, i64.const, i64.lt_s, if.
constexpr uint64_t kCheckCost = 8;
const char *const kFileName = "plugin.wasm";

Features features() { return Features(); }

ReadBinaryOptions readOptions() {
    ReadBinaryOptions o;
    o.features = features();
    o.read_debug_names = false;
    o.stop_on_first_error = true;
    o.fail_on_custom_section_error = false;
    return o;
}

std::string errorText(const Errors &errors) {
    std::string s = FormatErrorsToString(errors, Location::Type::Binary);
    std::replace(s.begin(), s.end(), '\n', ' ');
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s.empty() ? "invalid module" : s;
}

// --- host functions -----------------------------------------------------------------------

using interp::Value;
using interp::Values;
using interp::ValueType;
using HostImpl = std::function<wabt::Result(Module &, const Values &, Values &, interp::Trap::Ptr *)>;

struct HostFunction {
    std::string name; // "<module>.<name>"
    std::vector<ValueType> params, results;
    HostImpl impl;
};

// Whether [ptr, ptr + len) lies inside the memory. The sum is taken in 64 bits, so a pointer
// near 4 GiB cannot wrap past the end.
bool inside(const Module &m, uint64_t ptr, uint64_t len) { return m.memory && ptr + len <= m.memory->ByteSize(); }

uint8_t *at(Module &m, uint64_t ptr) { return m.memory->UnsafeData() + ptr; }

void storeU32(Module &m, uint64_t ptr, uint32_t v) { std::memcpy(at(m, ptr), &v, 4); }
void storeU64(Module &m, uint64_t ptr, uint64_t v) { std::memcpy(at(m, ptr), &v, 8); }

uint32_t u32(const Values &params, size_t i) { return params[i].Get<uint32_t>(); }

wabt::Result answer(Values &results, uint32_t v) {
    results.resize(1);
    results[0] = Value::Make(v);
    return wabt::Result::Ok;
}

uint32_t fdWrite(Module &m, const Values &p) {
    uint64_t iovs = u32(p, 1), count = u32(p, 2), nwritten = u32(p, 3);
    uint32_t sum = 0;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t vec = iovs + 8 * i;
        if (!inside(m, vec, 8))
            return kErrnoBadf;
        uint32_t len;
        std::memcpy(&len, at(m, vec + 4), 4);
        sum += len; // wraps as the module's own 32-bit count would
    }
    if (inside(m, nwritten, 4))
        storeU32(m, nwritten, sum);
    return 0;
}

uint32_t randomGet(Module &m, const Values &p) {
    uint64_t buf = u32(p, 0), len = u32(p, 1);
    if (!inside(m, buf, len))
        return kErrnoInval;
    for (uint64_t done = 0; done < len;) {
        ssize_t n = ::getrandom(at(m, buf + done), len - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return kErrnoIo; // never claim bytes that were not filled
        done += uint64_t(n);
    }
    return 0;
}

uint32_t clockTimeGet(Module &m, const Values &p) {
    uint32_t id = u32(p, 0);
    uint64_t slot = u32(p, 2);
    if (!inside(m, slot, 8) || (id != 0 && id != 1))
        return kErrnoInval;
    timespec ts{};
    ::clock_gettime(id == 0 ? CLOCK_REALTIME : CLOCK_MONOTONIC, &ts);
    storeU64(m, slot, uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec));
    return 0;
}

// Writes a zero of `bytes` bytes at the pointer argument `arg` when it lies inside memory.
void zeroAt(Module &m, const Values &p, size_t arg, uint64_t bytes) {
    uint64_t ptr = u32(p, arg);
    if (inside(m, ptr, bytes))
        std::memset(at(m, ptr), 0, bytes);
}

HostImpl returning(std::function<uint32_t(Module &, const Values &)> body) {
    return [body](Module &m, const Values &p, Values &r, interp::Trap::Ptr *) { return answer(r, body(m, p)); };
}

HostImpl constant(uint32_t v) {
    return returning([v](Module &, const Values &) { return v; });
}

const std::vector<HostFunction> &hostFunctions() {
    const ValueType I = ValueType::I32, L = ValueType::I64;
    static const std::vector<HostFunction> table = {
        {"env.emscripten_notify_memory_growth", {I}, {},
         [](Module &, const Values &, Values &, interp::Trap::Ptr *) { return wabt::Result::Ok; }},
        {"env.__syscall_pipe2", {I, I}, {I}, constant(uint32_t(-1))},
        {"env.__syscall_poll", {I, I, I}, {I}, constant(0)},
        {"wasi_snapshot_preview1.fd_close", {I}, {I}, constant(0)},
        {"wasi_snapshot_preview1.fd_write", {I, I, I, I}, {I}, returning(fdWrite)},
        {"wasi_snapshot_preview1.fd_seek", {I, L, I, I}, {I}, returning([](Module &m, const Values &p) {
             zeroAt(m, p, 3, 8);
             return 0u;
         })},
        {"wasi_snapshot_preview1.random_get", {I, I}, {I}, returning(randomGet)},
        {"wasi_snapshot_preview1.clock_time_get", {I, L, I}, {I}, returning(clockTimeGet)},
        {"wasi_snapshot_preview1.proc_exit", {I}, {},
         [](Module &m, const Values &, Values &, interp::Trap::Ptr *trap) {
             *trap = interp::Trap::New(m.store, "wasi proc_exit called");
             return wabt::Result::Error;
         }},
        {"wasi_snapshot_preview1.fd_read", {I, I, I, I}, {I}, returning([](Module &m, const Values &p) {
             zeroAt(m, p, 3, 4);
             return 0u;
         })},
        {"wasi_snapshot_preview1.environ_sizes_get", {I, I}, {I}, returning([](Module &m, const Values &p) {
             zeroAt(m, p, 0, 4);
             zeroAt(m, p, 1, 4);
             return 0u;
         })},
        {"wasi_snapshot_preview1.environ_get", {I, I}, {I}, constant(0)},
    };
    return table;
}

const HostFunction *findHost(const std::string &name) {
    for (const HostFunction &h : hostFunctions())
        if (h.name == name)
            return &h;
    return nullptr;
}

// --- metering -----------------------------------------------------------------------------

// Refuses code nested deeper than kMaxNesting, which the IR's writer and destructors would
// otherwise follow down the stack.
class NestingCheck : public BinaryReaderNop {
public:
    bool tooDeep = false;

    // Taken as handled, so the reader does not print it: the IR reader reports it next.
    bool OnError(const wabt::Error &) override { return true; }
    wabt::Result BeginFunctionBody(Index, Offset) override {
        depth_ = 0;
        return wabt::Result::Ok;
    }
    wabt::Result OnBlockExpr(Type) override { return enter(); }
    wabt::Result OnLoopExpr(Type) override { return enter(); }
    wabt::Result OnIfExpr(Type) override { return enter(); }
    wabt::Result OnTryExpr(Type) override { return enter(); }
    wabt::Result OnEndExpr() override {
        if (depth_ > 0)
            --depth_;
        return wabt::Result::Ok;
    }

private:
    wabt::Result enter() {
        if (++depth_ <= kMaxNesting)
            return wabt::Result::Ok;
        tooDeep = true;
        return wabt::Result::Error;
    }
    uint32_t depth_ = 0;
};

// Whether a function body can run for longer than its size: it loops or calls.
bool mayRunLong(const ExprList &list) {
    for (const Expr &e : list) {
        switch (e.type()) {
        case ExprType::Loop:
        case ExprType::Call:
        case ExprType::CallIndirect:
        case ExprType::CallRef:
        case ExprType::ReturnCall:
        case ExprType::ReturnCallIndirect:
            return true;
        case ExprType::Block:
            if (mayRunLong(cast<BlockExpr>(&e)->block.exprs))
                return true;
            break;
        case ExprType::If: {
            auto *i = cast<IfExpr>(&e);
            if (mayRunLong(i->true_.exprs) || mayRunLong(i->false_))
                return true;
            break;
        }
        case ExprType::Try: {
            auto *t = cast<TryExpr>(&e);
            if (mayRunLong(t->block.exprs))
                return true;
            for (const Catch &c : t->catches)
                if (mayRunLong(c.exprs))
                    return true;
            break;
        }
        default:
            break;
        }
    }
    return false;
}

// Checks go at the entry of every function that loops or calls and at every loop head. A
// function that does neither ends within its own length: it gets no check of its own, and a
// call to it is charged its whole length at the caller's check.
class Meter {
public:
    Meter(wabt::Module &ir, Index counter) : ir_(ir), counter_(counter), leafCost_(ir.funcs.size(), kNotLeaf) {
        for (Index i = ir.num_func_imports; i < ir.funcs.size(); ++i)
            if (!mayRunLong(ir.funcs[i]->exprs))
                leafCost_[i] = segmentCost(ir.funcs[i]->exprs);
    }

    void run() {
        for (Index i = ir_.num_func_imports; i < ir_.funcs.size(); ++i)
            if (leafCost_[i] == kNotLeaf)
                prependCheck(ir_.funcs[i]->exprs, segmentCost(ir_.funcs[i]->exprs) + kCheckCost);
    }

private:
    static constexpr uint64_t kNotLeaf = UINT64_MAX;

    // Instructions from a check to the next one: this list and the blocks inside it, but not
    // the bodies of loops, which are checked at their heads. Both arms of an if count.
    uint64_t segmentCost(ExprList &list) {
        uint64_t n = 0;
        for (Expr &e : list) {
            ++n;
            switch (e.type()) {
            case ExprType::Block:
                n += segmentCost(cast<BlockExpr>(&e)->block.exprs);
                break;
            case ExprType::If: {
                auto *i = cast<IfExpr>(&e);
                n += segmentCost(i->true_.exprs) + segmentCost(i->false_);
                break;
            }
            case ExprType::Try: {
                auto *t = cast<TryExpr>(&e);
                n += segmentCost(t->block.exprs);
                for (Catch &c : t->catches)
                    n += segmentCost(c.exprs);
                break;
            }
            case ExprType::Loop: {
                ExprList &body = cast<LoopExpr>(&e)->block.exprs;
                prependCheck(body, segmentCost(body) + kCheckCost);
                break;
            }
            case ExprType::Call: {
                const Var &callee = cast<CallExpr>(&e)->var;
                if (callee.is_index() && callee.index() < leafCost_.size() && leafCost_[callee.index()] != kNotLeaf)
                    n += leafCost_[callee.index()];
                break;
            }
            default:
                break;
            }
        }
        return n;
    }

    // counter -= cost; if (counter < 0) unreachable;
    void prependCheck(ExprList &list, uint64_t cost) {
        ExprList check;
        check.push_back(MakeUnique<GlobalGetExpr>(Var(counter_, Location())));
        check.push_back(MakeUnique<ConstExpr>(Const::I64(cost)));
        check.push_back(MakeUnique<BinaryExpr>(Opcode::I64Sub));
        check.push_back(MakeUnique<GlobalSetExpr>(Var(counter_, Location())));
        check.push_back(MakeUnique<GlobalGetExpr>(Var(counter_, Location())));
        check.push_back(MakeUnique<ConstExpr>(Const::I64(0)));
        check.push_back(MakeUnique<CompareExpr>(Opcode::I64LtS));
        auto spent = MakeUnique<IfExpr>();
        spent->true_.exprs.push_back(MakeUnique<UnreachableExpr>());
        check.push_back(std::move(spent));
        list.splice(list.begin(), check);
    }

    wabt::Module &ir_;
    Index counter_;
    std::vector<uint64_t> leafCost_; // by function index; kNotLeaf for imports and the rest
};

struct Metered {
    std::vector<uint8_t> bytes;
    Index counter = 0;
    Index start = kInvalidIndex; // the start function, taken out so that it runs on a budget
    std::string error;           // when bytes is empty
};

Metered meter(const uint8_t *data, size_t size, bool exportCounter) {
    Metered out;
    ReadBinaryOptions options = readOptions();
    NestingCheck nesting;
    if (Failed(ReadBinary(data, size, &nesting, options)) && nesting.tooDeep) {
        out.error = "blocks nested deeper than " + std::to_string(kMaxNesting);
        return out;
    }
    Errors errors;
    wabt::Module ir;
    if (Failed(ReadBinaryIr(kFileName, data, size, options, &errors, &ir)) ||
        Failed(ValidateModule(&ir, &errors, ValidateOptions(features())))) {
        out.error = errorText(errors);
        return out;
    }

    // Appended after every global the module has, so no index it validated against moves.
    out.counter = Index(ir.globals.size());
    auto counter = MakeUnique<GlobalModuleField>();
    counter->global.type = Type::I64;
    counter->global.mutable_ = true;
    counter->global.init_expr.push_back(MakeUnique<ConstExpr>(Const::I64(0)));
    ir.AppendField(std::move(counter));
    if (exportCounter) {
        auto e = MakeUnique<ExportModuleField>();
        e->export_.name = "tovra_fuel";
        e->export_.kind = ExternalKind::Global;
        e->export_.var = Var(out.counter, Location());
        ir.AppendField(std::move(e));
    }

    Meter(ir, out.counter).run();

    ir.starts.clear();
    for (auto it = ir.fields.begin(); it != ir.fields.end(); ++it) {
        if (auto *s = dyn_cast<StartModuleField>(&*it)) {
            out.start = s->start.index();
            ir.fields.erase(it);
            break;
        }
    }

    MemoryStream stream;
    if (Failed(WriteBinaryModule(&stream, &ir, WriteBinaryOptions(features(), true, false, false)))) {
        out.error = "metering failed";
        return out;
    }
    out.bytes = std::move(stream.output_buffer().data);
    return out;
}

// --- loading ------------------------------------------------------------------------------

Loaded failed(Fault fault, std::string warning = {}) {
    Loaded l;
    l.fault = fault;
    l.warning = std::move(warning);
    return l;
}

bool allowedImport(const interp::ImportDesc &import, const std::vector<std::string> &allowed) {
    if (import.type.type->kind != ExternalKind::Func)
        return false;
    std::string name = import.type.module + "." + import.type.name;
    return name.size() <= kMaxImportName && findHost(name) != nullptr &&
           std::find(allowed.begin(), allowed.end(), name) != allowed.end();
}

// The interpreter takes the limits from the description: a module can neither start above
// the caps nor grow past them.
std::string capLimits(interp::ModuleDesc &desc) {
    for (interp::MemoryDesc &m : desc.memories) {
        Limits &l = m.type.limits;
        if (l.initial > kMaxMemoryPages)
            return "initial memory of " + std::to_string(l.initial) + " pages exceeds " +
                   std::to_string(kMaxMemoryPages);
        if (!l.has_max || l.max > kMaxMemoryPages)
            l.max = kMaxMemoryPages;
        l.has_max = true;
    }
    for (interp::TableDesc &t : desc.tables) {
        Limits &l = t.type.limits;
        if (l.initial > kMaxTableElements)
            return "initial table of " + std::to_string(l.initial) + " elements exceeds " +
                   std::to_string(kMaxTableElements);
        if (!l.has_max || l.max > kMaxTableElements)
            l.max = kMaxTableElements;
        l.has_max = true;
    }
    return {};
}

bool sameTypes(const std::vector<ValueType> &a, const std::vector<ValueType> &b) { return a == b; }

// An export of the plugin interface, under its first name or else its second, with the
// interface's parameters (and result, unless any result will do). A wrong signature counts
// as missing: the interpreter trusts its callers to pass what the function takes.
interp::Func::Ptr findExport(Module &m, const char *first, const char *second, std::vector<ValueType> params,
                             const std::vector<ValueType> *results) {
    const auto &types = m.module->export_types();
    for (const char *name : {first, second}) {
        for (size_t i = 0; i < types.size(); ++i) {
            if (types[i].name != name || types[i].type->kind != ExternalKind::Func)
                continue;
            auto f = m.store.UnsafeGet<interp::Func>(m.instance->exports()[i]);
            if (sameTypes(f->type().params, params) && (!results || sameTypes(f->type().results, *results)))
                return f;
        }
    }
    return {};
}

Loaded instantiate(std::unique_ptr<Module> m, Metered metered, const std::vector<std::string> &allowed) {
    interp::ModuleDesc desc;
    Errors errors;
    if (Failed(interp::ReadBinaryInterp(kFileName, metered.bytes.data(), metered.bytes.size(), readOptions(), &errors,
                                        &desc)))
        return failed(Fault::Parse, "wasm load failed: " + errorText(errors));
    for (const interp::ImportDesc &import : desc.imports)
        if (!allowedImport(import, allowed))
            return failed(Fault::Instantiate);
    if (std::string why = capLimits(desc); !why.empty())
        return failed(Fault::Instantiate, "wasm instantiate failed: " + why);

    std::vector<interp::ImportType> imports = [&] {
        std::vector<interp::ImportType> v;
        for (const interp::ImportDesc &i : desc.imports)
            v.push_back(i.type);
        return v;
    }();
    m->module = interp::Module::New(m->store, std::move(desc));
    interp::RefVec hostFuncs;
    Module *self = m.get();
    for (const interp::ImportType &import : imports) {
        const HostFunction *h = findHost(import.module + "." + import.name);
        HostImpl impl = h->impl;
        auto f = interp::HostFunc::New(
            m->store, interp::FuncType(h->params, h->results),
            [self, impl](interp::Thread &, const Values &params, Values &results, interp::Trap::Ptr *trap) {
                return impl(*self, params, results, trap);
            });
        hostFuncs.push_back(f.ref());
    }
    interp::Trap::Ptr trap;
    m->instance = interp::Instance::Instantiate(m->store, m->module.ref(), hostFuncs, &trap);
    if (!m->instance)
        return failed(Fault::Instantiate, "wasm instantiate failed: " + (trap ? trap->message() : "unknown"));
    m->thread = std::make_unique<interp::Thread>(m->store);
    m->counter = m->store.UnsafeGet<interp::Global>(m->instance->globals()[metered.counter]);
    m->counterRaw = m->counter.get();
    if (metered.start != kInvalidIndex)
        m->start = m->store.UnsafeGet<interp::Func>(m->instance->funcs()[metered.start]);
    if (!m->instance->memories().empty())
        m->memory = m->store.UnsafeGet<interp::Memory>(m->instance->memories()[0]);
    else
        return failed(Fault::MemoryNotFound);

    const ValueType I = ValueType::I32;
    const std::vector<ValueType> pointer{I}, packed{ValueType::I64};
    m->alloc = findExport(*m, "tovra_alloc", "alloc", {I}, &pointer);
    m->free = findExport(*m, "tovra_free", "free", {I, I}, nullptr);
    m->dispatch = findExport(*m, "tovra_dispatch", "dispatch", {I, I, I, I}, &packed);
    if (!m->alloc || !m->free || !m->dispatch)
        return failed(Fault::AbiMissingExport);

    Loaded ok;
    ok.module = m.release();
    return ok;
}

CallResult invoke(Module &m, const interp::Func::Ptr &f, const uint32_t *args, size_t count) {
    CallResult out;
    m.params.resize(count);
    for (size_t i = 0; i < count; ++i)
        m.params[i] = Value::Make(args[i]);
    m.results.clear();
    interp::Values &results = m.results;
    interp::Trap::Ptr trap;
    bool done = false;
    try {
        done = Succeeded(f->Call(*m.thread, m.params, results, &trap));
    } catch (const std::bad_alloc &) {
        out.trap = "out of memory";
    }
    if (done) {
        out.ok = true;
        const auto &types = f->type().results;
        if (!results.empty() && !types.empty())
            out.value = types[0] == ValueType::I64 ? results[0].Get<uint64_t>() : results[0].Get<uint32_t>();
        return out;
    }
    if (out.trap.empty())
        out.trap = trap ? trap->message() : "unknown trap";
    // A trap leaves the interrupted frames on the thread: the next call starts on a new one,
    // and the trap's objects are collected.
    trap.reset();
    m.thread.reset();
    m.thread = std::make_unique<interp::Thread>(m.store);
    m.store.Collect();
    return out;
}

} // namespace

const std::vector<std::string> &hostFunctionNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const HostFunction &h : hostFunctions())
            v.push_back(h.name);
        return v;
    }();
    return names;
}

Loaded load(const uint8_t *bytes, size_t size, const std::vector<std::string> &allowed) {
    try {
        auto m = std::make_unique<Module>();
        m->bytes.assign(bytes, bytes + size);
        Metered metered = meter(bytes, size, false);
        if (metered.bytes.empty())
            return failed(Fault::Parse, "wasm load failed: " + metered.error);
        return instantiate(std::move(m), std::move(metered), allowed);
    } catch (const std::bad_alloc &) {
        return failed(Fault::Parse, "wasm load failed: out of memory");
    }
}

void destroy(Module *module) { delete module; }

CallResult call(Module &module, Entry entry, const uint32_t *args) {
    switch (entry) {
    case Entry::Alloc:
        return invoke(module, module.alloc, args, 1);
    case Entry::Free:
        return invoke(module, module.free, args, 2);
    case Entry::Dispatch:
        return invoke(module, module.dispatch, args, 4);
    }
    return {};
}

CallResult runStart(Module &module) {
    if (!module.start) {
        CallResult ok;
        ok.ok = true;
        return ok;
    }
    return invoke(module, module.start, nullptr, 0);
}

int64_t fuel(const Module &module) {
    int64_t v = 0;
    (void)module.counterRaw->Get(&v);
    return v;
}

void setFuel(Module &module, int64_t fuel) { (void)module.counterRaw->Set(fuel); }

void markSpent(Module &module) { (void)module.counterRaw->Set(int64_t(-1)); }

MemoryView memory(Module &module) {
    MemoryView v;
    if (module.memory) {
        v.size = module.memory->ByteSize();
        v.base = v.size ? module.memory->UnsafeData() : nullptr;
    }
    return v;
}

std::vector<uint8_t> meteredBytes(const uint8_t *bytes, size_t size, bool exportCounter) {
    return meter(bytes, size, exportCounter).bytes;
}

} // namespace tovra::plugins::wasm_engine
