#!/usr/bin/env python3
"""Runs tovra-native-harness on small scripts and checks what its census shows."""
import json
import os
import subprocess
import sys
import tempfile

HARNESS = sys.argv[1]


def run(script):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "script.json")
        with open(path, "w") as f:
            json.dump(script, f)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        env.pop("TOVRA_DATA_DIR", None)
        out = subprocess.run([HARNESS, path], capture_output=True, text=True, timeout=120, env=env)
        assert out.returncode == 0, out.stderr
        return json.loads(out.stdout)["steps"]


def widget(step, key):
    for w in step["widgets"]:
        if w["key"] == key:
            return w
    raise AssertionError(f"no widget {key} in {[w['key'] for w in step['widgets']]}")


failures = []


def check(name, cond, detail=""):
    if not cond:
        failures.append(f"{name}: {detail}")


# Padding, a width bound and hiding that keeps its place.
steps = run({"size": [800, 600], "ui": {"type": "TestStack", "children": [
    {"type": "TestStack", "props": {"className": "p-4"}, "children": [{"type": "TestText", "props": {"content": "in"}}]},
    {"type": "TestText", "props": {"className": "max-w-80", "content": "wide " * 60}},
    {"type": "TestText", "props": {"className": "hidden", "content": "gone"}},
    {"type": "TestText", "props": {"content": "below"}}]},
    "steps": [{"wait": 0}]})
s = steps[0]
outer, inner = widget(s, "ui.children[0]"), widget(s, "ui.children[0].children[0]")
check("p-4 insets", inner["frame"][0] - outer["frame"][0] == 16 and inner["frame"][1] - outer["frame"][1] == 16,
      (outer["frame"], inner["frame"]))
check("max-w-80", widget(s, "ui.children[1]")["frame"][2] <= 320, widget(s, "ui.children[1]")["frame"])
hidden, below = widget(s, "ui.children[2]"), widget(s, "ui.children[3]")
check("hidden is not visible", not hidden["visible"], hidden)
check("hidden keeps its place", below["frame"][1] >= hidden["frame"][1] + hidden["frame"][3] > hidden["frame"][1],
      (hidden["frame"], below["frame"]))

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

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
