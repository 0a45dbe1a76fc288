#!/usr/bin/env python3
"""What natively drawn windows show, read back from the running program under Xvfb through the
test reach's "window.census" and pictured: texts get the height their lines need at the width
they are given (a heading, a card's title and description in a grid, an accordion's headers, a
text of a fixed width), a skeleton circle in a row is a pill as wide as it is offered, pictures
given as data: URLs are drawn, class lists set a text's case, and a page pushed on a router has
a bar with its title and a back button that pops it. Each case is a tovra of its own; its
picture goes to TOVRA_PICTURES when that names a directory."""
import base64
import os
import re
import shutil
import struct
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from app_test_support import NativeWindows, Xvfb, by_key, fail, frame, near, page, png_rgb, show, text  # noqa: E402

APP = sys.argv[1]
TOLERANCE = 3
failures = []


def solid_png(w, h, rgb):
    raw = b"".join(b"\x00" + bytes(rgb) * w for _ in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def data_url(png):
    return "data:image/png;base64," + base64.b64encode(png).decode()


RED, BLUE = (200, 40, 40), (40, 60, 210)


def below(census, upper, lower, gap=12):
    """The lower node starts after the upper one's frame, gap on."""
    a, b = frame(census, upper), frame(census, lower)
    return bool(a and b and b[1] >= a[1] + a[3] + gap - TOLERANCE)


def at_least(census, key, w=None, h=None):
    f = frame(census, key)
    return bool(f and (w is None or f[2] >= w) and (h is None or f[3] >= h))


def colour_count(path, rgb, slack=24):
    _, _, rows = png_rgb(path)
    return sum(1 for row in rows for px in row if all(abs(a - b) <= slack for a, b in zip(px, rgb)))


LONG_TITLE = "Card one with a rather long title"
LONG_DESC = "A description that runs over a few lines of a card a third of the window wide"
CARDS = {"type": "Grid", "props": {"cols": 3}, "children": [
    {"type": "Card", "props": {"title": LONG_TITLE, "description": LONG_DESC}},
    {"type": "Card", "props": {"title": "Card two", "description": "Short"}},
    {"type": "Card", "props": {"title": "Card three", "description": LONG_DESC}}]}


def accordion(id_):
    return {"type": "Accordion", "props": {"id": id_}, "children": [
        {"type": "AccordionItem", "props": {"header": "Short", "value": "s"}, "children": [text("x")]},
        {"type": "AccordionItem", "props": {"header": "Disabled item", "value": "d", "disabled": True},
         "children": [text("y")]}]}
NARROW = "A text that wraps in a box eighty pixels wide"
ROUTER = {"type": "Router", "children": [
    page({"type": "Button", "props": {"label": "Open detail",
                                       "onClick": {"action": "router.push", "params": {"path": "/detail"}}}},
         title="Home", path="/"),
    page(text("Detail body"), title="Detail page", path="/detail")]}


def check_pictures(census, shot):
    # The picture of each is drawn: most of the image's and the avatar's area shows its colour.
    img, avatar = frame(census, "ui.children[0]"), frame(census, "ui.children[1]")
    if not img or not avatar:
        return False
    return (colour_count(shot, RED) >= 0.8 * img[2] * img[3]
            and colour_count(shot, BLUE) >= 0.6 * avatar[2] * avatar[3])


# name: (window width, tree, what the census must show, what the picture must show)
CASES = [
    # A level-3 heading that fits on one line is one line high and as wide as its text; a long
    # one takes the width and as many lines as it needs, and what follows starts below it.
    ("heading", 600, page({"type": "Heading", "props": {"content": "Heading level 3 short", "level": 3}},
                          {"type": "Heading", "props": {"content": "A heading long enough to need more than one line "
                                                                   "in a window six hundred pixels wide", "level": 3}},
                          text("after")),
     lambda c: at_least(c, "ui.children[0]", w=200) and frame(c, "ui.children[0]")[3] <= 30
     and at_least(c, "ui.children[1]", h=45) and below(c, "ui.children[0]", "ui.children[1]")
     and below(c, "ui.children[1]", "ui.children[2]"), None),
    # Cards a third of the window wide and without children hold their wrapped titles (two
    # lines) and descriptions (three); the grid holds the tallest of them.
    ("cards", 600, page(CARDS, text("after")),
     lambda c: at_least(c, "ui.children[0].children[0]", h=100) and at_least(c, "ui.children[0]", h=100)
     and below(c, "ui.children[0]", "ui.children[1]"), None),
    # An accordion is as wide as its headers, in a column and in a row, whatever its bodies.
    ("accordion", 600, page(accordion("a"), {"type": "HStack", "children": [accordion("b")]}),
     lambda c: all(at_least(c, k, w=120) for k in ("ui.children[0].children[1]",
                                                    "ui.children[1].children[0].children[1]")), None),
    # A text given a width of 80 wraps in it and is as high as its lines.
    ("fixed-width-text", 600, page(text(NARROW, className="w-20"), text("after")),
     lambda c: near(frame(c, "ui.children[0]"), [0, 0, 80, None]) and at_least(c, "ui.children[0]", h=70)
     and below(c, "ui.children[0]", "ui.children[1]"), None),
    # A skeleton circle with no width in a row is a pill as wide as the row leaves it, 32 high.
    ("skeleton-circle-in-row", 600, page({"type": "HStack", "children": [
        {"type": "Skeleton", "props": {"shape": "circle"}}, text("beside")]}),
     lambda c: at_least(c, "ui.children[0].children[0]", w=450) and frame(c, "ui.children[0].children[0]")[3] == 32,
     None),
    # Pictures given as data: URLs are drawn, the image filling its frame and the avatar its circle.
    ("data-url-pictures", 600, page({"type": "Image", "props": {"src": data_url(solid_png(40, 30, RED)),
                                                                "width": 120, "height": 90}},
                                    {"type": "Avatar", "props": {"src": data_url(solid_png(8, 8, BLUE)),
                                                                 "name": "Ada Lovelace", "size": "lg"}}),
     lambda c: at_least(c, "ui.children[0]", w=120, h=90), check_pictures),
    # A class list's case: upper, lower, each word capitalised; a heading's, a badge's and a
    # button's too.
    ("text-case", 600, page(text("shout", className="uppercase"), text("WHISPER", className="lowercase"),
                            text("each word's first letter", className="capitalize"),
                            {"type": "Heading", "props": {"content": "loud heading", "className": "uppercase"}},
                            {"type": "Badge", "props": {"content": "new", "className": "uppercase"}},
                            {"type": "Button", "props": {"label": "go on", "className": "uppercase"}}),
     lambda c: [by_key(c)[f"ui.children[{i}]"]["text"] for i in range(6)]
     == ["SHOUT", "whisper", "Each Word's First Letter", "LOUD HEADING", "NEW", "GO ON"], None),
]


def run_case(app, name, width, tree, check, picture_check):
    app.open(name, width, tree)
    if not app.holds(name, check, picture_check):
        failures.append(name)


def router_case(app):
    """Pushed natively, a page shows a bar with its title and a back button; the button pops
    the stack ("router.pop") and the home page comes back, without a bar."""
    name = "router-back"
    app.open(name, 600, page(ROUTER))
    router = "ui.children[0]"
    ok, c = app.settled(name, lambda c: any(n["type"] == "Button" and n["visible"] for n in c["nodes"]))
    button = next((n["key"] for n in c["nodes"] if n["type"] == "Button"), None)
    if not ok or not button or not app.tapped(name, button):
        failures.append(name + ": the push button")
        show(c)
        return
    ok, c = app.settled(name, lambda c: "Detail body" in " ".join(
        n["text"] for n in c["nodes"] if n["visible"]) and "Detail page" in by_key(c)[router]["text"]
        and frame(c, router + ".back") is not None and by_key(c)[router + ".back"]["text"] == "Back")
    app.picture(name, name + "-pushed")
    if not ok:
        failures.append(name + ": the pushed page's bar")
        show(c)
        return
    if not app.tapped(name, router + ".back"):
        failures.append(name + ": the back button")
        show(c)
        return
    ok, c = app.settled(name, lambda c: any(n["type"] == "Button" and n["visible"] for n in c["nodes"])
                        and frame(c, router + ".back") is None)
    app.picture(name, name + "-popped")
    if not ok:
        failures.append(name + ": back to the home page")
        show(c)


LIVE = {"op": "countdown", "period": 30}
# A second live text beside the first that never reads as it does (the census lists a node's
# equal texts once).
CLOCK = {"op": "now", "interval": 1000, "format": "epoch_seconds"}
# Nodes whose text props hold live values, each with how many numbers it shows (the tabs' segment
# shows its label; a badge is the bottom bar's).
LIVE_LABELS = [
    ({"type": "Tag", "props": {"label": LIVE}}, 1),
    ({"type": "Button", "props": {"label": LIVE}}, 1),
    ({"type": "Alert", "props": {"title": LIVE, "description": CLOCK}}, 2),
    ({"type": "Card", "props": {"title": LIVE, "description": CLOCK}, "children": [text("card body")]}, 2),
    ({"type": "Section", "props": {"title": LIVE}, "children": [text("section body")]}, 1),
    ({"type": "Input", "props": {"bind": "/state/field", "label": LIVE}}, 1),
    ({"type": "Badge", "props": {"content": LIVE}}, 1),
]
LIVE_TABS = {"type": "Tabs", "props": {"id": "lt", "defaultValue": "a"}, "children": [
    {"type": "Tab", "props": {"value": "a", "label": LIVE, "badge": LIVE}, "children": [text("tab body")]}]}


def live_texts(c):
    """Per node with live props, the numbers its texts show (the tabs' among all their nodes')."""
    nodes = by_key(c)
    out = [re.findall(r"(?<![\w.])\d+(?![\w.])", nodes[f"ui.children[{i}]"]["text"]) for i in range(len(LIVE_LABELS))]
    tabs = [n["text"] for n in c["nodes"] if n["key"].startswith(f"ui.children[{len(LIVE_LABELS)}]")]
    out.append(re.findall(r"(?<![\w.])\d+(?![\w.])", " ".join(tabs)))
    return out


def live_case(app):
    """A countdown in each text prop that may hold one shows its number and ticks with it."""
    name = "live-labels"
    app.open(name, 600, page(*[n for n, _ in LIVE_LABELS], LIVE_TABS))
    want = [k for _, k in LIVE_LABELS] + [1]
    ok, first = app.settled(name, lambda c: all(len(got) >= k for got, k in zip(live_texts(c), want)))
    app.picture(name, name)
    if not ok:
        failures.append(name + ": the numbers shown")
        show(first)
        return
    before = live_texts(first)
    ok, c = app.settled(name, lambda c: all(a != b for a, b in zip(live_texts(c), before)), limit=5)
    if not ok:
        failures.append(name + ": the numbers ticking (%r, then %r)" % (before, live_texts(c)))
        show(c)


def main():
    if not shutil.which("Xvfb"):
        print("no Xvfb: nothing drawn")
        sys.exit(77)
    with tempfile.TemporaryDirectory() as tmp, Xvfb() as x:
        app = NativeWindows(APP, tmp, x.display, "native-views")
        for name, width, tree, check, picture_check in CASES:
            run_case(app, name, width, tree, check, picture_check)
        router_case(app)
        live_case(app)
        app.stop()
    if failures:
        fail("cases that failed: %s" % ", ".join(failures))
    print("ok")


main()
