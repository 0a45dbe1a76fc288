#!/usr/bin/env python3
"""Runs tovra-native-harness on small scripts and checks what its census shows."""
import json
import os
import subprocess
import sys
import tempfile

from harness_support import check, failures, run, run_raw, widget


# Padding, a width bound and hiding that keeps its place.
steps = run({"size": [800, 600], "ui": {"type": "TestStack", "children": [
    {"type": "TestStack", "props": {"className": "p-4"}, "children": [{"type": "TestText", "props": {"content": "in"}}]},
    {"type": "TestText", "props": {"className": "max-w-80", "content": "wide " * 60}},
    {"type": "TestText", "props": {"className": "hidden", "content": "gone"}},
    {"type": "TestText", "props": {"content": "below"}}]},
    "steps": [{"wait": 0}, {"set": ["/state/unused", 1]}]})
s = steps[0]
outer, inner = widget(s, "ui.children[0]"), widget(s, "ui.children[0].children[0]")
check("p-4 insets", inner["frame"][0] - outer["frame"][0] == 16 and inner["frame"][1] - outer["frame"][1] == 16,
      (outer["frame"], inner["frame"]))
check("max-w-80", widget(s, "ui.children[1]")["frame"][2] <= 320, widget(s, "ui.children[1]")["frame"])
hidden, below = widget(s, "ui.children[2]"), widget(s, "ui.children[3]")
check("hidden is not visible", not hidden["visible"], hidden)
check("hidden keeps its place", below["frame"][1] >= hidden["frame"][1] + hidden["frame"][3] > hidden["frame"][1],
      (hidden["frame"], below["frame"]))

check("hidden stays hidden after another pass", not widget(steps[1], "ui.children[2]")["visible"], steps[1])
shown = run({"ui": {"type": "TestStack", "children": [{"type": "TestText", "props": {"className": "hidden"}}]},
             "steps": [{"wait": 0}, {"reload": {"type": "TestStack", "children": [
                 {"type": "TestText", "props": {"className": "p-1"}}]}}]})
check("a class removed shows it again", not widget(shown[0], "ui.children[0]")["visible"]
      and widget(shown[1], "ui.children[0]")["visible"], shown)

# Writes of one step land in one pass; a single set touches one prop.
bound = {"type": "TestStack", "children": [
    {"type": "TestText", "props": {"content": {"op": "state", "path": "/state/x"}}},
    {"type": "TestText", "props": {"content": {"op": "state", "path": "/state/y"}}}]}
steps = run({"ui": bound, "steps": [{"wait": 0}, {"setMany": [["/state/x", 1], ["/state/y", 2], ["/state/x", 3]]},
                                    {"set": ["/state/y", "z"]}]})
check("setMany is one pass", steps[1]["passes"] == steps[0]["passes"] + 1, (steps[0]["passes"], steps[1]["passes"]))
check("setMany values", widget(steps[1], "ui.children[0]")["text"] == "3", widget(steps[1], "ui.children[0]"))
check("set touches one prop", steps[2]["propWrites"] == steps[1]["propWrites"] + 1
      and steps[2]["created"] == steps[1]["created"], (steps[1], steps[2]))

# Typing keeps the field and its focus and mirrors each keystroke; a click dispatches.
steps = run({"ui": {"type": "TestStack", "children": [
    {"type": "TestInput", "id": "title", "props": {"bindPath": "/form/title"}},
    {"type": "TestButton", "id": "go", "props": {"label": "Go", "onClick": {"action": "app.go"}}}]},
    "steps": [{"wait": 0}, {"type": ["ui.children[0]", "abc"]}, {"click": "ui.children[1]"}]})
check("typed", widget(steps[1], "ui.children[0]")["text"] == "abc", widget(steps[1], "ui.children[0]"))
check("no widget made while typing", steps[1]["created"] == steps[0]["created"], (steps[0]["created"], steps[1]["created"]))
check("focus kept", steps[1]["focus"] == "ui.children[0]", steps[1]["focus"])
check("three mirrored writes", [m[0] for m in steps[1]["mirror"]] == ["/form/title"] * 3
      and steps[1]["mirror"][-1][1] == "abc", steps[1]["mirror"])
check("click dispatched", steps[2]["dispatched"] == [{"action": "app.go"}], steps[2]["dispatched"])

# Six toasts of two tovras: the five newest stay; top groups newest first, bottom newest last.
toasts = [{"toast": [app, {"title": f"t{i}", "position": pos, "duration": 1500}]}
          for i, (app, pos) in enumerate([("test", "top"), ("other", "top"), ("test", "top"), ("test", "top"),
                                          ("test", "bottom"), ("test", "bottom")])]
steps = run({"ui": {"type": "TestText", "props": {"content": "x"}}, "steps": toasts + [{"wait": 2500}]})
s = steps[5]
check("five newest", [t["title"] for t in s["toasts"]] == ["t1", "t2", "t3", "t4", "t5"], s["toasts"])
banners = {w["key"]: w for w in s["widgets"] if w["key"].startswith("toast:")}
byTitle = {w["text"]: w for w in banners.values()}
check("own tovra only", set(byTitle) == {"t2", "t3", "t4", "t5"}, list(byTitle))
if set(byTitle) == {"t2", "t3", "t4", "t5"}:
    check("top newest first", byTitle["t3"]["frame"][1] < byTitle["t2"]["frame"][1], (byTitle["t3"], byTitle["t2"]))
    check("bottom newest last", byTitle["t5"]["frame"][1] > byTitle["t4"]["frame"][1], (byTitle["t4"], byTitle["t5"]))
check("gone after 1.5 s", steps[6]["toasts"] == [] and not any(w["key"].startswith("toast:") for w in steps[6]["widgets"]),
      steps[6]["toasts"])

# The confirm dialog over the content: its buttons named by the template's paths, and a click
# on the backdrop dismisses.
confirm_ui = {"type": "TestStack", "children": [
    {"type": "TestText", "props": {"content": "body"}},
    {"type": "Show", "id": "__tv_confirm", "children": [{"type": "Modal", "id": "__confirm", "children": [
        {"type": "Button", "id": "__confirm_cancel"}, {"type": "Button", "id": "__confirm_ok"}]}]}]}
steps = run({"size": [600, 500], "ui": confirm_ui, "steps": [
    {"wait": 0}, {"set": ["/state/_ui/_confirm", {"show": True, "title": "Delete?"}]}, {"click": "confirm:backdrop"},
    {"frame": "ui.children[0]"}]})
keys = [w["key"] for w in steps[0]["widgets"]]
check("no dialog before", "confirm:card" not in keys, keys)
keys = [w["key"] for w in steps[1]["widgets"]]
check("card shown", "confirm:card" in keys, keys)
check("buttons named by paths", "ui.children[1].children[0].children[0]" in keys
      and "ui.children[1].children[0].children[1]" in keys, keys)
card = next((w for w in steps[1]["widgets"] if w["key"] == "confirm:card"), None)
check("card at most 320 wide", card and card["frame"][2] <= 320, card)
check("backdrop dismisses", steps[2]["dispatched"] == [[{"action": "app.confirm.dismiss"}]], steps[2]["dispatched"])
check("frame by path", steps[3]["frame"] == widget(steps[3], "ui.children[0]")["frame"],
      (steps[3].get("frame"), widget(steps[3], "ui.children[0]")["frame"]))

# App mode: a tovra installed from a directory, its window hosted on the core. The package
# holds a tree of real types; the script draws the test views over the same window. Typing
# mirrors into the core's form; a click runs its handler in the core; a core write comes back.
app = {"id": "notes", "version": "1.0.0", "name": "Notes", "state": {"count": 1}}
served_ui = {"type": "Page", "children": [{"type": "Text", "props": {"content": "hi"}}]}
app_ui = {"type": "TestStack", "children": [
    {"type": "TestInput", "id": "title", "props": {"bindPath": "/form/title"}},
    {"type": "TestText", "props": {"content": {"op": "state", "path": "/state/count"}}},
    {"type": "TestButton", "props": {"label": "Copy", "onClick": {"action": "setState", "params": {
        "path": "/state/copied", "value": {"op": "state", "path": "/form/title"}}}}},
    {"type": "TestText", "props": {"content": {"op": "state", "path": "/state/copied"}}}]}
steps = run({"ui": app_ui, "steps": [{"wait": 0}, {"type": ["ui.children[0]", "abc"]}, {"click": "ui.children[2]"},
                                    {"core": ["/state/count", 5]}]}, (app, served_ui))
first, typed, clicked, written = steps
check("app: manifest state drawn", widget(first, "ui.children[1]")["text"] == "1", widget(first, "ui.children[1]"))
check("app: core holds the manifest state", first["core"]["state"].get("count") == 1, first["core"])
check("app: typing keeps the field", typed["created"] == first["created"] and typed["focus"] == "ui.children[0]",
      (first["created"], typed["created"], typed["focus"]))
check("app: three mirrored writes", [m[0] for m in typed["mirror"]] == ["/form/title"] * 3, typed["mirror"])
check("app: the core's form holds abc", typed["core"]["form"].get("title") == "abc", typed["core"])
check("app: the handler ran in the core", clicked["core"]["state"].get("copied") == "abc", clicked["core"])
check("app: a core write reaches the window", widget(written, "ui.children[1]")["text"] == "5"
      and widget(written, "ui.children[3]")["text"] == "abc",
      (widget(written, "ui.children[1]"), widget(written, "ui.children[3]")))
check("app: no widget made by the core write", written["created"] == clicked["created"], written["created"])

# Without a tree of its own the window draws the one the core serves (with its confirm
# template); a directory without a package is refused.
steps = run({"steps": [{"wait": 0}]}, (app, served_ui))
check("app: served tree", [(w["type"], w["text"]) for w in steps[0]["widgets"] if "type" in w][0] == ("Page", ""),
      steps[0]["widgets"])
bad = run_raw({"app": "/nonexistent/pkg", "steps": []})
check("app: missing package refused", bad.returncode != 0 and "no app.json" in bad.stderr, (bad.returncode, bad.stderr))
bad = run_raw({"steps": [{"core": ["/state/x", 1]}]})
check("core step needs app mode", bad.returncode != 0 and "app mode" in bad.stderr, bad.stderr)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
