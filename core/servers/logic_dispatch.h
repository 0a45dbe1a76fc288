// The pieces the automation verbs share: the logic snapshot of a window, the window a verb
// acts on, the handler steps run on the core alone, and the small text operations of their
// replies. Everything runs on the verb's thread; nothing outlives the call.
#pragma once

#include "core/servers/automation.h"
#include "core/servers/snapshot_walk.h"

#include <expected>

namespace tovra::automation {

// The snapshot of a window from the core alone: its UI, its state tree and its collections.
// Its entries point into the arena and into the UI that `keep` holds.
// NotFoundTovra, NotFoundField, Internal, NoSession (no state tree), OutOfMemory.
Result<snapshot::Snapshot> doLogicSnapshot(AutomationCore &core, Arena &arena, std::string_view appId,
                                           uint64_t windowId, std::shared_ptr<const void> &keep);

// The rows of every collection the manifest declares, read page by page as data.list gives
// them; a collection that cannot be listed is left out. Exposed for the tests.
json::Value prefetchCollections(AutomationCore &core, Arena &arena, std::string_view appId, uint64_t windowId,
                                const json::Value &package);
inline constexpr size_t kPrefetchPage = 1000;
inline constexpr size_t kPrefetchMaxRows = 10000;

struct LogicScope {
    std::string_view appId;
    uint64_t windowId = 0;
};
// The app id and window of a verb, or the finished error envelope to answer.
std::expected<LogicScope, std::string> resolveLogicScope(AutomationCore &core, std::string_view id,
                                                         const json::Value &params);

// The window of a verb and a fresh snapshot of it, or the envelope to answer (the scope's
// own, or SNAPSHOT_FAIL with the error's name).
struct ScopedSnapshot {
    LogicScope scope;
    snapshot::Snapshot snap;
    std::shared_ptr<const void> keep; // what the entries point into besides the call's arena
};
std::expected<ScopedSnapshot, std::string> scopedSnapshot(AutomationCall &c);

// The one entry of a reference as that snapshot would hold it, found without building the
// snapshot: collections are read only when the walk reaches a list of them before the entry.
Result<std::optional<snapshot::SnapshotEntry>> findLogicEntry(AutomationCore &core, Arena &arena,
                                                              std::string_view appId, uint64_t windowId,
                                                              std::string_view ref, std::shared_ptr<const void> &keep);
struct ScopedEntry {
    LogicScope scope;
    std::optional<snapshot::SnapshotEntry> entry; // none: no such reference
    std::shared_ptr<const void> keep;
};
std::expected<ScopedEntry, std::string> scopedEntry(AutomationCall &c, std::string_view ref);

// A quoted literal: quote, backslash, tab, line feed and carriage return as their short
// escapes, every other control byte as \u00XX, so the text is always valid JSON.
std::string jsStringLit(std::string_view s);
// Whether a reply parses as an object whose "ok" is the boolean true.
bool envelopeOk(std::string_view reply);
// The reply with the verb's id in front; an inner id is replaced, so the result has one.
std::string wrapInnerWithId(std::string_view id, std::string_view reply);
// Writes one string at a state path through setState ("logic-set"); none when it took,
// else the failing reply.
Result<std::optional<std::string>> setStateString(AutomationCore &core, Arena &arena, std::string_view appId,
                                                  uint64_t windowId, std::string_view path, std::string_view value);

// A handler value (one action object or a list) run step by step on the core; a list stops
// at its first failing step. An envelope without id, or an evaluation / session error.
Result<std::string> runHandlerValue(AutomationCore &core, Arena &arena, std::string_view appId, uint64_t windowId,
                                    const json::Value &handler, const json::Value *scopeExtra);

// The component triggers of nodes without a handler: a reply envelope with the verb's id,
// or none (drawer and menu only) when the owner cannot be found.
struct TriggerCall {
    AutomationCore &core;
    Arena &arena;
    std::string_view id;
    std::string_view appId;
    uint64_t windowId;
    std::string_view path;
    std::string_view ref;
};
const json::Value *findAncestorNode(const json::Value &root, std::string_view path, std::string_view type);
Result<std::string> tryTabClick(TriggerCall &t, const json::Value &tabProps);
Result<std::string> tryAccordionToggle(TriggerCall &t, const json::Value &itemProps);
Result<std::optional<std::string>> tryDrawerMenuTrigger(TriggerCall &t, std::string_view clickedType);

} // namespace tovra::automation
