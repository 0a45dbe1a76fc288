#include "core/scripts/js_runtime.h"

#include "core/base/in_flight.h"
#include "core/base/json.h"
#include "core/scripts/js_text.h"
#include "core/scripts/script_host.h"

#include <jsc/jsc.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>
#include <mutex>

// Exported by the engine's library, declared in no installed header.
extern "C" {
typedef bool (*JSShouldTerminateCallback)(JSContextRef ctx, void *context);
void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit, JSShouldTerminateCallback callback,
                                         void *context);
// An object with the group's heapSize, heapCapacity and extraMemorySize (bytes), among
// counts. Its cost grows with the heap (it walks the live cells): about a second at 1 GB.
JSObjectRef JSGetMemoryUsageStatistics(JSContextRef ctx);
// A full collection on the calling thread; it also counts the buffers allocated since the last.
void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);
}

namespace tovra::scripts {

namespace {

std::atomic<double> gTimeLimit{kDefaultTimeLimitSeconds};
std::atomic<size_t> gHeapBound{kDefaultHeapBytes};
size_t heapBound() { return gHeapBound.load(); }
// What the process held when its first engine group was made; a call that leaves it far above
// that gives its group's memory back (the group is not reused) and trims the allocator.
std::atomic<size_t> gBaselineRss{0};
// Script calls (evaluations of a script's code and its result) going in the process, and how
// many have begun so far: a call that ran alone knows the process's growth as its own.
std::atomic<int> gCalls{0};
std::atomic<uint64_t> gCallsBegun{0};
constexpr size_t kGiveBackAbove = size_t(128) << 20;
// The engine's own limit counts engine time; it only wakes the check below this often, which
// compares the wall clock with the context's deadline.
constexpr double kWatchdogSlice = 0.05;

} // namespace

// The engine's group and what its time limit callback needs.
class EngineGroup {
public:
    JSContextGroupRef group = nullptr;
    double limit = 0; // the one the group has
    std::atomic<bool> timedOut{false}; // the callback ended the run (time, heap or close)
    std::atomic<bool> overHeap{false}; // ... because its heap passed kMaxHeapBytes
    std::atomic<bool> retired{false};
    bool counted = false; // one of madeEngineGroupsAlive
    // The heap check's pacing (the evaluating thread alone touches these).
    RunClock::time_point nextHeapCheck{};
    size_t heapCheckRss = 0;

    ~EngineGroup();
};

namespace {
std::atomic<size_t> gMadeGroups{0};
}

EngineGroup::~EngineGroup() {
    if (group)
        JSContextGroupRelease(group);
    if (counted)
        gMadeGroups.fetch_sub(1);
}

namespace {

// The calling thread's group, released when the thread ends (and its last context with it).
thread_local EngineGroupPtr tGroup;
// The context evaluating on this thread (the innermost one when evaluations nest).
thread_local JsRuntime *tEvaluating = nullptr;

// The process's resident bytes (0 when unknown): cheap enough for every slice.
size_t residentBytes() {
    int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buf[128];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    buf[n] = '\0';
    const char *p = buf;
    while (*p && *p != ' ')
        ++p;
    return size_t(std::strtoull(p, nullptr, 10)) * size_t(::sysconf(_SC_PAGESIZE));
}

// Whether the process may hold more than `bytes` now: false when it never held as much (a
// system call, far cheaper than reading the resident size).
bool mayHoldOver(size_t bytes) {
    rusage usage{};
    return ::getrusage(RUSAGE_SELF, &usage) != 0 || size_t(usage.ru_maxrss) * 1024 > bytes;
}

double statistic(JSContextRef ctx, JSObjectRef stats, const char *name) {
    JsString key(name);
    JSValueRef v = JSObjectGetProperty(ctx, stats, key.get(), nullptr);
    return v != nullptr ? JSValueToNumber(ctx, v, nullptr) : 0;
}

// What the group's heap holds by the engine's count: its capacity and the memory its strings
// and buffers report (buffers once the engine has counted them: at a later allocation or a
// collection).
double engineHeld(JSContextRef ctx) {
    JSObjectRef stats = JSGetMemoryUsageStatistics(ctx);
    return stats ? statistic(ctx, stats, "heapCapacity") + statistic(ctx, stats, "extraMemorySize") : 0;
}

// The engine sets no bound on a group's heap: the time-limit callback measures it. The
// measure walks the heap, so it is taken only once the whole process is past the bound (no
// group can be past it before), and then again only after the process grew by a step or
// after several times the last measure's cost.
bool heapOverBound(JSContextRef ctx, EngineGroup &engine) {
    size_t bound = heapBound();
    size_t rss = residentBytes();
    if (rss < bound)
        return false;
    // Buffers outside the heap count only once a collection found them; a call going alone
    // knows the process's growth as its own.
    if (tEvaluating != nullptr && tEvaluating->grewAlone(rss))
        return true;
    auto now = RunClock::now();
    constexpr size_t kGrowthStep = size_t(64) << 20;
    if (now < engine.nextHeapCheck && rss < engine.heapCheckRss + kGrowthStep)
        return false;
    double held = engineHeld(ctx);
    auto took = RunClock::now() - now;
    engine.nextHeapCheck = RunClock::now() + std::max<RunClock::duration>(4 * took, std::chrono::milliseconds(200));
    engine.heapCheckRss = rss;
    return held > double(bound);
}

// The script host of the context, whose I/O tells whether its handle is closing.
bool hostEnding(JSContextRef ctx) {
    JSObjectRef global = JSContextGetGlobalObject(ctx);
    auto *host = global ? static_cast<ScriptHost *>(JSObjectGetPrivate(global)) : nullptr;
    return host != nullptr && host->io != nullptr && host->io->ending();
}

bool shouldTerminate(JSContextRef ctx, void *context) {
    auto *engine = static_cast<EngineGroup *>(context);
    // A closing handle waits for no script: a spinning one ends here within a slice.
    if (hostEnding(ctx)) {
        engine->timedOut.store(true);
        return true;
    }
    if (heapOverBound(ctx, *engine)) {
        engine->overHeap.store(true);
        engine->timedOut.store(true);
        return true;
    }
    auto deadline = runDeadline();
    if (deadline && RunClock::now() < *deadline) {
        // Another slice: the engine waits for no further one unless its limit is set again.
        JSContextGroupSetExecutionTimeLimit(engine->group, engine->limit, shouldTerminate, engine);
        return false;
    }
    engine->timedOut.store(true);
    return true;
}

void configureOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // With signal-based traps the time limit never fires under ThreadSanitizer; the
        // concurrent collector stops threads with signals too, which a sanitizer's deferred
        // delivery can hold up forever. Script engines are small and short-lived: collecting
        // on their own thread costs little.
        jsc_options_set_boolean("usePollingTraps", TRUE);
        jsc_options_set_boolean("useConcurrentGC", FALSE);
    });
}

// Gives the group the current time limit; false when the group cannot be used.
bool armLimit(EngineGroup &engine) {
    if (engine.group == nullptr)
        return false;
    double want = std::min(gTimeLimit.load(), kWatchdogSlice);
    if (engine.limit != want) {
        JSContextGroupSetExecutionTimeLimit(engine.group, want, shouldTerminate, &engine);
        engine.limit = want;
    }
    return true;
}

EngineGroupPtr newGroup() {
    configureOnce();
    if (gBaselineRss.load() == 0)
        gBaselineRss.store(std::max<size_t>(residentBytes(), 1));
    auto engine = std::make_shared<EngineGroup>();
    engine->group = JSContextGroupCreate();
    if (engine->group == nullptr)
        return nullptr;
    return engine;
}

EngineGroupPtr threadGroup() {
    if (tGroup == nullptr)
        tGroup = newGroup();
    return tGroup;
}

// A terminated evaluation can leave the termination pending in the engine, and the next
// context created in that group would abort. One more evaluation lets the engine raise and
// clear it; the group is then retired (it lives on until this context is released), so the
// next call starts in a new one.
void retireGroup(EngineGroup &engine, JSGlobalContextRef ctx) {
    static const JsString &zero = *new JsString("0");
    JSValueRef ignored = nullptr;
    JSEvaluateScript(ctx, zero.get(), nullptr, nullptr, 1, &ignored);
    engine.retired.store(true);
    if (tGroup.get() == &engine)
        tGroup.reset();
}

// A global object class of its own, so the global can carry the script host as private data.
JSClassRef globalClass() {
    static JSClassRef cls = [] {
        JSClassDefinition def = kJSClassDefinitionEmpty;
        def.className = "global";
        return JSClassCreate(&def);
    }();
    return cls;
}

constexpr std::string_view kTail =
    "\n})().catch(e => { var m = (e && e.message) ? e.message : String(e); var s = (e && e.stack) ? (\"\\n\" + "
    "e.stack) : \"\"; globalThis.__task_error = m + s; });\n";
static_assert(kTail.size() == 154);

// Engine strings are reference-counted across threads; these few live for the process.
const JsString &name(const char *text) {
    static std::mutex mu;
    static auto &table = *new std::vector<std::pair<const char *, const JsString *>>;
    std::lock_guard lock(mu);
    for (auto &[t, js] : table)
        if (std::strcmp(t, text) == 0)
            return *js;
    table.emplace_back(text, new JsString(text));
    return *table.back().second;
}

// At most max bytes, not ending inside a character.
void cutAtCharacter(std::string &s, size_t max) {
    if (s.size() <= max)
        return;
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    s.resize(n);
}

} // namespace

void setEvaluationTimeLimit(double seconds) { gTimeLimit.store(seconds); }

void setHeapBound(size_t bytes) { gHeapBound.store(bytes); }

RunClock::time_point JsRuntime::deadline() const {
    auto limit = std::chrono::duration_cast<RunClock::duration>(std::chrono::duration<double>(gTimeLimit.load()));
    return started_.value_or(RunClock::now()) + limit;
}

std::optional<RunClock::time_point> runDeadline() {
    if (tEvaluating == nullptr)
        return std::nullopt;
    return tEvaluating->deadline();
}

void markRunTimedOut() {
    if (tEvaluating != nullptr)
        tEvaluating->nativeTimedOut_ = true;
}

Result<EngineGroupPtr> makeEngineGroup() {
    EngineGroupPtr engine = newGroup();
    if (engine == nullptr)
        return fail(Error::RuntimeInit);
    engine->counted = true;
    gMadeGroups.fetch_add(1);
    return engine;
}

size_t madeEngineGroupsAlive() { return gMadeGroups.load(); }

bool groupRetired(const EngineGroup &group) { return group.retired.load(); }

Result<std::unique_ptr<JsRuntime>> JsRuntime::create() {
    EngineGroupPtr engine = threadGroup();
    if (engine == nullptr || !armLimit(*engine))
        return fail(Error::RuntimeInit);
    return create(std::move(engine));
}

Result<std::unique_ptr<JsRuntime>> JsRuntime::create(EngineGroupPtr engine) {
    if (engine == nullptr || engine->retired.load() || !armLimit(*engine))
        return fail(Error::ContextInit);
    JSGlobalContextRef ctx = JSGlobalContextCreateInGroup(engine->group, globalClass());
    if (ctx == nullptr)
        return fail(Error::ContextInit);
    return std::unique_ptr<JsRuntime>(new JsRuntime(std::move(engine), ctx));
}

JsRuntime::~JsRuntime() {
    JSGlobalContextRelease(ctx_);
    // A call that left the process far above where it began gives its heap back: its group
    // is not reused, so the engine frees it once released, and the allocator returns what
    // the natives freed.
    if (residentBytes() > gBaselineRss.load() + kGiveBackAbove) {
        group_->retired.store(true);
        if (tGroup == group_)
            tGroup.reset();
        group_.reset();
        in_flight::trimAllocator();
    }
}

bool JsRuntime::grewAlone(size_t rss) const {
#if defined(__SANITIZE_THREAD__)
    // Under ThreadSanitizer every thread the process starts brings shadow memory of its own:
    // the process's growth says nothing of a call's, so only the engine's own measure decides.
    (void)rss;
    return false;
#else
    return startRss_ != 0 && rss > startRss_ && rss - startRss_ > heapBound() && alone_ && gCalls.load() == 1 &&
           gCallsBegun.load() == begunAt_;
#endif
}

bool JsRuntime::outgrewBound() {
    size_t began = startRss_;
    if (began == 0 || !mayHoldOver(began + heapBound()))
        return false;
    size_t rss = residentBytes();
    if (began == 0 || rss <= began || rss - began <= heapBound())
        return false;
    // A call that ran alone grew the process itself, whether its buffers are still held or
    // already garbage.
    if (grewAlone(rss))
        return true;
    // Other calls grew it as well: the call's own heap decides, once a collection has counted
    // the buffers it still holds.
    JSSynchronousGarbageCollectForDebugging(ctx_);
    return engineHeld(ctx_) > double(heapBound());
}

void JsRuntime::restartClock() {
    started_.reset();
    nativeTimedOut_ = false;
}

Result<JSValueRef> JsRuntime::evaluate(JSStringRef text, std::string_view fileName, JSValueRef *exception) {
    if (terminated_)
        return fail(overHeap_ ? Error::ResourceTooLarge : Error::ScriptTimeout);
    EngineGroup *engine = group_.get();
    if (!armLimit(*engine))
        return fail(Error::RuntimeInit);
    engine->timedOut.store(false);
    if (!started_)
        started_ = RunClock::now();
    JsString name(fileName);
    JSValueRef exc = nullptr;
    JsRuntime *outer = std::exchange(tEvaluating, this);
    JSValueRef v = JSEvaluateScript(ctx_, text, nullptr, name.get(), 1, &exc);
    tEvaluating = outer;
    // A limit hit inside a promise job ends the evaluation without an exception.
    if (engine->timedOut.exchange(false)) {
        terminated_ = true;
        overHeap_ = engine->overHeap.exchange(false);
        retireGroup(*engine, ctx_);
        return fail(overHeap_ ? Error::ResourceTooLarge : Error::ScriptTimeout);
    }
    // A native that gave up at the deadline ends the run too, whatever the script caught.
    if (nativeTimedOut_ || RunClock::now() >= deadline()) {
        terminated_ = true;
        return fail(Error::ScriptTimeout);
    }
    // One native call (a buffer filled at once) can grow the process past the bound between
    // two checks of the time limit: the call ends here all the same.
    if (outgrewBound()) {
        terminated_ = true;
        overHeap_ = true;
        return fail(Error::ResourceTooLarge);
    }
    if (v == nullptr) {
        *exception = exc;
        return fail(Error::Eval);
    }
    return v;
}

Status JsRuntime::evalPrelude(std::string_view text, std::string *message) {
    JsString src(text);
    return evalPrelude(src.get(), message);
}

Status JsRuntime::evalPrelude(JSStringRef text, std::string *message) {
    TRY(evalPreludeValue(text, message));
    return {};
}

Result<JSValueRef> JsRuntime::evalPreludeValue(JSStringRef text, std::string *message) {
    JSValueRef exc = nullptr;
    auto r = evaluate(text, "prelude.js", &exc);
    if (!r && r.error() == Error::Eval && message)
        *message = exceptionText(exc);
    return r;
}

Result<std::string> JsRuntime::evalToJson(std::string_view code, std::optional<std::string_view> input,
                                          std::string_view fileName, std::string &message) {
    // The call's window for what it adds to the process.
    startRss_ = residentBytes();
    alone_ = gCalls.fetch_add(1) == 0;
    begunAt_ = gCallsBegun.fetch_add(1) + 1;
    struct Leave {
        JsRuntime *call;
        ~Leave() {
            gCalls.fetch_sub(1);
            call->startRss_ = 0;
        }
    } leave{this};
    std::string text;
    text.reserve(code.size() + kTail.size() + 64 + (input ? input->size() : 0));
    if (input) {
        text += "globalThis.input = ";
        text += *input;
        text += ";\n";
    }
    text += ";(async () => {\n";
    text += code;
    text += kTail;
    JSValueRef exc = nullptr;
    {
        JsString src(text);
        auto r = evaluate(src.get(), fileName, &exc);
        if (!r) {
            if (r.error() == Error::Eval)
                message = exceptionText(exc);
            return fail(r.error());
        }
    }
    return takeOutput(message);
}

// What the wrapper left: the error its catch handler stored, else the JSON of `output` (a
// value the serialiser drops stands as null, so the answer is always JSON). Both globals are
// cleared, so a later evaluation in this context starts without them.
Result<std::string> JsRuntime::takeOutput(std::string &message) {
    JSObjectRef global = JSContextGetGlobalObject(ctx_);
    JSValueRef undefined = JSValueMakeUndefined(ctx_);
    JSValueRef taskError = JSObjectGetProperty(ctx_, global, name("__task_error").get(), nullptr);
    JSValueRef output = JSObjectGetProperty(ctx_, global, name("output").get(), nullptr);
    if (taskError && JSValueIsString(ctx_, taskError)) {
        JSObjectSetProperty(ctx_, global, name("__task_error").get(), undefined, kJSPropertyAttributeNone, nullptr);
        JSObjectSetProperty(ctx_, global, name("output").get(), undefined, kJSPropertyAttributeNone, nullptr);
        message = "Error: " + valueToUtf8(ctx_, taskError).value_or("");
        cutAtCharacter(message, kMaxExceptionText);
        return fail(Error::Eval);
    }
    if (output == nullptr || JSValueIsUndefined(ctx_, output))
        return std::string("null");
    JSObjectSetProperty(ctx_, global, name("output").get(), undefined, kJSPropertyAttributeNone, nullptr);
    EngineGroup *engine = group_.get();
    // A call that grew the process by much may be answering a large result: it waits for room
    // among the replies in flight before serialising, so that calls answering large results
    // at once do not each hold all their copies.
    bool roomTaken = false;
    size_t largeGrowth = startRss_ + kMaxResultBytes / 2;
    if (size_t rss = startRss_ != 0 && mayHoldOver(largeGrowth) ? residentBytes() : 0; rss > largeGrowth) {
        if (!in_flight::take(kMaxResultBytes, deadline())) {
            terminated_ = true;
            return fail(Error::ScriptTimeout);
        }
        roomTaken = true;
    }
    JSValueRef exc = nullptr;
    // A toJSON of the script runs here, under the time limit too.
    JsRuntime *outer = std::exchange(tEvaluating, this);
    JsString json = JsString::adopt(JSValueCreateJSONString(ctx_, output, 0, &exc));
    tEvaluating = outer;
    if (engine->timedOut.exchange(false)) {
        terminated_ = true;
        overHeap_ = engine->overHeap.exchange(false);
        retireGroup(*engine, ctx_);
        return fail(overHeap_ ? Error::ResourceTooLarge : Error::ScriptTimeout);
    }
    if (exc != nullptr) {
        message = exceptionText(exc);
        return fail(Error::Eval);
    }
    if (outgrewBound()) {
        terminated_ = true;
        overHeap_ = true;
        return fail(Error::ResourceTooLarge);
    }
    if (!json)
        return std::string("null");
    // Every UTF-16 unit is at least one byte of UTF-8: a longer text is too large unconverted.
    size_t units = JSStringGetLength(json.get());
    if (units > kMaxResultBytes)
        return fail(Error::ResourceTooLarge);
    // A large result waits for room among the replies in flight before it is copied on.
    if (!roomTaken && !in_flight::take(units, deadline())) {
        terminated_ = true;
        return fail(Error::ScriptTimeout);
    }
    std::string text = json.utf8();
    if (text.size() > kMaxResultBytes)
        return fail(Error::ResourceTooLarge);
    // The engine writes a string's lone surrogates as escapes; the reply carries U+FFFD, as
    // every other text leaving a script does.
    json::replaceLoneSurrogateEscapes(text);
    return text;
}

std::string JsRuntime::exceptionText(JSValueRef exception) const {
    if (exception == nullptr)
        return {};
    std::string s = valueToUtf8(ctx_, exception).value_or("");
    cutAtCharacter(s, kMaxExceptionText);
    return s;
}

JSValueRef JsRuntime::makeTypeError(std::string_view message) const { return makeTypeError(ctx_, message); }

JSValueRef JsRuntime::makeTypeError(JSContextRef ctx, std::string_view message) {
    JSValueRef msg = makeString(ctx, message);
    JSValueRef ctor = JSObjectGetProperty(ctx, JSContextGetGlobalObject(ctx), name("TypeError").get(), nullptr);
    JSObjectRef ctorObj = ctor && JSValueIsObject(ctx, ctor) ? JSValueToObject(ctx, ctor, nullptr) : nullptr;
    JSValueRef exc = nullptr;
    JSObjectRef err = ctorObj ? JSObjectCallAsConstructor(ctx, ctorObj, 1, &msg, &exc) : nullptr;
    // A script that replaced TypeError still gets an error object with the message.
    return err ? err : JSObjectMakeError(ctx, 1, &msg, nullptr);
}

} // namespace tovra::scripts

// The engine's library and GLib are not built for the sanitizers: their own threads and
// locks look racy to ThreadSanitizer, and the engine keeps a few allocations until exit.
// Every program that links the engine carries these, so direct runs, CTest and the
// Makefile's runs all see them.
#if defined(__SANITIZE_THREAD__)
extern "C" const char *__tsan_default_suppressions() {
    return "called_from_lib:libjavascriptcoregtk-4.1.so.0\n"
           "called_from_lib:libglib-2.0.so.0\n"
           "race:libjavascriptcoregtk-4.1.so.0\n"
           "race:libglib-2.0.so.0\n";
}
#endif
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libjavascriptcoregtk-4.1.so.0\n"
           "leak:libglib-2.0.so.0\n";
}
#endif
