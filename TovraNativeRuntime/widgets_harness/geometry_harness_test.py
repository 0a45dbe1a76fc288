#!/usr/bin/env python3
"""Measures what the component views' layouts draw: each case is a tree in a window of a given
size and the frames [x, y, w, h] that named views must get, within a few pixels. Drawn over
the harness's own tree and, where the tree is one a tovra can ship, as the tree an installed
tovra serves from the core. TOVRA_WIDGETS_PNG_DIR asks for a picture of every case."""
import datetime
import os
import re
import struct
import sys
import tempfile
import zlib

from harness_support import check, entry, failures, run, widget

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Tovra", "TovraApp"))
from app_test_support import png_rgb  # noqa: E402

PNG_DIR = os.environ.get("TOVRA_WIDGETS_PNG_DIR")
TOLERANCE = 3
APP = {"id": "geometry", "version": "1.0.0", "name": "Geometry"}
LONG = "The quick brown fox jumps over the lazy dog. " * 12


def text(content, **props):
    return {"type": "Text", "props": dict(content=content, **props)}


def page(*children, **props):
    return {"type": "Page", "props": props, "children": list(children)}


def near(got, want):
    """want: a frame whose None members are not checked."""
    return got is not None and all(w is None or abs(g - w) <= TOLERANCE for g, w in zip(got, want))


def draw(name, tree, size, mode, steps=()):
    """The census after the tree is drawn (and after each further step), in "plain" or "app" mode."""
    pic = [{"png": os.path.join(PNG_DIR, f"geometry_{name}_{mode}.png")}] if PNG_DIR else [{"wait": 0}]
    script = {"size": size, "steps": pic + list(steps)}
    if mode == "plain":
        return run(dict(script, ui=tree))
    return run(script, (APP, tree))


def frame(step, key):
    w = entry(step, key)
    return w["frame"] if w else None


def measure(name, tree, size, frames, modes=("plain", "app"), more=None):
    """frames: key -> the frame it must have. more: a check of its own over the census."""
    for mode in modes:
        s = draw(name, tree, size, mode)[0]
        for key, want in frames.items():
            check(f"{name} ({mode}): {key}", near(frame(s, key), want), (frame(s, key), want))
        if more:
            more(f"{name} ({mode})", s)


# Wrapped text takes the column's width and the height of all its lines: a Text, a classed
# Text, a Text in a column, a Card's title in a grid cell and a CodeBlock whose long line wraps.
# Each case is followed by a short Text, which must start below the lines, 12 px on.
LINE = 18  # a body line
CODE = "first\n" + "x = " + "abcdefgh " * 30 + "\nlast line"
WRAPS = [
    ("text", text(LONG), {"ui.children[0]": [0, 0, 400, 11 * LINE]}),
    ("classed_text", text(LONG, className="text-sm"), {"ui.children[0]": [0, 0, 400, 126]}),
    ("text_in_column", {"type": "VStack", "children": [text(LONG)]},
     {"ui.children[0].children[0]": [0, 0, 400, 11 * LINE]}),
    ("code_block", {"type": "CodeBlock", "props": {"code": CODE}}, {"ui.children[0]": [0, 0, 400, 230]}),
]
for name, tree, frames in WRAPS:
    def below(label, s):
        # The lines drawn fit in the frame, and what follows starts after the frame.
        outer = frame(s, "ui.children[0]")
        after = frame(s, "ui.children[1]")
        check(f"{label}: next below", after and after[1] >= outer[1] + outer[3] + 12 - TOLERANCE, (outer, after))
    measure("wrap_" + name, page(tree, text("after")), [400, 900], frames, more=below)

# A Card's title in a grid cell below a wrapped text: the card holds the title's lines above its
# content, and the grid holds the card.
GRID = {"type": "Grid", "props": {"cols": 2}, "children": [
    {"type": "Card", "props": {"title": LONG[:120]}, "children": [text("x")]}, text("y")]}
measure("wrap_card_title_in_grid", page(text(LONG), GRID, text("after")), [400, 900], {
    "ui.children[1]": [0, 210, 400, 209], "ui.children[1].children[0]:title": [11, 222, 174, 160],
    "ui.children[1].children[0].children[0]": [11, 392, 174, LINE], "ui.children[2]": [0, 431, None, LINE]})

# A Divider in a row is an upright line the row's height; the row keeps its children at its
# leading edge, 8 px apart.
ROW_DIVIDERS = [
    ("divider_in_row", {"type": "HStack", "children": [text("left"), {"type": "Divider"}, text("right")]},
     {"ui.children[0]": [0, 0, 400, LINE], "ui.children[0].children[0]": [0, 0, 26, LINE],
      "ui.children[0].children[1]": [34, 0, 1, LINE], "ui.children[0].children[2]": [43, 0, 37, LINE]}),
    ("divider_beside_column", {"type": "HStack", "props": {"align": "start"}, "children": [
        text("a"), {"type": "Divider"}, {"type": "VStack", "children": [text("two"), text("lines")]}]},
     {"ui.children[0].children[1]": [19, 0, 1, 2 * LINE + 8], "ui.children[0].children[2]": [28, 0, 36, 2 * LINE + 8]}),
]
for name, tree, frames in ROW_DIVIDERS:
    measure(name, page(tree), [400, 300], frames)

# A row of buttons wider than its window does not widen the page: its buttons wrap their
# labels between words (two lines each), the row is clipped at the window's edge and the
# siblings that take the width (a Progress and its percentage, a justified row's button) keep
# within it.
WIDE = page({"type": "HStack", "children": [{"type": "Button", "props": {"label": f"Button {i}"}} for i in range(8)]},
            {"type": "Progress", "props": {"value": 50, "label": "up"}},
            {"type": "HStack", "props": {"justify": "between"}, "children": [
                text("t"), {"type": "Button", "props": {"label": "Go"}}]})


def percent_at_the_edge(label, s):
    # The core's defaults give the bar a maximum of 100 (50%); the harness's own tree none (0%).
    f = frame(s, "ui.children[1]:percent")
    check(f"{label}: percentage ends at the window's edge", f and abs(f[0] + f[2] - 400) <= TOLERANCE, f)


measure("wide_row", WIDE, [400, 300], {
    "ui.children[0]": [0, 0, 400, 52], "ui.children[1]": [0, 64, 400, 24], "ui.children[2].children[1]": [352, 100, 48, 33]},
    more=percent_at_the_edge)

# Top-form Tabs are as tall as the active tab's content (segments 8 px below the top, the
# panel 8 px below them with 8 px inside), the next sibling 12 px on; the segments keep their
# own width from the leading edge, 16 px in. A taller tab makes the Tabs taller, and bottom
# tabs still fill the page.


def tab(value, lines, **props):
    return {"type": "Tab", "props": dict(dict(value=value, label=value.title()), **props),
            "children": [text(f"{value} line {i}") for i in range(lines)]}


def tabs(position="top"):
    return {"type": "Tabs", "props": {"id": "t", "defaultValue": "one", "position": position},
            "children": [tab("one", 2), tab("two", 30)]}


def lines_high(n):
    return 8 + n * LINE + (n - 1) * 8 + 8


TOP = {"ui.children[0]": [0, 0, 480, 38 + lines_high(2)], "ui.children[0]:tab:one": [16, 8, 80, 22],
       "ui.children[0]:tab:two": [96, 8, 80, 22], "ui.children[0].children[0].children[1]": [16, 72, 448, LINE],
       "ui.children[1]": [0, 38 + lines_high(2) + 12, None, LINE]}
measure("tabs_top", page(tabs(), text("after")), [480, 640], TOP)
measure("tabs_toolbar_narrow", page(tabs("toolbar"), text("after")), [480, 640], TOP)
for mode in ("plain", "app"):
    # The second tab's 30 lines make the page scroll: its scroll bar takes 14 px of the width.
    tall = draw("tabs_top_second", page(tabs(), text("after")), [480, 640], mode,
                [{"set": ["/state/_ui/tabs/t", "two"]}] + ([{"png": os.path.join(PNG_DIR, f"geometry_tabs_top_second_{mode}.png")}] if PNG_DIR else []))[1]
    check(f"tabs_top second tab ({mode})", near(frame(tall, "ui.children[0]"), [0, 0, 466, 38 + lines_high(30)])
          and near(frame(tall, "ui.children[1]"), [0, 38 + lines_high(30) + 12, None, LINE]),
          (frame(tall, "ui.children[0]"), frame(tall, "ui.children[1]")))
measure("tabs_bottom", page(tabs("bottom")), [480, 640], {
    "ui.children[0]": [0, 0, 480, 640], "ui.children[0]:tab:one": [38, 605, 200, 20]})

# An Alert pads its content by 10 on every edge and spans its column, the dismiss button at the
# trailing edge; a Tag pads its text by 8 and 3. A class's padding adds to theirs.
PADDED = page({"type": "Alert", "props": {"title": "Saved", "description": "All good", "dismissable": True}},
              {"type": "Alert", "props": {"title": "Classed", "className": "p-2"}},
              {"type": "HStack", "children": [{"type": "Tag", "props": {"label": "tag"}},
                                              {"type": "Tag", "props": {"label": "wide", "className": "px-2"}}]})
measure("padding_alert_tag", PADDED, [480, 300], {
    "ui.children[0]": [0, 0, 480, 10 + 17 + 2 + 15 + 10], "ui.children[0]:dismiss": [456, 10, 14, 14],
    "ui.children[1]": [0, 66, 480, 8 + 10 + 18 + 10 + 8],
    "ui.children[2].children[0]": [0, 132, 8 + 24 + 8, 3 + 14 + 3],
    "ui.children[2].children[1]": [48, 132, 8 + 8 + 33 + 8 + 8, 3 + 14 + 3]})

# A utility class's padding insets a leaf as it does a stack: "p-4" on a Text adds 16 on every
# edge around its line, as on a VStack around its child.
LEAVES = page(text("padded", className="p-4"), {"type": "VStack", "props": {"className": "p-4"}, "children": [text("inner")]},
              text("after", className="pl-2 pt-1 bg-blue-100"))
measure("padding_leaf", LEAVES, [480, 300], {
    "ui.children[0]": [0, 0, 16 + 64 + 1 + 16, 16 + LINE + 16], "ui.children[1]": [0, 64, 16 + 41 + 16, 16 + LINE + 16],
    "ui.children[1].children[0]": [16, 80, 41, LINE], "ui.children[2]": [0, 126, 8 + 41 + 1, 4 + LINE + 2]})

# Skeleton bars without a width are as wide as the column; an Image given one side keeps the
# picture's aspect (420 x 300 at width 120 is 86 high; at height 60, 84 wide).


def solid_png(path, w, h):
    raw = b"".join(b"\x00" + b"\xc8\x3c\x3c" * w for _ in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


with tempfile.TemporaryDirectory() as pictures:
    picture = os.path.join(pictures, "wide.png")
    solid_png(picture, 420, 300)
    src = "file://" + picture
    SIZED = page({"type": "Skeleton", "props": {"lines": 3}}, {"type": "Image", "props": {"src": src, "width": 120}},
                 {"type": "Image", "props": {"src": src, "height": 60}},
                 {"type": "Skeleton", "props": {"lines": 1, "width": 80}})
    for mode in ("plain", "app"):
        # The pictures load off the main thread: the first census in which both have arrived
        # (within 2 s), and the picture at the end.
        waits = [{"wait": 0}] + [{"wait": 500}] * 4 + (
            [{"png": os.path.join(PNG_DIR, f"geometry_skeleton_image_loaded_{mode}.png")}] if PNG_DIR else [])
        steps = draw("skeleton_image", SIZED, [480, 400], mode, waits)
        loaded = [st for st in steps if all((entry(st, f"ui.children[{i}]") or {}).get("image") for i in (1, 2))]
        check(f"skeleton_image ({mode}): pictures loaded", loaded, [entry(steps[-1], "ui.children[1]")])
        s = loaded[0] if loaded else steps[-1]
        bars = [w["frame"] for w in s["widgets"] if w["key"] == "ui.children[0]:bar"]
        for name, got, want in [("skeleton", frame(s, "ui.children[0]"), [0, 0, 480, 48]),
                                ("bars", bars, [[0, 0, 480, 12], [0, 18, 480, 12], [0, 36, 480, 12]]),
                                ("image at width 120", frame(s, "ui.children[1]"), [0, 60, 120, 86]),
                                ("image at height 60", frame(s, "ui.children[2]"), [0, 158, 84, 60]),
                                ("narrow skeleton", frame(s, "ui.children[3]"), [0, 230, 80, 12])]:
            ok = all(near(g, w) for g, w in zip(got, want)) and len(got) == len(want) if name == "bars" else near(got, want)
            check(f"skeleton_image ({mode}): {name}", ok, (got, want))

# A horizontal RadioGroup is a row of buttons at their own widths from the leading edge, under
# its label; a vertical one a column.
RADIOS = page({"type": "RadioGroup", "props": {"name": "size", "bind": "/state/size", "orientation": "horizontal", "label": "Size"},
               "children": [{"type": "Radio", "props": {"value": v, "label": v.title()}} for v in ("small", "medium", "large")]},
              {"type": "RadioGroup", "props": {"name": "pick", "bind": "/state/pick"},
               "children": [{"type": "Radio", "props": {"value": v, "label": v.upper()}} for v in ("a", "b")]})
measure("radio_row", RADIOS, [480, 300], {
    "ui.children[0]:choice:small": [0, 18, 70, 25], "ui.children[0]:choice:medium": [76, 18, 89, 25],
    "ui.children[0]:choice:large": [171, 18, 70, 25], "ui.children[1]:choice:a": [0, 55, 36, 25],
    "ui.children[1]:choice:b": [0, 86, 36, 25]})

# In a page that scrolls a Spacer keeps its minimum (12 for "xl"): the column has no height
# beyond its content. A page that fills the window gives its spacer the rest.
SPACED = [text("top"), {"type": "Spacer", "props": {"size": "xl"}}, text("below")]
measure("spacer_scroll", page(*SPACED), [480, 640], {
    "ui.children[1]": [0, 30, 480, 12], "ui.children[2]": [0, 54, None, LINE]})
measure("spacer_viewport", page(*SPACED, className="min-h-screen"), [480, 640], {
    "ui.children[1]": [0, 30, 480, 580], "ui.children[2]": [0, 622, None, LINE]})

# A Card's panel casts a soft black shadow 3 px downwards: below its bottom edge the page is
# darker than further down; above its top edge it is not.
CARD = page({"type": "Card", "props": {"title": "Panel", "className": "bg-white"}, "children": [text("inside")]},
            className="p-6")
with tempfile.TemporaryDirectory() as shots:
    for mode in ("plain", "app"):
        shot = os.path.join(shots, f"card_{mode}.png")
        s = draw("card_shadow", CARD, [300, 200], mode, [{"png": shot}])[-1]
        x, y, w, h = frame(s, "ui.children[0]")
        rows = png_rgb(shot)[2]
        lum = lambda px: sum(px)
        page_bg, below, above = rows[190][x + w // 2], rows[y + h + 2][x + w // 2], rows[y - 2][x + w // 2]
        check(f"card_shadow ({mode}): darker below the panel", lum(below) < lum(page_bg) - 6, (below, page_bg))
        check(f"card_shadow ({mode}): none above it", lum(above) >= lum(page_bg) - 3, (above, page_bg))

# Pagination over 7 rows at 3 a page, served by the core: previous, label and next in a row at
# the leading edge, 8 px apart. The core's reply gives as its total the rows it carries (3), not
# the rows that match, so the label counts the pages seen and marks with "+" that more follow.
NOTES_APP = dict(APP, permissions=["data:read", "data:write"],
                 collections={"notes": {"schema": {"title": {"type": "string"}}}})
PAGED = page({"type": "DataList", "props": {"collection": "notes", "paginate": {"pageSize": 3}},
              "item": text({"op": "state", "path": "/item/title"})},
             {"type": "Pagination", "props": {"collection": "notes"}})
creates = [{"bridge": ["data.create", {"collection": "notes", "data": {"title": f"note {i}"}}]} for i in range(7)]
pages = [{"wait": 1500}, {"click": "ui.children[1]:next"}, {"wait": 1500}, {"click": "ui.children[1]:next"},
         {"wait": 1500}] + ([{"png": os.path.join(PNG_DIR, "geometry_pagination_app.png")}] if PNG_DIR else [])
steps = run({"size": [400, 300], "steps": creates + pages}, (NOTES_APP, PAGED))
shown = [steps[len(creates) + i] for i in (0, 2, 4)]
labels = [widget(st, "ui.children[1]:label")["text"] for st in shown]
check("pagination (app): labels", labels == ["1 / 2+", "2 / 3+", "3 / 3"], labels)
for key, want in (("ui.children[1]:previous", [0, 98, 28, 24]), ("ui.children[1]:label", [36, 98, 44, 24]),
                  ("ui.children[1]:next", [88, 98, 28, 24])):
    check(f"pagination (app): {key}", near(frame(shown[0], key), want), (frame(shown[0], key), want))
check("pagination (app): chevrons", [widget(shown[0], f"ui.children[1]:{p}").get("icon") for p in ("previous", "next")]
      == ["chevron.left", "chevron.right"], shown[0]["widgets"])

# Extreme content widens nothing: bottom tabs of 60 tabs with 200-character labels beside a Text
# of one 200,000-character word keep the window at 480 x 640 (its picture's size) and paint;
# the bar's items are clipped at the window's edge, the word breaks between its letters and
# its lines are cut at the window's bottom, below the tabs and their bar.
EXTREME = page({"type": "Tabs", "props": {"id": "t", "defaultValue": "t0", "position": "bottom"},
                "children": [tab(f"t{i}", 1, label="L" * 200) for i in range(60)]}, text("x" * 200000))
with tempfile.TemporaryDirectory() as shots:
    for mode in ("plain", "app"):
        shot = os.path.join(PNG_DIR or shots, f"geometry_extreme_{mode}.png")
        s = draw("extreme", EXTREME, [480, 640], mode, [{"png": shot}])[-1]
        with open(shot, "rb") as f:
            size = list(struct.unpack(">II", f.read(24)[16:24]))
        check(f"extreme ({mode}): the window keeps its size", size == [480, 640], size)
        for key, want in (("ui", [0, 0, 480, 640]), ("ui.children[0]", [0, 0, 480, None]),
                          ("ui.children[1]", [0, None, 480, None]), ("ui.children[0]:tab:t59", [None, None, None, 20])):
            check(f"extreme ({mode}): {key}", near(frame(s, key), want), (frame(s, key), want))
        last, tabs, word = (frame(s, k) for k in ("ui.children[0]:tab:t59", "ui.children[0]", "ui.children[1]"))
        check(f"extreme ({mode}): the bar within the window", last and last[0] + last[2] <= 480, last)
        check(f"extreme ({mode}): the bar at the tabs' foot", last and tabs and last[1] + last[3] <= tabs[1] + tabs[3]
              and last[1] >= tabs[1] + tabs[3] - 40, (last, tabs))
        check(f"extreme ({mode}): the word's lines below the tabs, to the window's bottom",
              word and tabs and word[1] >= tabs[1] + tabs[3] and word[3] > 10 * LINE
              and word[1] + word[3] <= 640 + TOLERANCE, (word, tabs))

# Charts: a date axis labels its ticks as dates, thinned so that no label overlaps the next and
# all lie within the chart; a number axis likewise; several series get a legend of their labels
# under the axis, in a row within the chart.
day0 = datetime.date(2024, 1, 1)
METRICS = [{"day": (day0 + datetime.timedelta(days=i)).isoformat(), "n": 1.7e9 + i * 86400, "v": (i * 7) % 23,
            "w": (i * 5) % 17} for i in range(24)]
CHARTS = page({"type": "Chart", "props": {"collection": "m", "xField": "day", "yField": "v", "kind": "line"}},
              {"type": "Chart", "props": {"collection": "m", "xField": "n", "yField": "v", "kind": "bar"}},
              {"type": "Chart", "props": {"collection": "m", "xField": "day", "series": [
                  {"field": "v", "label": "Visits"}, {"field": "w", "label": "Workers"}]}})
METRICS_APP = dict(APP, permissions=["data:read", "data:write"], collections={"m": {"schema": {
    "day": {"type": "string"}, "n": {"type": "number"}, "v": {"type": "number"}, "w": {"type": "number"}}}})
pic = [{"png": os.path.join(PNG_DIR, f"geometry_charts_{m}.png")} for m in ("plain", "app")] if PNG_DIR else [{"wait": 0}] * 2
plain = run({"size": [480, 640], "ui": CHARTS, "replies": {"data.list": [{"ok": True, "data": {"items": [
    {"id": f"r{i}", "data": r} for i, r in enumerate(METRICS)]}}] * 6}, "steps": [pic[0]]})[-1]
app = run({"size": [480, 640], "steps": [{"bridge": ["data.create", {"collection": "m", "data": r}]} for r in METRICS]
           + [{"wait": 1500}, pic[1]]}, (METRICS_APP, CHARTS))[-1]
for mode, s in (("plain", plain), ("app", app)):
    for i, dated in ((0, True), (1, False), (2, False)):
        c = widget(s, f"ui.children[{i}]")
        labels, width = c.get("chart", {}).get("xLabels", []), c["frame"][2]
        name = f"charts ({mode}) chart {i}"
        check(f"{name}: labelled", len(labels) >= 2, c.get("chart", {}).get("xLabels"))
        check(f"{name}: none overlaps the next", all(b[1] >= a[1] + a[3] + 8 for a, b in zip(labels, labels[1:])), labels)
        check(f"{name}: all within the chart", all(l[1] >= 0 and l[1] + l[3] <= width + 1 for l in labels), labels)
        if dated:
            check(f"{name}: dates", labels and labels[0][0] == "2024-01-01"
                  and all(re.fullmatch(r"\d{4}-\d\d-\d\d", l[0]) for l in labels), labels)
    legend = widget(s, "ui.children[2]").get("chart", {}).get("legend", [])
    axis = widget(s, "ui.children[2]")["chart"]["xLabels"]
    check(f"charts ({mode}): legend", [k[0] for k in legend] == ["Visits", "Workers"]
          and legend[0][2] == legend[1][2] and legend[1][1] >= legend[0][1] + legend[0][3]
          and legend[0][2] >= axis[0][2] + axis[0][4] and legend[1][1] + legend[1][3] <= 480, (legend, axis))
    check(f"charts ({mode}): one series, no legend", widget(s, "ui.children[0]")["chart"]["legend"] == [],
          widget(s, "ui.children[0]")["chart"])

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
