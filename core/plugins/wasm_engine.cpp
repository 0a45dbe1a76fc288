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

// Checks go at the entry of every function that loops or calls and at every loop head. A
// function that does neither ends within its own length: it gets no check of its own, and a
// call to it is charged its whole length at the caller's check. A check charges the
// instructions from it to the next one: its function's or loop's own, those of the blocks
// and both arms of the ifs inside, one for each loop inside (whose body is checked at its
// own head), and the whole length of each leaf it calls directly.
//
// The module is rewritten as bytes: one pass of the reader finds where the checks go and
// what each charges, a second copies the sections with the checks written in. Nothing is
// held per instruction.

constexpr uint32_t kNone = UINT32_MAX;

// Where the checks go and what each charges, from one reading of the module.
class MeterScan : public BinaryReaderNop {
public:
    struct Segment {
        Offset at = 0;      // where its check goes: after a function's locals, or a loop's type
        uint64_t count = 0; // instructions it runs, leaf calls not included
        bool check = false; // false for a leaf function's own segment
    };
    std::vector<Segment> segments;
    std::vector<std::pair<uint32_t, Index>> calls; // (segment, callee) of each direct call
    std::vector<uint32_t> funcSegment;             // by function index: its own segment, or kNone
    Index globals = 0;
    Index start = kInvalidIndex;
    bool tooDeep = false;
    Errors errors;

    bool OnError(const wabt::Error &e) override {
        errors.push_back(e);
        return true;
    }
    wabt::Result OnImportGlobal(Index, std::string_view, std::string_view, Index, Type, bool) override {
        ++globals;
        return wabt::Result::Ok;
    }
    wabt::Result OnGlobalCount(Index count) override {
        globals += count;
        return wabt::Result::Ok;
    }
    wabt::Result OnFuncType(Index index, Index params, Type *, Index results, Type *) override {
        if (index >= emptyType_.size())
            emptyType_.resize(size_t(index) + 1, false);
        emptyType_[index] = params == 0 && results == 0;
        return wabt::Result::Ok;
    }
    wabt::Result OnImportFunc(Index, std::string_view, std::string_view, Index, Index sig) override {
        funcType_.push_back(sig);
        return wabt::Result::Ok;
    }
    wabt::Result OnFunction(Index, Index sig) override {
        funcType_.push_back(sig);
        return wabt::Result::Ok;
    }
    // Whether the start function, which is taken out of the module, exists and takes and
    // gives nothing; the validator cannot see it any more.
    bool startIsSound() const {
        return start == kInvalidIndex ||
               (start < funcType_.size() && funcType_[start] < emptyType_.size() && emptyType_[funcType_[start]]);
    }
    wabt::Result OnStartFunction(Index index) override {
        start = index;
        return wabt::Result::Ok;
    }
    wabt::Result BeginFunctionBody(Index index, Offset) override {
        if (index >= funcSegment.size())
            funcSegment.resize(size_t(index) + 1, kNone);
        funcSegment[index] = uint32_t(segments.size());
        func_ = uint32_t(segments.size());
        segments.push_back({state->offset, 0, false});
        open_.assign(1, func_);
        runsLong_ = false;
        inBody_ = true;
        return wabt::Result::Ok;
    }
    wabt::Result OnLocalDeclCount(Index) override { return afterLocals(); }
    wabt::Result OnLocalDecl(Index, Index, Type) override { return afterLocals(); }
    wabt::Result EndFunctionBody(Index) override {
        segments[func_].check = runsLong_;
        inBody_ = false;
        return wabt::Result::Ok;
    }

    wabt::Result OnOpcode(Opcode op) override {
        if (!live())
            return wabt::Result::Ok;
        // The markers inside and at the end of blocks are no instructions of their own.
        if (op != Opcode::End && op != Opcode::Else && op != Opcode::Catch && op != Opcode::CatchAll &&
            op != Opcode::Delegate)
            ++segments[open_.back()].count;
        return wabt::Result::Ok;
    }
    // Code outside a body, or after its last end, is for the validator to refuse.
    wabt::Result OnBlockExpr(Type) override { return live() ? enter(open_.back()) : wabt::Result(wabt::Result::Ok); }
    wabt::Result OnIfExpr(Type) override { return live() ? enter(open_.back()) : wabt::Result(wabt::Result::Ok); }
    wabt::Result OnTryExpr(Type) override { return live() ? enter(open_.back()) : wabt::Result(wabt::Result::Ok); }
    wabt::Result OnLoopExpr(Type) override {
        if (!live())
            return wabt::Result::Ok;
        runsLong_ = true;
        segments.push_back({state->offset, 0, true});
        return enter(uint32_t(segments.size() - 1));
    }
    wabt::Result OnEndExpr() override { return leave(); }
    wabt::Result OnDelegateExpr(Index) override { return leave(); }
    wabt::Result OnCallExpr(Index callee) override {
        if (!live())
            return wabt::Result::Ok;
        runsLong_ = true;
        calls.emplace_back(open_.back(), callee);
        return wabt::Result::Ok;
    }
    wabt::Result OnCallIndirectExpr(Index, Index) override { return longRunning(); }
    wabt::Result OnCallRefExpr() override { return longRunning(); }
    wabt::Result OnReturnCallExpr(Index) override { return longRunning(); }
    wabt::Result OnReturnCallIndirectExpr(Index, Index) override { return longRunning(); }

private:
    bool live() const { return inBody_ && !open_.empty(); }
    wabt::Result afterLocals() {
        segments[func_].at = state->offset;
        return wabt::Result::Ok;
    }
    wabt::Result longRunning() {
        runsLong_ = true;
        return wabt::Result::Ok;
    }
    wabt::Result enter(uint32_t segment) {
        // open_ holds the function's own segment below its blocks.
        if (open_.size() > kMaxNesting) {
            tooDeep = true;
            return wabt::Result::Error;
        }
        open_.push_back(segment);
        return wabt::Result::Ok;
    }
    wabt::Result leave() {
        if (!open_.empty())
            open_.pop_back();
        return wabt::Result::Ok;
    }

    std::vector<uint32_t> open_; // the segment of each open block, innermost last
    std::vector<Index> funcType_; // by function index
    std::vector<bool> emptyType_; // by type index: no parameters, no results
    uint32_t func_ = 0;
    bool runsLong_ = false;
    bool inBody_ = false;
};

void putLeb(std::vector<uint8_t> &out, uint64_t v) {
    do {
        uint8_t b = v & 0x7f;
        v >>= 7;
        out.push_back(v ? uint8_t(b | 0x80) : b);
    } while (v);
}

void putSleb(std::vector<uint8_t> &out, int64_t v) {
    for (;;) {
        uint8_t b = v & 0x7f;
        v >>= 7; // arithmetic: the sign is kept
        if ((v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40))) {
            out.push_back(b);
            return;
        }
        out.push_back(uint8_t(b | 0x80));
    }
}

// An unsigned LEB128 of at most 32 bits at `pos`, which moves past it; false when it runs off
// the end or is too long.
bool getLeb(const uint8_t *data, size_t end, size_t &pos, uint32_t &v) {
    v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        if (pos >= end)
            return false;
        uint8_t b = data[pos++];
        v |= uint32_t(b & 0x7f) << shift;
        if (!(b & 0x80))
            return true;
    }
    return false;
}

// counter -= cost; if (counter < 0) unreachable;
void putCheck(std::vector<uint8_t> &out, Index counter, uint64_t cost) {
    out.push_back(0x23); // global.get
    putLeb(out, counter);
    out.push_back(0x42); // i64.const
    putSleb(out, int64_t(cost));
    out.push_back(0x7d); // i64.sub
    out.push_back(0x24); // global.set
    putLeb(out, counter);
    out.push_back(0x23);
    putLeb(out, counter);
    out.insert(out.end(), {0x42, 0x00, 0x53, 0x04, 0x40, 0x00, 0x0b}); // i64.const 0; i64.lt_s; if; unreachable; end
}

// Three global indices of at most 5 bytes, a cost of at most 10, and 12 bytes of opcodes.
constexpr size_t kMaxCheckBytes = 3 * 5 + 10 + 12;

// A value below 2^35 as exactly five LEB128 bytes at `at`, in place of a placeholder.
void putPaddedLeb(std::vector<uint8_t> &out, size_t at, uint64_t v) {
    for (int i = 0; i < 5; ++i, v >>= 7)
        out[at + i] = uint8_t((v & 0x7f) | (i < 4 ? 0x80 : 0));
}

void putSection(std::vector<uint8_t> &out, uint8_t id, const std::vector<uint8_t> &body) {
    out.push_back(id);
    putLeb(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
}

// The place of each section id in a module's order; 0 for custom sections.
int sectionRank(uint8_t id) {
    static const int rank[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12, 13, 11, 6};
    return id < sizeof rank / sizeof rank[0] ? rank[id] : 99;
}
constexpr uint8_t kGlobalSection = 6, kExportSection = 7, kStartSection = 8, kCodeSection = 10;

struct Metered {
    std::vector<uint8_t> bytes;
    Index counter = 0;
    Index start = kInvalidIndex; // the start function, taken out so that it runs on a budget
    std::string error;           // when bytes is empty
    bool unsound = false;        // refused before the validator ran: its words come from the original
};

// The module's sections with the counter appended to the globals (after every global it
// has, so no index it refers to moves), the checks written into the code, custom sections
// and the start section left out. False when the sections do not frame as the reader saw.
bool rewrite(const uint8_t *data, size_t size, const MeterScan &scan, const std::vector<uint64_t> &cost,
             bool exportCounter, Metered &out) {
    std::vector<uint8_t> &o = out.bytes;
    // What the checks and the placeholders add at most, so the buffer is never regrown.
    size_t checks = 0;
    for (const MeterScan::Segment &seg : scan.segments)
        checks += seg.check;
    o.reserve(size + checks * kMaxCheckBytes + scan.segments.size() * 5 + 64);
    o.insert(o.end(), data, data + 8);
    const uint8_t counterGlobal[] = {0x7e, 0x01, 0x42, 0x00, 0x0b}; // mutable i64 = 0
    bool globalsDone = false, exportsDone = !exportCounter;
    std::vector<uint8_t> body;
    auto finishGlobals = [&](const uint8_t *rest, size_t restSize, uint32_t count) {
        body.clear();
        putLeb(body, uint64_t(count) + 1);
        body.insert(body.end(), rest, rest + restSize);
        body.insert(body.end(), std::begin(counterGlobal), std::end(counterGlobal));
        putSection(o, kGlobalSection, body);
        globalsDone = true;
    };
    auto finishExports = [&](const uint8_t *rest, size_t restSize, uint32_t count) {
        body.clear();
        putLeb(body, uint64_t(count) + 1);
        body.insert(body.end(), rest, rest + restSize);
        static const char name[] = "tovra_fuel";
        putLeb(body, sizeof name - 1);
        body.insert(body.end(), name, name + sizeof name - 1);
        body.push_back(0x03); // a global
        putLeb(body, out.counter);
        putSection(o, kExportSection, body);
        exportsDone = true;
    };

    size_t next = 0; // the next segment whose check may be due
    for (size_t pos = 8; pos < size;) {
        uint8_t id = data[pos++];
        uint32_t len;
        if (!getLeb(data, size, pos, len) || len > size - pos)
            return false;
        const size_t begin = pos, end = pos + len;
        pos = end;
        int rank = sectionRank(id);
        if (rank == 0 || id == kStartSection)
            continue;
        if (!globalsDone && rank > sectionRank(kGlobalSection))
            finishGlobals(nullptr, 0, 0);
        if (!exportsDone && rank > sectionRank(kExportSection))
            finishExports(nullptr, 0, 0);
        size_t at = begin;
        uint32_t count;
        if (id == kGlobalSection || (id == kExportSection && exportCounter)) {
            if (!getLeb(data, end, at, count))
                return false;
            if (id == kGlobalSection)
                finishGlobals(data + at, end - at, count);
            else
                finishExports(data + at, end - at, count);
            continue;
        }
        if (id != kCodeSection) {
            o.push_back(id);
            putLeb(o, len);
            o.insert(o.end(), data + begin, data + end);
            continue;
        }
        if (!getLeb(data, end, at, count))
            return false;
        // Written in place, each size first as a five-byte placeholder filled in after.
        o.push_back(kCodeSection);
        const size_t sectionSizeAt = o.size();
        o.insert(o.end(), 5, 0);
        putLeb(o, count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t fnSize;
            if (!getLeb(data, end, at, fnSize) || fnSize > end - at)
                return false;
            const size_t fnEnd = at + fnSize, fnSizeAt = o.size();
            o.insert(o.end(), 5, 0);
            size_t from = at;
            for (; next < scan.segments.size() && scan.segments[next].at < fnEnd; ++next) {
                const MeterScan::Segment &s = scan.segments[next];
                if (!s.check)
                    continue;
                if (s.at < from)
                    return false;
                o.insert(o.end(), data + from, data + s.at);
                putCheck(o, out.counter, cost[next] + kCheckCost);
                from = s.at;
            }
            o.insert(o.end(), data + from, data + fnEnd);
            putPaddedLeb(o, fnSizeAt, o.size() - fnSizeAt - 5);
            at = fnEnd;
        }
        putPaddedLeb(o, sectionSizeAt, o.size() - sectionSizeAt - 5);
    }
    if (!globalsDone)
        finishGlobals(nullptr, 0, 0);
    if (!exportsDone)
        finishExports(nullptr, 0, 0);
    return true;
}

Metered meter(const uint8_t *data, size_t size, bool exportCounter) {
    Metered out;
    MeterScan scan;
    if (Failed(ReadBinary(data, size, &scan, readOptions()))) {
        out.error = scan.tooDeep ? "blocks nested deeper than " + std::to_string(kMaxNesting) : errorText(scan.errors);
        return out;
    }
    out.counter = scan.globals;
    out.start = scan.start;
    out.unsound = !scan.startIsSound();

    // A leaf's whole length, by function index; every other segment adds the leaves it calls.
    std::vector<uint64_t> leaf(scan.funcSegment.size(), UINT64_MAX);
    for (size_t f = 0; f < scan.funcSegment.size(); ++f)
        if (uint32_t s = scan.funcSegment[f]; s != kNone && !scan.segments[s].check)
            leaf[f] = scan.segments[s].count;
    std::vector<uint64_t> cost(scan.segments.size());
    for (size_t s = 0; s < scan.segments.size(); ++s)
        cost[s] = scan.segments[s].count;
    for (const auto &[segment, callee] : scan.calls)
        if (callee < leaf.size() && leaf[callee] != UINT64_MAX)
            cost[segment] += leaf[callee];

    if (!rewrite(data, size, scan, cost, exportCounter, out)) {
        out.bytes.clear();
        out.error = "metering failed";
    }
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

// `original` and `size`: the module as given, whose words a refusal is reported in.
Loaded instantiate(std::unique_ptr<Module> m, Metered metered, const uint8_t *original, size_t size,
                   const std::vector<std::string> &allowed) {
    interp::ModuleDesc desc;
    Errors errors;
    // Validated here, once, as the interpreter reads it. The checks neither make nor mend a
    // fault, so a refusal is reported in the words and offsets of the module as given.
    bool valid = !metered.unsound && Succeeded(interp::ReadBinaryInterp(kFileName, metered.bytes.data(),
                                                                        metered.bytes.size(), readOptions(), &errors,
                                                                        &desc));
    if (!valid) {
        interp::ModuleDesc given;
        Errors why;
        if (Failed(interp::ReadBinaryInterp(kFileName, original, size, readOptions(), &why, &given)))
            return failed(Fault::Parse, "wasm load failed: " + errorText(why));
        return failed(Fault::Parse, "wasm load failed: " + errorText(errors));
    }
    std::vector<uint8_t>().swap(metered.bytes); // read: the interpreter keeps its own form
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
        Metered metered = meter(bytes, size, false);
        if (metered.bytes.empty())
            return failed(Fault::Parse, "wasm load failed: " + metered.error);
        return instantiate(std::move(m), std::move(metered), bytes, size, allowed);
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
