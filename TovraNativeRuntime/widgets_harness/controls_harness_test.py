#!/usr/bin/env python3
"""Drives the form controls through tovra-native-harness as a user would: keys, picks and
values, and checks what the census shows of them and what reached the mirror."""
import datetime
import json
import os
import subprocess
import sys
import tempfile

from harness_support import check, failures, run, widget


def form(children):
    return {"type": "VStack", "children": children}


# Typing: one pass per key, each keystroke mirrored, the same field keeping the focus.
steps = run({"ui": form([{"type": "Input", "props": {"name": "title"}}]),
             "steps": [{"type": ["ui.children[0]", "abc"]}, {"key": ["ui.children[0]", "End"]}]})
s = steps[0]
check("three keystrokes mirrored", s["mirror"] == [["/form/title", "a"], ["/form/title", "ab"], ["/form/title", "abc"]],
      s["mirror"])
check("the field shows what was typed", widget(s, "ui.children[0]")["text"] == "abc", widget(s, "ui.children[0]"))
check("focus kept", s["focus"] == "ui.children[0]", s["focus"])
check("no field created while typing", steps[1]["created"] == s["created"], (s["created"], steps[1]["created"]))

# A password shows its mask; the reveal part is there.
steps = run({"ui": form([{"type": "Input", "props": {"name": "pw", "type": "password"}}]),
             "steps": [{"type": ["ui.children[0]", "hunter2"]}, {"click": "ui.children[0]"}]})
pw = widget(steps[0], "ui.children[0]")
check("password masked", pw["text"].startswith("[hidden]") and "hunter2" not in pw["text"], pw)
check("password bound", steps[0]["mirror"][-1] == ["/form/pw", "hunter2"], steps[0]["mirror"])
check("reveal part", widget(steps[0], "ui.children[0]:reveal")["visible"], steps[0]["widgets"])

# Select: choices from children, a stored number matching its text, a pick written as text.
steps = run({"ui": form([{"type": "Select", "props": {"name": "n", "placeholder": "Pick"}, "children": [
    {"type": "Option", "props": {"value": "3", "label": "Three"}},
    {"type": "Option", "props": {"value": "7", "label": "Seven"}}]}]),
    "state": {"form": {"n": 7}},
    "steps": [{"wait": 0}, {"pick": ["ui.children[0]", "3"]}]})
sel = widget(steps[0], "ui.children[0]")
check("select options", sel["options"] == [["3", "Three"], ["7", "Seven"]], sel)
check("select value", sel["value"] == "7", sel)
check("select pick", steps[1]["mirror"] == [["/form/n", "3"]], steps[1]["mirror"])

# Combobox: a filter while typing, a pick that writes.
steps = run({"ui": form([{"type": "Combobox", "props": {"name": "f"}, "children": [
    {"type": "Option", "props": {"value": "apple", "label": "Apple"}},
    {"type": "Option", "props": {"value": "apricot", "label": "apricot"}},
    {"type": "Option", "props": {"value": "banana", "label": "Banana"}}]}]),
    "steps": [{"type": ["ui.children[0]", "AP"]}, {"pick": ["ui.children[0]", "banana"]}]})
lst = widget(steps[0], "ui.children[0]:list")
check("combobox filter", lst["options"] == [["apple", "Apple"], ["apricot", "apricot"]], lst)
check("nothing written while typing", steps[0]["mirror"] == [], steps[0]["mirror"])
check("combobox pick", steps[1]["mirror"] == [["/form/f", "banana"]] and
      widget(steps[1], "ui.children[0]")["text"] == "Banana", (steps[1]["mirror"], widget(steps[1], "ui.children[0]")))

# NumberField: clamped on Return; a non-finite number is not written.
steps = run({"ui": form([{"type": "NumberField", "props": {"name": "n", "min": 0, "max": 10}}]),
             "steps": [{"type": ["ui.children[0]", "25"]}, {"key": ["ui.children[0]", "Return"]},
                       {"key": ["ui.children[0]", "SelectAll"]}, {"type": ["ui.children[0]", "1e999"]},
                       {"key": ["ui.children[0]", "Return"]}]})
check("number clamped", steps[1]["mirror"] == [["/form/n", 10]], steps[1]["mirror"])
check("1e999 not written", steps[4]["mirror"] == [["/form/n", 10]], steps[4]["mirror"])
check("stored value shown again", widget(steps[4], "ui.children[0]")["text"] == "10", widget(steps[4], "ui.children[0]"))

# Slider from min, date picker to a value.
steps = run({"ui": form([{"type": "Slider", "props": {"name": "s", "min": 1, "max": 9, "step": 2}},
                         {"type": "DatePicker", "props": {"name": "at", "mode": "datetime"}}]),
             "steps": [{"setValue": ["ui.children[0]", 3]}, {"setValue": ["ui.children[1]", "2025-03-07T09:05"]}]})
check("slider stores 3", steps[0]["mirror"] == [["/form/s", 3]], steps[0]["mirror"])
check("date stored", steps[1]["mirror"][-1] == ["/form/at", "2025-03-07T09:05"], steps[1]["mirror"])

# Radio group: buttons from Radio children only.
steps = run({"ui": form([{"type": "RadioGroup", "props": {"name": "size"}, "children": [
    {"type": "Radio", "props": {"value": "sm", "label": "S"}}, {"type": "Radio", "props": {"value": "md"}},
    {"type": "Radio", "props": {"value": None}}, {"type": "Option", "props": {"value": "x"}},
    {"type": "VStack", "children": [{"type": "Radio", "props": {"value": "deep"}}]}]},
    {"type": "Checkbox", "props": {"name": "agree"}}]),
    "steps": [{"pick": ["ui.children[0]", "md"]}, {"click": "ui.children[1]"}]})
rg = widget(steps[0], "ui.children[0]")
check("radio options", rg["options"] == [["sm", "S"], ["md", "md"]], rg)
check("radio pick", steps[0]["mirror"] == [["/form/size", "md"]] and rg["value"] == "md", (steps[0]["mirror"], rg))
check("checkbox value", widget(steps[1], "ui.children[1]")["value"] is True, widget(steps[1], "ui.children[1]"))

# App mode: the window of an installed tovra, drawn from the tree the core serves. Typing
# reaches the core's form; the date picker's seed is written once the mirror is up, so the
# core holds today's date and the snapshot does not wipe it.
app = {"id": "forms", "version": "1.0.0", "name": "Forms", "permissions": ["data:read", "data:write"],
       "collections": {"notes": {"schema": {"title": {"type": "string"}, "day": {"type": "string"}}}}}
served = {"type": "Page", "children": [{"type": "DataForm", "props": {"collection": "notes"}, "children": [
    {"type": "Input", "props": {"name": "title"}}, {"type": "DatePicker", "props": {"name": "day"}}]}]}
field = "ui.children[0].children[0]"
steps = run({"steps": [{"wait": 200}, {"type": [field, "abc"]}, {"wait": 200}]}, (app, served))
first, typed, later = steps
check("app: typing keeps the field", typed["focus"] == field and typed["created"] == first["created"],
      (typed["focus"], first["created"], typed["created"]))
check("app: the core's form holds abc", later["core"]["form"].get("title") == "abc", later["core"])
day = later["core"]["form"].get("day", "")
check("app: today's date reached the core", day == datetime.date.today().isoformat(), later["core"])

# The one node census, the program's "window.census": one record per drawn node with
# the same members; a field's text is its label and value (a password's "[hidden]"), its enabled
# state its editor's; a node that draws no container reads as the nodes drawn for it.
steps = run({"ui": form([
    {"type": "Input", "props": {"name": "pw", "type": "password", "label": "Secret", "placeholder": "Your secret"}},
    {"type": "Button", "props": {"label": "Send", "disabled": True}},
    {"type": "Show", "props": {"when": True}, "children": [{"type": "Badge", "props": {"content": "7"}}]}]),
    "steps": [{"wait": 0}, {"type": ["ui.children[0]", "hunter2"]}]})
nodes = {n["key"]: n for n in steps[0]["nodes"]}
members = {"key", "type", "text", "visible", "enabled", "frame"}
check("census: every node has the members", all(members <= set(n) for n in steps[0]["nodes"]), steps[0]["nodes"])
check("census: in drawing order", [n["type"] for n in steps[0]["nodes"]] == ["VStack", "Input", "Button", "Show", "Badge"],
      steps[0]["nodes"])
empty, typed = nodes["ui.children[0]"], {n["key"]: n for n in steps[1]["nodes"]}["ui.children[0]"]
check("census: an empty field shows its label and placeholder", empty["text"].startswith("Secret\nYour secret"), empty)
check("census: a password reads hidden", typed["text"].startswith("Secret\n[hidden]") and "hunter2" not in json.dumps(steps[1]["nodes"]),
      typed)
send = nodes["ui.children[1]"]
check("census: a disabled button", send["text"] == "Send" and not send["enabled"] and send["visible"], send)
shown, badge = nodes["ui.children[2]"], nodes["ui.children[2].children[0]"]
check("census: a condition reads as what it shows", shown["visible"] and shown["frame"] == badge["frame"]
      and badge["frame"][2] > 0, (shown, badge))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
