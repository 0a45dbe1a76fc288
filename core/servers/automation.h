// What the automation verbs (snapshots, intents, scroll, handler dispatch) need of the core
// handle. The core's C layer implements it over the handle; tests implement it with fakes.
// Every member may be called from any thread, several at once.
#pragma once

#include "core/base/arena.h"
#include "core/base/envelope.h"
#include "core/base/error.h"
#include "core/base/json.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::automation {

class AutomationCore {
public:
    virtual ~AutomationCore() = default;
    // The UI description as renderers get it (confirm template and defaults merged), compact.
    virtual Result<std::string> tovraUi(std::string_view appId) = 0;
    // The same UI parsed, kept alive by the pointer. By default tovraUi's text parsed anew; a
    // core that keeps the tree hands it out.
    virtual Result<std::shared_ptr<const json::Value>> tovraUiTree(std::string_view appId);
    // The stored package text of a loaded tovra.
    virtual Result<std::string> packageJson(std::string_view appId) = 0;
    // The same package parsed, kept alive by the pointer; null when the text does not parse.
    // By default packageJson's text parsed anew; a core that keeps the tree hands it out.
    virtual Result<std::shared_ptr<const json::Value>> packageTree(std::string_view appId);
    // The window's whole state tree (manifest, state, form, settings, t); none without one,
    // and none for a window of another tovra, whose state is no business of this one's.
    virtual std::optional<std::string> windowStateJson(std::string_view appId, uint64_t windowId) = 0;
    // The tovra's window to act on; 0 when it has none.
    virtual uint64_t focusedWindow(std::string_view appId) = 0;
    // One bridge request run on this thread, under the tovra's mutex as every action is.
    virtual Result<std::string> bridgeDirect(Arena &arena, uint64_t windowId, std::string_view appId,
                                             std::string_view request) = 0;
    // One bridge request run on the loop worker; waits for its reply.
    virtual Result<std::string> bridgeViaLoop(Arena &arena, uint64_t windowId, std::string_view appId,
                                              std::string_view request) = 0;
    // One exported script function: the script result envelope without id.
    virtual std::string runScript(uint64_t windowId, std::string_view appId, std::string_view fn,
                                  std::string_view argsJson, std::string_view scopeJson) = 0;
    // The handler path of native windows: an envelope without id.
    virtual Result<std::string> dispatchHandler(Arena &arena, uint64_t windowId, std::string_view appId,
                                                std::string_view handlerJson, std::string_view scopeExtraJson) = 0;
    // Whether a host can act on real windows now: an in-process callback, or a host
    // connection that is there. A served runtime without a host connection cannot.
    virtual bool hostCanAct() = 0;
    // A host verb; the reply text only when the host answered with success.
    virtual std::optional<std::string> hostInvokeOk(std::string_view verb, const json::Value &params) = 0;
};

// One verb call as the dispatcher hands it over.
struct AutomationCall {
    AutomationCore &core;
    Arena &arena;
    std::string_view id;
    const json::Value &params; // an object
    // Where the C entry takes a reply without copying it; null when it offers none. A verb
    // that writes its reply there answers "".
    MallocText *handOver = nullptr;
};

// The verb bodies: each answers its whole reply envelope; an error value is for the dispatcher.
Result<std::string> viewLogicSnapshot(AutomationCall &c); // view.logic_snapshot
Result<std::string> appleSnapshot(AutomationCall &c);     // apple.snapshot
Result<std::string> viewText(AutomationCall &c);          // view.text
Result<std::string> intentFire(AutomationCall &c);        // intent.fire
Result<std::string> intentFill(AutomationCall &c);        // intent.fill
Result<std::string> intentHover(AutomationCall &c);       // intent.hover
Result<std::string> windowScroll(AutomationCall &c);      // window.scroll
Result<std::string> appleDispatchHandler(AutomationCall &c); // apple.dispatch_handler

} // namespace tovra::automation
