#!/usr/bin/env python3
"""Runs tovra-native-harness on the text and display views and checks their census."""
import json
import os
import re
import subprocess
import sys
import tempfile

from harness_support import check, entry, failures, run


def texts(step):
    return [w["text"] for w in step["widgets"] if w["visible"] and w["text"]]


# Rich runs, a link opened by the `link` step, and one that may not open.
steps = run({"ui": {"type": "TestStack", "children": [
    {"type": "Text", "props": {"runs": [
        {"text": "a", "marks": ["strong", "em", "code", "strike"]},
        {"text": "b", "hl": "keyword.control"},
        {"text": "site", "href": "https://example.com"},
        {"text": "file", "href": "file:///etc/passwd"}]}},
    {"type": "Link", "props": {"label": "l", "href": "file:///etc/passwd"}},
    {"type": "Link", "props": {"label": "m", "href": "mailto:a@example.com"}}]},
    "steps": [{"link": ["ui.children[0]", 0]}, {"link": ["ui.children[0]", 1]},
              {"click": "ui.children[1]"}, {"click": "ui.children[2]"}]})
runs = entry(steps[0], "ui.children[0]")["runs"]
check("runs marks", runs[0]["bold"] and runs[0]["italic"] and runs[0]["mono"] and runs[0]["strike"], runs[0])
check("runs hl", runs[1]["fg"] != runs[0]["fg"], runs[:2])
check("runs href", runs[2]["href"] == "https://example.com" and runs[3]["href"] is None, runs[2:])
check("link opened", steps[0]["opened"] == ["https://example.com"], steps[0]["opened"])
check("second link absent", steps[1]["opened"] == ["https://example.com"], steps[1]["opened"])
check("file link not opened", steps[2]["opened"] == ["https://example.com"], steps[2]["opened"])
check("mail link opened", steps[3]["opened"] == ["https://example.com", "mailto:a@example.com"], steps[3]["opened"])

# One census: the harness reads a node as the program's "window.census" does, the icons a view
# draws in its own parts, a live countdown's number and the confirm card's title included.
# (key, the text it must read, the icons it must report)
steps = run({"ui": {"type": "TestStack", "children": [
    {"type": "Alert", "props": {"title": "Storm warning"}},
    {"type": "EmptyState", "props": {"title": "Nothing here", "icon": "inbox"}},
    {"type": "Link", "props": {"label": "Harbour office", "href": "https://example.com"}},
    {"type": "Badge", "props": {"content": {"op": "countdown", "period": 30}}},
    {"type": "Menu", "children": [{"type": "MenuItem", "props": {"label": "Dock"}}]},
    {"type": "Popover", "props": {"content": "Tide tables"}},
    {"type": "Show", "id": "__tv_confirm", "children": [{"type": "Modal", "id": "__confirm", "children": [
        {"type": "Button", "id": "__confirm_cancel"}, {"type": "Button", "id": "__confirm_ok"}]}]}]},
    "steps": [{"wait": 0}, {"set": ["/state/_ui/_confirm", {"show": True, "title": "Leave the pier?"}]}]})
for key, text, icon in [("ui.children[0]", "Storm warning", "info.circle"),
                        ("ui.children[1]", "Nothing here", "tray"),
                        ("ui.children[2]", "Harbour office", "arrow.up.right"),
                        ("ui.children[3]", re.compile(r"^\d+$"), None),
                        ("ui.children[4]", "", "ellipsis"),
                        ("ui.children[5]", "", "info.circle")]:
    got = entry(steps[0], key)
    check("one census: " + key, got and (text.match(got["text"]) if hasattr(text, "match") else got["text"] == text)
          and got.get("icon") == icon, got)
card = entry(steps[1], "confirm")
check("one census: the confirm card's title", card and card["type"] == "Confirm" and "Leave the pier?" in card["text"], card)

# Bars and their parts, a tag's and an alert's buttons, breadcrumb separators, skeleton bars.
steps = run({"ui": {"type": "TestStack", "children": [
    {"type": "Progress", "props": {"value": 1, "max": 8, "label": "up"}},
    {"type": "Meter", "props": {"value": 25, "min": 0, "max": 50}},
    {"type": "Tag", "props": {"label": "t", "removable": True, "onRemove": {"action": "x"}}},
    {"type": "Alert", "props": {"title": "a", "dismissable": True}},
    {"type": "Breadcrumb", "children": [{"type": "BreadcrumbItem", "props": {"label": "a"}},
                                        {"type": "BreadcrumbItem", "props": {"label": "b"}},
                                        {"type": "BreadcrumbItem", "props": {"label": "c"}}]},
    {"type": "Skeleton", "props": {"lines": 1e9}}]},
    "steps": [{"wait": 0}, {"click": "ui.children[2]:remove"}, {"click": "ui.children[3]:dismiss"}]})
s = steps[0]
check("progress value", abs(entry(s, "ui.children[0]")["value"] - 0.125) < 1e-9, entry(s, "ui.children[0]"))
check("percent part", entry(s, "ui.children[0]:percent")["text"] == "13%", entry(s, "ui.children[0]:percent"))
check("meter value", entry(s, "ui.children[1]")["value"] == 0.5, entry(s, "ui.children[1]"))
seps = [w for w in s["widgets"] if w["key"] == "ui.children[4]:separator"]
check("two separators", len(seps) == 2, len(seps))
bars = [w for w in s["widgets"] if w["key"] == "ui.children[5]:bar"]
check("skeleton capped", len(bars) == 100, len(bars))
check("remove sent", steps[1]["dispatched"] == [{"action": "x"}], steps[1]["dispatched"])
check("alert dismissed", not entry(steps[2], "ui.children[3]")["visible"], entry(steps[2], "ui.children[3]"))

# Markdown: the source until a slow reply's display nodes arrive; handlers and inputs dropped;
# the nodes are named by their text.
reply = {"ok": True, "data": {"nodes": [
    {"type": "Text", "props": {"content": "first"}}, {"props": {"content": "untyped"}},
    {"type": "Link", "props": {"label": "go", "href": "https://example.com/go", "onClick": {"action": "evil"}}},
    {"type": "Button", "props": {"label": "no", "onClick": {"action": "evil"}}}]}}
steps = run({"ui": {"type": "Markdown", "props": {"source": "# src"}},
             "replies": {"markdown.render": [{"afterMs": 300, "reply": reply}]},
             "steps": [{"wait": 0}, {"wait": 900}, {"click": "text=go"}]})
check("source first", "# src" in texts(steps[0]) or texts(steps[0]) == [], texts(steps[0]))
check("nodes later", texts(steps[1]) == ["first", "go"], texts(steps[1]))
check("request", steps[1]["requests"] == [{"action": "markdown.render", "params": {"text": "# src"}}],
      steps[1]["requests"])
check("plugin link opens, its handler is gone", steps[2]["opened"] == ["https://example.com/go"]
      and steps[2]["dispatched"] == [], (steps[2]["opened"], steps[2]["dispatched"]))

# Live text: ISO time, redrawn.
steps = run({"ui": {"type": "Text", "props": {"content": {"op": "now", "interval": 1, "format": "iso"}}},
             "steps": [{"wait": 0}, {"wait": 1200}]})
a, b = entry(steps[0], "ui")["text"], entry(steps[1], "ui")["text"]
iso = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
check("iso", iso.match(a) and iso.match(b) and a != b, (a, b))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
