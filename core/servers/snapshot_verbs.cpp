#include "core/base/envelope.h"
#include "core/servers/logic_dispatch.h"

#include <deque>
#include <memory>
#include <functional>

namespace tovra::automation {

namespace {

// A text parsed into a tree that the pointer keeps alive with its text; the reader's error
// when it does not parse.
Result<std::shared_ptr<const json::Value>> parsedTree(std::string text) {
    struct Parsed {
        Arena arena;
        std::string text;
        json::Value tree;
    };
    auto p = std::make_shared<Parsed>();
    p->text = std::move(text);
    p->tree = TRY(json::parse(p->arena, p->text));
    return std::shared_ptr<const json::Value>(p, &p->tree);
}

} // namespace

Result<std::shared_ptr<const json::Value>> AutomationCore::tovraUiTree(std::string_view appId) {
    std::string text = TRY(tovraUi(appId));
    return parsedTree(std::move(text));
}

Result<std::shared_ptr<const json::Value>> AutomationCore::packageTree(std::string_view appId) {
    std::string text = TRY(packageJson(appId));
    auto tree = parsedTree(std::move(text));
    return tree ? *tree : nullptr;
}

namespace {

// A record as a row: its own members but `data`, then the members of `data` on top.
json::Value rowOf(Arena &arena, const json::Value &record) {
    if (!record.isObject())
        return record;
    json::Value row = json::Value::object();
    for (const json::Member *m = record.memberBegin(); m != record.memberEnd(); ++m)
        if (m->name != "data")
            row.append(arena, m->name, m->value);
    if (const json::Value *data = record.findObject("data"))
        for (const json::Member *m = data->memberBegin(); m != data->memberEnd(); ++m)
            row.set(arena, m->name, m->value);
    return row;
}

// The rows of one collection, or none when a page cannot be had. Pages are read in the
// storage's own order until it says there are no more, so the container's query sees the
// rows the window's list views would, not just the first page.
std::optional<json::Value> listCollection(AutomationCore &core, Arena &arena, std::string_view appId,
                                          uint64_t windowId, std::string_view name) {
    json::Value rows = json::Value::array();
    for (size_t offset = 0; offset < kPrefetchMaxRows; offset += kPrefetchPage) {
        std::string request = R"({"id":"logic-coll","action":"data.list","params":{"collection":)";
        json::appendQuoted(request, name);
        request += R"(,"query":{"limit":)" + std::to_string(kPrefetchPage) + ",\"offset\":" + std::to_string(offset) +
                   "}}}";
        auto reply = core.bridgeDirect(arena, windowId, appId, request);
        if (!reply)
            return std::nullopt;
        // The rows point into the reply's text, kept in the arena, instead of copying each string.
        json::ParseOptions borrow;
        borrow.borrowStrings = true;
        auto parsed = json::parse(arena, arena.copy(*reply), borrow);
        if (!parsed || !parsed->isObject())
            return std::nullopt;
        const json::Value *data = parsed->findObject("data");
        const json::Value *items = data ? data->find("items") : nullptr;
        if (items == nullptr || !items->isArray())
            return std::nullopt;
        for (const json::Value &rec : *items) {
            if (rows.size() >= kPrefetchMaxRows)
                return rows;
            rows.push(arena, rowOf(arena, rec));
        }
        if (!data->trueAt("has_more") || items->size() == 0)
            break;
    }
    return rows;
}

std::string failName(Error e) { return std::string(errorName(e)); }

// The reply of a snapshot verb, its length known before it is written: into the C entry's
// memory when it offers that (then the answer is ""), else into a text.
std::string snapshotReply(AutomationCall &c, const snapshot::Snapshot &s, snapshot::RefsForm form,
                          const std::shared_ptr<const json::Value> &ui = nullptr) {
    std::string head;
    beginOkEnvelope(head, c.id);
    head += "{\"text\":";
    json::appendQuoted(head, s.outline);
    head += ",\"refs\":";
    snapshot::RefsLayout refs(s, form, ui);
    size_t size = head.size() + refs.size() + 2;
    if (c.handOver) {
        c.handOver->reset(size);
        c.handOver->append(head);
        refs.writeTo(*c.handOver);
        c.handOver->append("}}");
        return std::string();
    }
    std::string out = takeReplyBuffer();
    out.reserve(size);
    out += head;
    refs.writeTo(out);
    out += "}}";
    return out;
}

// The memory of a logic walk: the thread's own arena, rewound after each snapshot and kept
// up to a bound, so the same snapshot taken again touches no fresh memory. A walk that starts
// while another is under way on the thread gets an arena of its own.
constexpr size_t kKeptWalkBytes = size_t(8) << 20;
thread_local Arena keptWalkArena;
thread_local bool walkArenaBusy = false;

class WalkArena {
public:
    WalkArena() : shared_(!walkArenaBusy) {
        if (shared_)
            walkArenaBusy = true;
    }
    ~WalkArena() {
        if (shared_) {
            keptWalkArena.rewind(kKeptWalkBytes);
            walkArenaBusy = false;
        }
    }
    WalkArena(const WalkArena &) = delete;
    WalkArena &operator=(const WalkArena &) = delete;
    Arena &get() { return shared_ ? keptWalkArena : own_; }

private:
    bool shared_;
    Arena own_;
};

} // namespace

json::Value prefetchCollections(AutomationCore &core, Arena &arena, std::string_view appId, uint64_t windowId,
                                const json::Value &package) {
    json::Value out = json::Value::object();
    const json::Value *manifest = package.isObject() ? package.findObject("manifest") : nullptr;
    const json::Value *colls = manifest ? manifest->findObject("collections") : nullptr;
    if (colls == nullptr)
        return out;
    for (const json::Member *m = colls->memberBegin(); m != colls->memberEnd(); ++m)
        if (auto rows = listCollection(core, arena, appId, windowId, m->name))
            out.set(arena, m->name, *rows);
    return out;
}

namespace {

// What a logic walk of a window stands on: its UI (held by `keep`) and state tree. The
// package (whose manifest says which collections there are) is read by the caller, as far as
// it needs it.
struct WalkInputs {
    json::Value ui, state;
    std::shared_ptr<const void> keep;
};

Result<WalkInputs> walkInputs(AutomationCore &core, Arena &arena, std::string_view appId, uint64_t windowId) {
    auto tree = TRY(core.tovraUiTree(appId));
    WalkInputs in;
    in.ui = *tree;
    in.keep = std::move(tree);
    auto stateText = windowId == 0 ? std::nullopt : core.windowStateJson(appId, windowId);
    if (!stateText)
        return std::unexpected(Error::NoSession);
    in.state = TRY(json::parse(arena, arena.copy(*stateText)));
    return in;
}

// The rows of a declared collection, read when the walk first reaches a list of it; the
// package is read at that first list too.
class LazyRows {
public:
    LazyRows(AutomationCore &core, Arena &arena, std::string_view appId, uint64_t windowId)
        : core_(core), arena_(arena), appId_(appId), windowId_(windowId) {}
    const json::Value *operator()(std::string_view name) {
        for (auto &[n, rows] : read_)
            if (n == name)
                return rows ? &*rows : nullptr;
        std::optional<json::Value> rows;
        if (declares(name))
            rows = listCollection(core_, arena_, appId_, windowId_, name);
        read_.emplace_back(std::string(name), std::move(rows));
        return read_.back().second ? &*read_.back().second : nullptr;
    }

    // The rows the store lists for a container's query, as the window's own list asks for
    // them (the query as it stands, the store's default page without a limit), so the
    // snapshot draws what the window draws and reads one page, however many records there
    // are. No rows when the store refuses the query, as the window then lists none and draws
    // its `empty` node; none when no answer came at all: the container's rows then come from
    // the collection and the query is applied to them in memory.
    const json::Value *queried(std::string_view name, const json::Value &query) {
        std::string key(name);
        key.push_back('\x01');
        if (query.isObject())
            key += json::toString(query);
        for (auto &[k, rows] : queried_)
            if (k == key)
                return rows ? &*rows : nullptr;
        std::optional<json::Value> rows;
        if (declares(name))
            rows = listQueried(name, query);
        queried_.emplace_back(std::move(key), std::move(rows));
        return queried_.back().second ? &*queried_.back().second : nullptr;
    }

private:
    bool declares(std::string_view name) {
        if (!manifestRead_) {
            manifestRead_ = true;
            auto pkg = core_.packageTree(appId_);
            if (pkg)
                package_ = std::move(*pkg);
            const json::Value *manifest = package_ && package_->isObject() ? package_->findObject("manifest") : nullptr;
            declared_ = manifest ? manifest->findObject("collections") : nullptr;
        }
        return declared_ && declared_->find(name);
    }

    std::optional<json::Value> listQueried(std::string_view name, const json::Value &query) {
        std::string request = R"({"id":"logic-coll","action":"data.list","params":{"collection":)";
        json::appendQuoted(request, name);
        if (query.isObject())
            request += ",\"query\":" + json::toString(query);
        request += "}}";
        auto reply = core_.bridgeDirect(arena_, windowId_, appId_, request);
        if (!reply)
            return std::nullopt;
        json::ParseOptions borrow;
        borrow.borrowStrings = true;
        auto parsed = json::parse(arena_, arena_.copy(*reply), borrow);
        if (!parsed || !parsed->isObject())
            return std::nullopt;
        if (!parsed->trueAt("ok"))
            return json::Value::array();
        const json::Value *data = parsed->findObject("data");
        const json::Value *items = data ? data->find("items") : nullptr;
        if (items == nullptr || !items->isArray())
            return std::nullopt;
        json::Value rows = json::Value::array();
        for (const json::Value &rec : *items)
            rows.push(arena_, rowOf(arena_, rec));
        return rows;
    }

    AutomationCore &core_;
    Arena &arena_;
    std::string_view appId_;
    uint64_t windowId_;
    bool manifestRead_ = false;
    std::shared_ptr<const json::Value> package_; // holds declared_
    const json::Value *declared_ = nullptr;
    std::deque<std::pair<std::string, std::optional<json::Value>>> read_; // stable addresses
    std::deque<std::pair<std::string, std::optional<json::Value>>> queried_;
};

} // namespace

Result<snapshot::Snapshot> doLogicSnapshot(AutomationCore &core, Arena &arena, std::string_view appId,
                                           uint64_t windowId, std::shared_ptr<const void> &keep) {
    WalkInputs in = TRY(walkInputs(core, arena, appId, windowId));
    keep = in.keep;
    LazyRows rows(core, arena, appId, windowId);
    return snapshot::walk(arena, in.ui, in.state, std::ref(rows),
                          [&rows](std::string_view name, const json::Value &query) { return rows.queried(name, query); });
}

Result<std::optional<snapshot::SnapshotEntry>> findLogicEntry(AutomationCore &core, Arena &arena,
                                                              std::string_view appId, uint64_t windowId,
                                                              std::string_view ref, std::shared_ptr<const void> &keep) {
    WalkInputs in = TRY(walkInputs(core, arena, appId, windowId));
    keep = in.keep;
    LazyRows rows(core, arena, appId, windowId);
    return snapshot::findEntry(arena, in.ui, in.state, std::ref(rows),
                               [&rows](std::string_view name, const json::Value &query) { return rows.queried(name, query); },
                               ref);
}

std::expected<LogicScope, std::string> resolveLogicScope(AutomationCore &core, std::string_view id,
                                                         const json::Value &params) {
    const json::Value *app = params.findString("app_id");
    if (app == nullptr)
        return std::unexpected(errorEnvelope(id, "VALIDATION_MANIFEST", "missing app_id"));
    LogicScope s{app->asString(), 0};
    if (const json::Value *w = params.find("window_id"); w && w->isInt())
        s.windowId = uint64_t(w->asInt());
    else
        s.windowId = core.focusedWindow(s.appId);
    if (s.windowId == 0)
        return std::unexpected(errorEnvelope(id, "NO_WINDOW", "no active window for app_id"));
    return s;
}

std::expected<ScopedEntry, std::string> scopedEntry(AutomationCall &c, std::string_view ref) {
    auto scope = resolveLogicScope(c.core, c.id, c.params);
    if (!scope)
        return std::unexpected(scope.error());
    std::shared_ptr<const void> keep;
    auto entry = findLogicEntry(c.core, c.arena, scope->appId, scope->windowId, ref, keep);
    if (!entry)
        return std::unexpected(errorEnvelope(c.id, "SNAPSHOT_FAIL", failName(entry.error())));
    return ScopedEntry{*scope, std::move(*entry), std::move(keep)};
}

std::expected<ScopedSnapshot, std::string> scopedSnapshot(AutomationCall &c) {
    auto scope = resolveLogicScope(c.core, c.id, c.params);
    if (!scope)
        return std::unexpected(scope.error());
    std::shared_ptr<const void> keep;
    auto snap = doLogicSnapshot(c.core, c.arena, scope->appId, scope->windowId, keep);
    if (!snap)
        return std::unexpected(errorEnvelope(c.id, "SNAPSHOT_FAIL", failName(snap.error())));
    return ScopedSnapshot{*scope, std::move(*snap), std::move(keep)};
}

Result<std::string> viewLogicSnapshot(AutomationCall &c) {
    const json::Value *app = c.params.findString("app_id");
    if (app == nullptr)
        return errorEnvelope(c.id, "VALIDATION_MANIFEST", "missing params.app_id");
    uint64_t window = 0;
    if (const json::Value *w = c.params.find("window_id"); w && w->isInt())
        window = uint64_t(w->asInt());
    else
        window = c.core.focusedWindow(app->asString());
    std::shared_ptr<const void> keep; // the UI the entries point into
    WalkArena arena;
    auto snap = doLogicSnapshot(c.core, arena.get(), app->asString(), window, keep);
    if (!snap)
        return errorEnvelope(c.id, "SNAPSHOT_FAIL", failName(snap.error()));
    // keep holds the UI tree itself (see walkInputs).
    return snapshotReply(c, *snap, snapshot::RefsForm::Logic, std::static_pointer_cast<const json::Value>(keep));
}

Result<std::string> appleSnapshot(AutomationCall &c) {
    const json::Value *app = c.params.findString("app_id");
    if (app == nullptr)
        return errorEnvelope(c.id, "VALIDATION_MANIFEST", "missing app_id");
    const json::Value *scope = c.params.find("scope");
    // The walk reads collections only as an object; anything else counts as none loaded.
    const json::Value *colls = c.params.findObject("collections");
    auto uiText = c.core.tovraUi(app->asString());
    if (!uiText)
        return errorEnvelope(c.id, "NOT_FOUND_TOVRA", "ui not found");
    auto ui = json::parse(c.arena, c.arena.copy(*uiText));
    if (!ui)
        return errorEnvelope(c.id, "INTERNAL", "ui parse");
    auto snap = snapshot::walk(c.arena, *ui, scope ? *scope : json::Value::object(),
                               colls ? *colls : json::Value::object());
    if (!snap)
        return errorEnvelope(c.id, "SNAPSHOT_FAIL", failName(snap.error()));
    return snapshotReply(c, *snap, snapshot::RefsForm::Client);
}

Result<std::string> viewText(AutomationCall &c) {
    const json::Value *ref = c.params.findString("ref");
    if (ref == nullptr)
        return errorEnvelope(c.id, "VALIDATION_MANIFEST", "missing ref");
    auto s = scopedEntry(c, ref->asString());
    if (!s)
        return s.error();
    const snapshot::SnapshotEntry *e = s->entry ? &*s->entry : nullptr;
    if (e == nullptr)
        return errorEnvelope(c.id, "REF_NOT_FOUND", ref->asString());
    std::string out;
    beginOkEnvelope(out, c.id);
    out += "{\"ref\":";
    json::appendQuoted(out, ref->asString());
    out += ",\"text\":" + jsStringLit(e->text) + "}}";
    return out;
}

} // namespace tovra::automation
