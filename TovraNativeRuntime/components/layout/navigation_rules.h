// The rules of the navigation views, toolkit-free: the router's pages and stack, the sheet
// heights of its overlays, the tabs and their active value, the open items of an accordion and
// the branch a Show draws.
#pragma once

#include "TovraNativeRuntime/core/node.h"
#include "TovraNativeRuntime/core/value.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovra::native::nav {

// ---- router ----

// The routable "Page" children by path; a later page with the same path replaces the earlier.
std::map<std::string, NodePtr> pagesByPath(const Node &router);

struct ResolvedEntry {
    std::string id, path;
    NodePtr pageNode;
    std::string presentation = "push";
    std::string detents;
    bool dismissable = true;
};

// The name of the active stack: absent, mistyped or empty reads as "main", the stack the
// core's router pushes onto.
std::string activeStackName(const Object &state);
// The active stack of the state namespace joined with its pages, bottom first; entries that
// name no page vanish, a malformed stack is empty.
std::vector<ResolvedEntry> resolved(const Object &state, const std::map<std::string, NodePtr> &pages);

struct Split {
    std::vector<ResolvedEntry> pushStack, overlays;
};
// The leading run of "push" entries, and everything after it.
Split split(std::vector<ResolvedEntry> entries);

enum Detent : unsigned { detentMedium = 1, detentLarge = 2 };
// A set of Detent bits from a comma-separated list ("medium", "large"; exact words).
unsigned parseDetents(const std::string &detents);
// The heights a sheet of the entry offers: "modal" large, "popover" medium, others their own
// list or both.
unsigned sheetDetents(const ResolvedEntry &e);

// The red text shown when the initial path names no page.
std::string noRootText(const std::string &initial, const std::map<std::string, NodePtr> &pages);

// ---- tabs ----

struct TabSpec {
    std::string value, label;
    std::optional<std::string> icon, badge;
    NodePtr body;
};
// One tab from a "Tab" child and its resolved props; none for a child that is no tab.
std::optional<TabSpec> tabSpec(const NodePtr &child, const Object &resolvedProps);
// The active value: the non-empty string at _ui.tabs.<id>, else the default.
std::string activeTab(const Object &state, const std::string &id, const std::string &defaultValue);
inline std::string tabsPath(const std::string &id) { return "/state/_ui/tabs/" + id; }
// Whether the bottom bar shows the tab's badge (on an icon, never "0").
bool barShowsBadge(const TabSpec &t);
inline constexpr int kToolbarModeMinWidth = 560;
inline constexpr int kTabBarMaxWidth = 420;
enum class TabsForm { top, toolbar, bottom };
TabsForm tabsForm(const std::string &position);

// ---- accordion and show ----

// The defaultOpen prop: its strings, or none when any element is no string.
std::vector<std::string> defaultOpenOf(const Value *v);
// The open items at _ui.accordion.<id>: its strings, else the default.
std::vector<std::string> expandedSet(const Object &state, const std::string &id,
                                     const std::vector<std::string> &defaultOpen);
// The list after the user toggles v.
std::vector<std::string> toggled(std::vector<std::string> open, const std::string &v, bool openMultiple);
inline std::string accordionPath(const std::string &id) { return "/state/_ui/accordion/" + id; }
// Whether a Show draws its children (else its fallback).
bool showsChildren(const Object &props);

} // namespace tovra::native::nav
