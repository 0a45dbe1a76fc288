#!/usr/bin/env python3
"""Drives the navigation and overlay views through tovra-native-harness as a user would: the
router's stack, back menu and sheet; tabs in their three forms; accordion and show; modal,
drawer, menus, popovers and tooltips. Checks what the census shows and what was sent."""
import os
import sys
import tempfile

from harness_support import check, entry, failures, run, widget

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Tovra", "TovraApp"))
from app_test_support import png_rgb  # noqa: E402

POP = {"action": "router.pop"}
PNG_DIR = os.environ.get("TOVRA_WIDGETS_PNG_DIR")


def png(name):
    """A png step when pictures are asked for, else a step that does nothing."""
    return {"png": os.path.join(PNG_DIR, name + ".png")} if PNG_DIR else {"wait": 0}


def text(content):
    return {"type": "Text", "props": {"content": content}}


def page(path, **props):
    return {"type": "Page", "props": dict(path=path, **props), "children": [text("page " + path)]}


def router(pages, initial="/a"):
    return {"type": "Router", "props": {"initial": initial}, "children": pages}


def stack(paths, active="main"):
    return {"set": ["/state/_router", {"active": active, "stacks": {active or "main": {
        "stack": [{"path": p} for p in paths]}}}]}


def by_text(step, content):
    """The census entry of the Text view showing content."""
    return next(w for w in step["widgets"] if w.get("type") == "Text" and w["text"] == content)


def shown(step):
    """The contents of the visible Text views, sorted."""
    return sorted(w["text"] for w in step["widgets"] if w.get("type") == "Text" and w["visible"])


# The router: a red error without a root page.
s = run({"ui": router([page("/b"), page("/a")], "/x"), "steps": [{"wait": 0}]})[0]
r = widget(s, "ui")
check("no root page", r["text"] == """Router: no root page (initial='/x', defined=["/a", "/b"])""", r)
check("no root page is red", r.get("fg") == "#ff0000", r)

# Three pushes: A the root, C on top, B's title in the back menu; two levels back, two pops.
pages = [page("/a", title="Home"), page("/b", title="Bee"), page("/c", title="Sea"),
         page("/s", presentation="sheet"), page("/m", presentation="modal", detents="medium"),
         page("/p", presentation="popover", detents="large", dismissable=False)]
steps = run({"ui": router(pages), "steps": [
    {"wait": 0}, stack(["/a", "/b", "/c"]), {"back": ["ui", 2]}, stack(["/a"]),
    stack(["/a", "/s", "/c"]), png("router_sheet"), stack(["/a"]),
    stack(["/a", "/m"]), {"key": ["ui:sheet", "Escape"]}, stack(["/a"]),
    stack(["/a", "/p"]), {"key": ["ui:sheet", "Escape"]},
    stack(["/a", "/b"], active="")]})
first, pushed, back, popped, sheet, _, dropped, modal, escaped, after, popover, kept, main = steps
check("root first", shown(first) == ["page /a"] and first["title"] == "Home", (shown(first), first["title"]))
check("pushed: C on top", shown(pushed) == ["page /c"] and widget(pushed, "ui:back")["visible"], shown(pushed))
check("title of the top page", pushed["title"] == "Sea", pushed["title"])
check("two levels back: two pops", back["dispatched"] == [POP, POP], back["dispatched"])
check("the stack waits for the state", shown(back) == ["page /c"], shown(back))
check("back at the root", shown(popped) == ["page /a"] and not widget(popped, "ui:back")["visible"], shown(popped))
sh = widget(sheet, "ui:sheet")
check("[push, sheet, push]: C in a sheet over A", shown(sheet) == ["page /a", "page /c"] and sh["visible"], shown(sheet))
check("a sheet has medium and large", sh["detents"] == ["medium", "large"], sh)
check("medium is half the window", 320 <= by_text(sheet, "page /c")["frame"][1] < 400,
      by_text(sheet, "page /c")["frame"])
check("the state drops the sheet: closed, nothing sent",
      not widget(dropped, "ui:sheet")["visible"] and dropped["dispatched"] == back["dispatched"], dropped["dispatched"])
check("modal is large", widget(modal, "ui:sheet")["detents"] == ["large"], widget(modal, "ui:sheet"))
check("Escape pops once", escaped["dispatched"] == [POP] * 3 and not widget(escaped, "ui:sheet")["visible"],
      escaped["dispatched"])
check("the pop's state sends no second pop", after["dispatched"] == [POP] * 3, after["dispatched"])
check("popover is medium", widget(popover, "ui:sheet")["detents"] == ["medium"], widget(popover, "ui:sheet"))
check("not dismissable: stays open, nothing sent",
      widget(kept, "ui:sheet")["visible"] and kept["dispatched"] == [POP] * 3, kept["dispatched"])
check("active \"\" is main", shown(main) == ["page /b"] and not widget(main, "ui:sheet")["visible"], shown(main))

# Tabs: a pick writes the active value, a stray value falls back to the default; no widget made
# or dropped by switching, and a panel keeps its typed text.
def tabs(position=None, **extra):
    props = {"id": "main", "defaultValue": "a"}
    if position:
        props["position"] = position
    return {"type": "Tabs", "props": props, "children": [
        {"type": "Tab", "props": {"value": "a", "label": "Alpha", "icon": "home", "badge": 3},
         "children": [{"type": "Input", "props": {"name": "typed"}}]},
        {"type": "Tab", "props": {"value": "b", "label": "Bravo", "icon": "star", "badge": 0},
         "children": [text("panel b")]},
        {"type": "Tab", "props": {"value": "c", "label": "Charlie", "icon": "gear", "badge": "0"}},
        {"type": "Tab", "props": {"value": "d", "label": "Delta", "icon": "bell", "badge": False}}]}


steps = run({"ui": tabs(), "steps": [
    {"type": ["ui.children[0].children[0]", "kept"]}, png("tabs_top"), {"click": "ui:tab:b"},
    {"click": "ui:tab:a"}, {"set": ["/state/_ui/tabs/main", 5]}]})
typed, _, picked, again, stray = steps
check("pick writes the active value", picked["mirror"][-1] == ["/state/_ui/tabs/main", "b"], picked["mirror"])
check("b's panel shows", shown(picked) == ["panel b"] and widget(picked, "ui:tab:b")["visible"], shown(picked))
check("switching makes and drops nothing",
      (again["created"], again["destroyed"]) == (typed["created"], typed["destroyed"]),
      (typed["created"], again["created"], typed["destroyed"], again["destroyed"]))
check("a panel keeps its typed text", widget(again, "ui.children[0].children[0]")["text"] == "kept",
      widget(again, "ui.children[0].children[0]"))
check("a stray value shows the default",
      widget(stray, "ui.children[0].children[0]")["visible"] and shown(stray) == [], shown(stray))
check("segments inline", widget(typed, "ui:segments")["visible"] and typed["toolbar"] == [], typed["toolbar"])

# A panel's text that grows, shown or hidden, pushes down what lies below the Tabs once its tab
# shows; switching back gives the shorter panel's height again.
LONG = "a text long enough to wrap onto several lines at the width of this window, " * 4
grow = {"type": "Page", "children": [{"type": "Tabs", "props": {"id": "g", "defaultValue": "a"}, "children": [
    {"type": "Tab", "props": {"value": v}, "children": [{"type": "Text", "props": {
        "content": {"op": "state", "path": "/state/" + v}}}]} for v in "ab"]}, text("below")]}
s = run({"ui": grow, "steps": [
    {"set": ["/state/a", "short"]}, {"set": ["/state/a", LONG]}, {"set": ["/state/b", LONG + LONG]},
    {"click": "ui.children[0]:tab:b"}, {"click": "ui.children[0]:tab:a"}]})
below = [by_text(step, "below")["frame"][1] for step in s]
check("a text grown in the shown panel pushes down what is below", below[1] > below[0] + 40, below)
check("a text grown while hidden shows at its height", below[3] > below[1] + 40, below)
check("back to the shorter panel", below[4] == below[1], below)

# On a card the panel shown after a pick shows the card's colour around its text.
with tempfile.TemporaryDirectory() as d:
    shot = os.path.join(d, "card.png")
    card = {"type": "Card", "children": [{"type": "Tabs", "props": {"id": "k", "defaultValue": "a"}, "children": [
        {"type": "Tab", "props": {"value": v}, "children": [text(v + " one")]} for v in "ab"]}]}
    s = run({"size": [400, 300], "ui": card, "steps": [{"click": "ui.children[0]:tab:b"}, {"png": shot}]})
    x, y, w, h = by_text(s[1], "b one")["frame"]
    tabs_x = widget(s[1], "ui.children[0]")["frame"][0]
    _, _, rgb = png_rgb(shot)
    row = y + h // 2
    # In the panel's margin left of the text, and on the card just left of the Tabs.
    check("the panel shows the card's colour", rgb[row][x - 8] == rgb[row][tabs_x - 4],
          (x, tabs_x, rgb[row][x - 8], rgb[row][tabs_x - 4]))

# The toolbar form: inline below 560 px, in the window's toolbar from 560 px.
for width, raised in ((559, False), (560, True)):
    s = run({"size": [width, 500], "ui": tabs("toolbar"), "steps": [
        {"wait": 0}, png("tabs_toolbar") if raised else {"wait": 0}, {"click": "ui:tab:c"}]})
    seg = widget(s[0], "ui:segments")
    check(f"toolbar form at {width}", s[0]["toolbar"] == (["ui:segments"] if raised else []), s[0]["toolbar"])
    check(f"segments above the view at {width}", (seg["frame"][1] < 0) == raised and seg["visible"], seg)
    check(f"a pick in the toolbar at {width}", s[2]["mirror"][-1] == ["/state/_ui/tabs/main", "c"], s[2]["mirror"])

# The bottom bar's badges: 3 shown, 0 and "0" not, false as its text.
s = run({"ui": tabs("bottom"), "steps": [{"wait": 0}, png("tabs_bottom")]})[0]
badges = {v: (entry(s, "ui:badge:" + v) or {}).get("text") for v in "abcd"}
check("bottom badges", badges == {"a": "3", "b": None, "c": None, "d": "false"}, badges)
check("bottom: no segments", not widget(s, "ui:segments")["visible"], widget(s, "ui:segments"))

# Accordion: one open at a time, or several with openMultiple; the header toggles.
for multiple, want in ((False, ["b"]), (True, ["a", "b"])):
    acc = {"type": "Accordion", "props": {"id": "acc", "defaultOpen": ["a"], "openMultiple": multiple}, "children": [
        {"type": "AccordionItem", "props": {"value": v, "header": v.upper()}, "children": [text("in " + v)]}
        for v in "ab"]}
    s = run({"ui": acc, "steps": [{"wait": 0}, {"click": "ui.children[1]:header"}]})
    check(f"accordion default (multiple={multiple})", shown(s[0]) == ["in a"], shown(s[0]))
    check(f"accordion toggle b (multiple={multiple})", s[1]["mirror"] == [["/state/_ui/accordion/acc", want]]
          and shown(s[1]) == ["in " + v for v in want], (s[1]["mirror"], shown(s[1])))

# Show: nothing, the fallback, the children.
show = {"type": "VStack", "children": [
    {"type": "Show", "props": {"when": False}, "children": [text("one")]},
    {"type": "Show", "props": {"unless": True}, "children": [text("two")], "fallback": text("fallback")},
    {"type": "Show", "props": {"when": "yes"}, "children": [text("three")]}]}
s = run({"ui": show, "steps": [{"wait": 0}]})[0]
check("show", shown(s) == ["fallback", "three"], shown(s))

# Modal: its Button trigger dispatches, then opens; Cancel closes, then runs onCancel.
modal = {"type": "Modal", "props": {"title": "Delete?", "confirm": True, "cancelLabel": "Keep", "confirmLabel": "Delete",
                                    "color": "danger", "onCancel": {"action": "cancelled"}},
         "trigger": {"type": "Button", "props": {"label": "Open", "onClick": {"action": "clicked"}}},
         "children": [text("body")]}
steps = run({"ui": modal, "steps": [{"click": "ui.trigger"}, png("modal_sheet"), {"click": "ui:cancel"}]})
opened, _, cancelled = steps
check("trigger dispatches then opens", opened["dispatched"] == [{"action": "clicked"}]
      and widget(opened, "ui:sheet")["visible"] and widget(opened, "ui:confirm")["visible"], opened["dispatched"])
check("cancel closes then sends", not widget(cancelled, "ui:sheet")["visible"]
      and cancelled["dispatched"][-1] == {"action": "cancelled"}, cancelled["dispatched"])

# Drawer: opened from its state path, closed by its button (false written); the fixed trigger
# floats 16 px from the bottom and right edges.
drawer = {"type": "Page", "children": [{"type": "Drawer", "props": {"id": "d1", "title": "Filters"},
          "trigger": {"type": "Text", "props": {"content": "open", "className": "fixed bottom-4 right-4"}},
          "children": [text("inside")]}]}
steps = run({"ui": drawer, "steps": [{"set": ["/state/_ui/drawers/d1", True]}, png("drawer_sheet"),
                                     {"click": "ui.children[0]:close"}]})
opened, _, closed = steps
d, t = widget(opened, "ui.children[0]")["frame"], widget(opened, "ui.children[0].trigger")["frame"]
check("drawer trigger in its corner", (d[0] + d[2] - t[0] - t[2], d[1] + d[3] - t[1] - t[3]) == (16, 16), (d, t))
check("drawer opens from the state", widget(opened, "ui.children[0]:sheet")["visible"], opened["widgets"])
check("close writes false", closed["mirror"][-1] == ["/state/_ui/drawers/d1", False]
      and not widget(closed, "ui.children[0]:sheet")["visible"], closed["mirror"])

# Menus: "Context" is no context menu (a drop-down); a disabled item never dispatches; a
# context menu opens from its trigger's context request.
def menu(on, items):
    return {"type": "Menu", "props": {"on": on}, "trigger": text("more"), "children": items}


item = {"type": "MenuItem", "props": {"label": "Rename", "onClick": {"action": "rename"}}}
off = {"type": "MenuItem", "props": {"label": "Delete", "disabled": True, "onClick": {"action": "delete"}}}
bare = {"type": "Menu", "children": [item]}
steps = run({"ui": {"type": "VStack", "children": [menu("Context", [item, off]), menu("context", [item]), bare]},
             "steps": [{"click": "ui.children[0].children[0]"}, {"click": "ui.children[0].children[1]"},
                       {"click": "ui.children[1].children[0]"}, {"click": "ui.children[2].children[0]"}]})
check("Context is a drop-down", steps[0]["dispatched"] == [{"action": "rename"}], steps[0]["dispatched"])
check("a disabled item never dispatches", steps[1]["dispatched"] == [{"action": "rename"}], steps[1]["dispatched"])
check("a context menu", steps[2]["dispatched"] == [{"action": "rename"}] * 2, steps[2]["dispatched"])
check("no trigger: the menu's own button", steps[3]["dispatched"] == [{"action": "rename"}] * 3, steps[3]["dispatched"])

# Popovers: "Top" is no placement (arrow at the bottom); "left" leading; a Button in a
# popover's trigger inside a modal's trigger opens the popover only. Tooltips on entries.
pop = {"type": "VStack", "children": [
    {"type": "Popover", "props": {"placement": "Top"}, "trigger": text("Top"), "children": [text("in top")]},
    {"type": "Popover", "props": {"placement": "left"}, "trigger": text("left"), "children": [text("in left")]},
    {"type": "Modal", "props": {"title": "M"}, "trigger": {"type": "Popover", "trigger": {
        "type": "Button", "props": {"label": "Nested"}}, "children": [text("in nested")]}},
    {"type": "Tooltip", "props": {"content": "Saves <b>now</b>"}, "children": [text("hover")]}]}
steps = run({"size": [480, 640], "ui": pop, "steps": [
    {"click": "ui.children[0].trigger"}, png("popover"), {"key": ["ui.children[0]:popover", "Escape"]},
    {"click": "ui.children[1].trigger"}, {"key": ["ui.children[1]:popover", "Escape"]},
    {"click": "ui.children[2].trigger.trigger"}]})
top, _, _, left, _, nested = steps
check("Top: arrow at the bottom", widget(top, "ui.children[0]:popover")["arrow"] == "bottom"
      and widget(top, "ui.children[0]:popover")["visible"], widget(top, "ui.children[0]:popover"))
check("left: leading", widget(left, "ui.children[1]:popover")["arrow"] == "leading", widget(left, "ui.children[1]:popover"))
check("nested trigger opens the popover only", widget(nested, "ui.children[2].trigger:popover")["visible"]
      and not widget(nested, "ui.children[2]:sheet")["visible"], nested["widgets"])
check("tooltip", widget(top, "ui.children[3]").get("tooltip") == "Saves <b>now</b>", widget(top, "ui.children[3]"))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
