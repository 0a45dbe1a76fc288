// The harness's steps and census fields for the component views, apart from the rest of the
// harness: scripted replies to data requests, scrolling, resizing, invalidations and bridge
// requests, and per entry `enabled`, `font`, `fg`, `icon`, the view's own text and its parts.
#pragma once

#include "TovraNativeRuntime/core/dispatch.h"
#include "TovraNativeRuntime/core/value.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QString;
class QWidget;

namespace tovra::native {

class DataController;
class NativeHostView;

namespace harness {

// Answers data requests from the script's "replies": {"<action> <collection>": [...]} is
// looked up first, then {"<action>": [...]}; each request takes the next reply, written as its
// text; null, or none left, gives no reply; {"afterMs": n, "reply": r} answers r after n ms, on
// the thread that asked. With an inner dispatcher (app mode) the requests go there instead.
// Every request is recorded. Any thread (the markdown view asks from a worker).
class ScriptedData final : public DataDispatcher {
public:
    ScriptedData(const Value *replies, std::shared_ptr<DataDispatcher> inner);
    std::optional<std::string> dispatchRaw(std::string_view action, const std::optional<Object> &params) override;
    List requests() const;

private:
    mutable std::mutex mu_;
    Object replies_;
    std::shared_ptr<DataDispatcher> inner_;
    std::map<std::string, size_t> next_;
    List requests_;
};

struct StepContext {
    NativeHostView &view;
    DataController &data;
    // The widget a key names (throws when none does).
    std::function<QWidget *(const std::string &)> find;
    // App mode: a request of the window's session; empty in ui mode.
    std::function<void(const std::string &action, const Value &params)> bridge;
};

// Runs one of the steps above; false for a name that is none of them. Throws
// std::runtime_error for a malformed argument.
bool runComponentStep(const StepContext &ctx, const std::string &name, const Value &arg);

// The component fields of a census entry (with `tooltip`, a sheet's `detents` and a popover's
// `arrow`).
void addEntryFields(QWidget *w, Object &entry);
// The view a part belongs to: the one it names when drawn away from it (an overlay, a toolbar
// item), else the nearest view above it; null for none.
QWidget *partOwner(QWidget *w);
// The part of owner's view named part, anywhere in the window; null for none.
QWidget *findPart(QWidget *owner, const QString &part);
// A widget's frame in the view's coordinates (a toolbar item's lies above it).
List frameIn(const QWidget &view, const QWidget *w);
// Entries "<key>:<part>" of the views' named parts in the view's window, keyed and read
// through the harness's own.
void appendPartEntries(NativeHostView &view, const std::function<std::string(const QWidget *)> &keyOf,
                       const std::function<std::string(const QWidget *)> &textOf, List &widgets);

// Runs the event loop until nothing is pending (the lazy lists settle on timers).
void settleIdle();
// Turns the event loop until the condition holds (true) or the time is up (false).
bool waitFor(const std::function<bool()> &cond, int ms);

} // namespace harness
} // namespace tovra::native
