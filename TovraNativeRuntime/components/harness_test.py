#!/usr/bin/env python3
"""Runs tovra-native-harness on scripts of component views: replies, scroll, resize and
invalidate steps, the census fields of the views, and PNGs of rows, a grid and a list."""
import atexit
import json
import os
import shutil
import subprocess
import sys
import tempfile

HARNESS = sys.argv[1]
# The PNGs go to the directory named (the argument or TOVRA_WIDGETS_PNG_DIR), to be looked at; else
# to a temporary one that goes at the end.
PNG_DIR = sys.argv[2] if len(sys.argv) > 2 else os.environ.get("TOVRA_WIDGETS_PNG_DIR")
if not PNG_DIR:
    PNG_DIR = tempfile.mkdtemp(prefix="tovra-components-pngs-")
    atexit.register(shutil.rmtree, PNG_DIR, True)
os.makedirs(PNG_DIR, exist_ok=True)
failures = []


def run_raw(script):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "script.json")
        with open(path, "w") as f:
            json.dump(script, f)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", TOVRA_DATA_DIR=os.path.join(d, "data"))
        return subprocess.run([HARNESS, path], capture_output=True, text=True, timeout=120, env=env)


def run(script):
    out = run_raw(script)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)["steps"]


def check(name, ok, detail=""):
    if not ok:
        failures.append(f"{name}: {detail}")


def entry(step, key):
    for w in step["widgets"]:
        if w["key"] == key:
            return w
    raise AssertionError(f"no entry {key} in {[w['key'] for w in step['widgets']]}")


def text(content, cls=""):
    return {"type": "TestText", "props": {"content": content, "className": cls}}


def rows(n, start=0):
    return [{"id": f"r{i}", "data": {"title": f"Row {i}"}} for i in range(start, start + n)]


def ok(**data):
    return {"ok": True, "data": data}


# Rows: gaps, justification, alignment and a filled background (PNG).
steps = run({"size": [480, 360], "ui": {"type": "Page", "props": {"title": "Rows"}, "children": [
    {"type": "HStack", "children": [text("A"), text("B"), text("C")]},
    {"type": "HStack", "props": {"justify": "between", "className": "bg-blue-100 p-2"},
     "children": [text("left"), text("middle"), text("right")]},
    {"type": "HStack", "props": {"justify": "end", "gap": 20}, "children": [text("end 1"), text("end 2")]},
    {"type": "HStack", "props": {"justify": "center", "className": "bg-gray-100"}, "children": [text("centred")]},
    {"type": "HStack", "props": {"align": "start", "className": "bg-yellow-100"},
     "children": [text("top", "p-4"), text("small")]}]},
    "steps": [{"png": os.path.join(PNG_DIR, "rows.png")}]})
s = steps[0]
a, b = entry(s, "ui.children[0].children[0]"), entry(s, "ui.children[0].children[1]")
check("rows: 8 px between children", b["frame"][0] - (a["frame"][0] + a["frame"][2]) == 8, (a["frame"], b["frame"]))
left, right = entry(s, "ui.children[1].children[0]"), entry(s, "ui.children[1].children[2]")
row = entry(s, "ui.children[1]")
check("rows: between touches the padded edges", left["frame"][0] == row["frame"][0] + 8
      and right["frame"][0] + right["frame"][2] == row["frame"][0] + row["frame"][2] - 8, (row, left, right))
end = entry(s, "ui.children[2].children[1]")
check("rows: end at the right edge", end["frame"][0] + end["frame"][2] == 480, end["frame"])
check("page: title part", entry(s, "ui:title")["text"] == "Rows" and entry(s, "ui:title")["font"][:2] == [34, 700],
      entry(s, "ui:title"))

# A grid of three columns (PNG), and a resize that keeps the columns equal.
cells = [text(f"cell {i}", "bg-blue-100 p-2") for i in range(7)]
steps = run({"size": [480, 320], "ui": {"type": "Page", "props": {"className": "p-4"}, "children": [
    {"type": "Grid", "props": {"cols": 3, "gap": 8}, "children": cells}]},
    "steps": [{"png": os.path.join(PNG_DIR, "grid.png")}, {"resize": [600, 320]}]})
for s, width in ((steps[0], 448), (steps[1], 568)):
    xs = sorted({entry(s, f"ui.children[0].children[{i}]")["frame"][0] for i in range(7)})
    w = entry(s, "ui.children[0].children[0]")["frame"][2]
    check(f"grid: three columns at {width}", len(xs) == 3 and abs(3 * w + 16 - width) <= 3, (xs, w))

# A list over scripted replies (PNG): requests recorded, the pager's parts, an invalidation
# that inserts a row before the others keeps their widgets.
ui = {"type": "Page", "props": {"title": "Notes"}, "children": [
    {"type": "DataList", "props": {"collection": "notes", "paginate": {"pageSize": 5}},
     "item": {"type": "HStack", "props": {"className": "p-2 bg-gray-100 rounded-md"}, "children": [
         {"type": "TestText", "props": {"content": {"op": "state", "path": "/item/title"}}},
         {"type": "Spacer"},
         {"type": "TestButton", "props": {"label": "Open"}}]}},
    {"type": "Pagination", "props": {"collection": "notes"}}]}
steps = run({"ui": ui, "replies": {
    "data.list notes": [ok(items=rows(3, 1), total=3, has_more=True), ok(items=rows(4, 0), total=4, has_more=True)],
    "data.subscribe": [ok(subscription_id="s1")]},
    "steps": [{"png": os.path.join(PNG_DIR, "list.png")}, {"invalidate": "s1"}]})
first, second = steps
check("list: requests", [(r["action"], r["params"].get("query")) for r in first["requests"]] ==
      [("data.list", {"limit": 5, "offset": 0}), ("data.subscribe", None)], first["requests"])
pager = {w["key"].split(":")[1]: w for w in first["widgets"] if w["key"].startswith("ui.children[1]:")}
check("pager: parts", set(pager) == {"previous", "label", "next"}, list(pager))
check("pager: label", pager["label"]["text"] == "1 / 2+" and pager["label"]["font"][0] == 12
      and pager["label"]["font"][2] == "DejaVu Sans Mono", pager["label"])
check("pager: enabled", not pager["previous"]["enabled"] and pager["next"]["enabled"], pager)
check("pager: icons", pager["previous"].get("icon") == "chevron.left" and pager["next"].get("icon") == "chevron.right",
      pager)
texts = lambda s: [w["text"] for w in sorted((w for w in s["widgets"] if w.get("type") == "TestText"
                                              and w["visible"]), key=lambda w: w["frame"][1])]
check("list: invalidation reloads", texts(second) == ["Row 0", "Row 1", "Row 2", "Row 3"], texts(second))
check("list: rows kept by id", second["created"] - first["created"] == 4, (first["created"], second["created"]))
check("list: only the new row's nodes built", second["destroyed"] == first["destroyed"], second["destroyed"])

# The views' own texts, fonts and colours.
steps = run({"ui": {"type": "VStack", "children": [
    {"type": "DataList", "props": {"collection": ""}},
    {"type": "DataList", "props": {"collection": "empty"}, "item": text("x")},
    {"type": "Table", "props": {"collection": "empty"}, "children": [
        {"type": "Column", "props": {"key": "a", "label": "A"}}]}]},
    "replies": {"data.list": [ok(items=[])]}, "steps": [{"wait": 0}]})
s = steps[0]
missing, empty, table = entry(s, "ui.children[0]"), entry(s, "ui.children[1]"), entry(s, "ui.children[2]")
check("diagnostic", missing["text"] == "[DataList: collection missing]" and missing["fg"] == "#ff3b30"
      and missing["font"] == [12, 400, "DejaVu Sans Mono"], missing)
check("no items", empty["text"] == "No items" and empty["font"][0] == 17, empty)
check("no data", table["text"].split("\n")[0] == "No data" and table["font"][0] == 12, table)
check("table header part", entry(s, "ui.children[2]:header")["text"] == "A", s["widgets"])

# Ten thousand rows: a few hundred widgets at most, and scrolling reaches the last.
steps = run({"ui": {"type": "Page", "children": [
    {"type": "DataList", "props": {"collection": "notes"}, "item": text({"op": "state", "path": "/item/title"})}]},
    "replies": {"data.list": [ok(items=rows(10000))]},
    "steps": [{"wait": 0}] + [{"scroll": ["ui.children[0]", 100000]}] * 8})
check("10,000 rows: few widgets", max(len(s["widgets"]) for s in steps) < 300, [len(s["widgets"]) for s in steps])
check("10,000 rows: the last row shows", texts(steps[-1])[-1] == "Row 9999", texts(steps[-1])[-3:])

bad = run_raw({"ui": {"type": "VStack"}, "steps": [{"bridge": ["tovra.getUi", {}]}]})
check("bridge needs app mode", bad.returncode != 0 and "app mode" in bad.stderr, bad.stderr)
bad = run_raw({"ui": {"type": "VStack"}, "steps": [{"scroll": ["nothing", 10]}]})
check("scroll of an unknown key", bad.returncode != 0 and "no widget" in bad.stderr, bad.stderr)
steps = run({"ui": {"type": "VStack"}, "steps": [{"scroll": ["ui", 10]}]})
check("scroll with no scroll area does nothing", len(steps) == 1, steps)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
