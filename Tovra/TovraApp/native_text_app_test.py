#!/usr/bin/env python3
"""How natively drawn windows set their texts and labels, read back from the running program
under Xvfb through "window.census" and pictured: a container's case and truncation reach the
texts inside it; an aligned text takes the width offered and draws its line there; a truncated
text ends in an ellipsis; a pill clips to a capsule; a word longer than the width breaks
between letters; badges, tags and buttons given a width keep to it, asking for the height
their label needs there (a badge's one line ending in an ellipsis); a markdown source shown as
it is uses the body font; a tray popover's long button wraps inside the popover. Pictures go
to TOVRA_PICTURES when that names a directory."""
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from app_test_support import NativeWindows, Xvfb, by_key, fail, frame, near, page, png_rgb, text  # noqa: E402

APP = sys.argv[1]
failures = []
# One line of the subheadline font a Text has by default, and of the body font.
LINE = 24


def node(type_, children=None, **props):
    n = {"type": type_, "props": props}
    if children is not None:
        n["children"] = list(children)
    return n


def texts_of(c, keys):
    nodes = by_key(c)
    return [nodes[k]["text"] if k in nodes else None for k in keys]


def in_picture(c, shot, f):
    """A census frame in the picture's pixels: the window's bar lies above the page."""
    _, height, _ = png_rgb(shot)
    return [f[0], f[1] + height - by_key(c)["ui"]["frame"][3], f[2], f[3]]


def ink(path, box, background=None, slack=60):
    """The columns and rows of box (x, y, w, h, in the picture) whose pixels differ from its
    background (its top-left pixel unless given), as two sorted lists of offsets inside box."""
    _, _, rows = png_rgb(path)
    x0, y0, w, h = (int(v) for v in box)
    bg = background or rows[y0][x0]
    cols, lines = set(), set()
    for dy in range(h):
        row = rows[y0 + dy]
        for dx in range(w):
            if sum(abs(a - b) for a, b in zip(row[x0 + dx], bg)) > slack:
                cols.add(dx)
                lines.add(dy)
    return sorted(cols), sorted(lines)


def full_width(c, key):
    """The node is as wide as the page's divider (the width the page offers)."""
    f, d = frame(c, key), frame(c, "ui.children[0]")
    return bool(f and d and abs(f[0] - d[0]) <= 3 and abs(f[2] - d[2]) <= 3)


def aligned_ink(c, shot, key, where):
    """The text's ink lies at the centre or the right end of its frame."""
    f = in_picture(c, shot, frame(c, key))
    cols, _ = ink(shot, f)
    if not cols:
        return False
    left, right = cols[0], f[2] - 1 - cols[-1]
    return abs(left - right) <= 4 if where == "center" else right <= 4 and left > 100


def ends_in_ellipsis(c, shot, key, pad=(0, 0)):
    """One line of ink that stops short of the node's right edge (pad inside it across and
    down), whose last few columns of ink hold three dots (three runs of ink a few pixels high,
    side by side)."""
    f = in_picture(c, shot, frame(c, key))
    _, _, rows = png_rgb(shot)
    # Behind the text: the padding at the middle of the line, or the frame's corner.
    bg = rows[f[1] + f[3] // 2][f[0] + pad[0] // 2] if pad[0] else rows[f[1]][f[0]]
    f = [f[0] + pad[0], f[1] + pad[1], f[2] - 2 * pad[0], f[3] - 2 * pad[1]]
    cols, lines = ink(shot, f, bg)
    if not cols or f[2] - 1 - cols[-1] < 1:
        return False
    # The ellipsis: the last three runs of ink columns are dots, narrow and low in the line.
    x0, y0 = f[0], f[1]
    runs = []
    for x in cols:
        if runs and x == runs[-1][-1] + 1:
            runs[-1].append(x)
        else:
            runs.append([x])
    if len(runs) < 4:
        return False
    for run in runs[-3:]:
        high = [y for y in range(f[3]) for x in run if sum(abs(a - b) for a, b in zip(rows[y0 + y][x0 + x], bg)) > 60]
        if len(run) > 4 or max(high) - min(high) > 4:
            return False
    return True


def pill_corners(c, shot, key):
    """The corners of the frame show the page behind, the middle of its left edge the fill."""
    _, _, rows = png_rgb(shot)
    x, y, w, h = in_picture(c, shot, frame(c, key))
    fill = rows[y + h // 2][x + 2]
    corners = [rows[y][x], rows[y][x + w - 1], rows[y + h - 1][x], rows[y + h - 1][x + w - 1]]
    return all(sum(abs(a - b) for a, b in zip(px, fill)) > 90 for px in corners)


LONG = "a long text that must be cut short"
FILE = "quarterly_report_final_version_2026-12-28_reviewed.xlsx"
URL = "https://example.com/reports/2026/quarterly_report_final_version_reviewed"
DIVIDER = node("Divider")

# name: (window width, tree, what the census must show, what the picture must show)
CASES = [
    # A case class or "truncate" on a container reaches every text inside it, nested ones, a
    # button's, a badge's and a heading's too, unless the text sets its own case.
    ("inherited-case", 600, page(
        node("VStack", [text("inherited child"), node("HStack", [text("nested child")]),
                        text("Own Case", className="lowercase"), node("Button", label="go on"),
                        node("Badge", content="new"), node("Heading", content="a heading")], className="uppercase"),
        node("VStack", [text("Quiet CHILD")], className="lowercase"),
        node("VStack", [text("each word here")], className="capitalize")),
     lambda c: texts_of(c, ["ui.children[0].children[0]", "ui.children[0].children[1].children[0]",
                            "ui.children[0].children[2]", "ui.children[0].children[3]", "ui.children[0].children[4]",
                            "ui.children[0].children[5]", "ui.children[1].children[0]", "ui.children[2].children[0]"])
     == ["INHERITED CHILD", "NESTED CHILD", "own case", "GO ON", "NEW", "A HEADING", "quiet child", "Each Word Here"],
     None),
    # The case reaches the texts that views draw of their own: a card's, an alert's and a
    # section's titles, a link's label, a tab's and a field's; a text or a link that sets its
    # own case keeps it.
    ("inherited-case-views", 600, page(node("VStack", [
        node("Card", [text("Own Case", className="lowercase")], title="card title", description="card words"),
        node("Alert", title="alert title", description="alert words"),
        node("Section", [text("in a section")], title="section title"),
        node("Link", label="a link", href="https://example.com"),
        node("Tabs", [node("Tab", [text("tab body")], value="one", label="first tab")], id="tabs", defaultValue="one"),
        node("Input", label="field label", bind="/state/field"),
        node("Link", label="Own Link", href="https://example.com", className="lowercase")], className="uppercase")),
     lambda c: texts_of(c, ["ui.children[0].children[%s]" % k for k in (
         "0", "0].children[0", "1", "2", "2].children[0", "3", "4", "5", "6")]) == [
         "CARD TITLE\nCARD WORDS", "own case", "ALERT TITLE\nALERT WORDS", "SECTION TITLE", "IN A SECTION", "A LINK",
         "FIRST TAB", "FIELD LABEL", "own link"],
     None),
    ("inherited-truncate", 600, page(node("VStack", [text(LONG), text(LONG + " too")], className="truncate w-40")),
     lambda c: all(near(frame(c, "ui.children[0].children[%d]" % i), [None, None, 160, None])
                   and frame(c, "ui.children[0].children[%d]" % i)[3] <= LINE for i in (0, 1)),
     lambda c, shot: ends_in_ellipsis(c, shot, "ui.children[0].children[0]")),
    # The alignment classes give the text the width offered, and its line sits there.
    ("text-align", 361, page(DIVIDER, text("centred", className="text-center"),
                             text("at the right", className="text-right"), text("at the left", className="text-left")),
     lambda c: all(full_width(c, "ui.children[%d]" % i) for i in (1, 2, 3)),
     lambda c, shot: aligned_ink(c, shot, "ui.children[1]", "center") and aligned_ink(c, shot, "ui.children[2]", "right")),
    # "truncate": one line cut at the tail with an ellipsis, never mid-letter.
    ("truncate", 600, page(text(LONG, className="truncate w-40")),
     lambda c: near(frame(c, "ui.children[0]"), [None, None, 160, None]) and frame(c, "ui.children[0]")[3] <= LINE,
     lambda c, shot: ends_in_ellipsis(c, shot, "ui.children[0]")),
    # "rounded-full" clips to a capsule; "rounded-lg" to its rounded rectangle.
    ("rounded", 600, page(text("pill", className="bg-blue-600 text-white rounded-full px-3"),
                          text("rounded", className="bg-blue-600 text-white rounded-lg px-3")),
     lambda c: frame(c, "ui.children[0]") is not None,
     lambda c, shot: pill_corners(c, shot, "ui.children[0]") and pill_corners(c, shot, "ui.children[1]")),
    # A word longer than the width breaks between letters over as many lines as it needs, in a
    # text, a heading, and a card's title and description; what follows starts below.
    ("long-words", 420, page(DIVIDER, text(FILE), node("Heading", content=FILE, level=2),
                             node("Card", title=FILE, description=URL), text(URL, className="w-40"), text("after")),
     lambda c: all(frame(c, "ui.children[%d]" % i)[0] + frame(c, "ui.children[%d]" % i)[2]
                   <= frame(c, "ui.children[0]")[0] + frame(c, "ui.children[0]")[2] + 1 for i in (1, 2, 3, 4))
     and all(frame(c, "ui.children[%d]" % i)[3] >= h for i, h in ((1, 2 * 18), (2, 2 * 30), (3, 70), (4, 3 * 18)))
     and all(frame(c, "ui.children[%d]" % (i + 1))[1] >= sum(frame(c, "ui.children[%d]" % i)[1::2]) for i in range(1, 5)),
     None),
    # Labels given a width keep to it: a badge's one line ends in an ellipsis; a tag's and a
    # button's wrap and ask for the height of their lines.
    ("label-widths", 600, page(
        node("Badge", content="new", className="w-20"),
        node("Badge", content="a badge with a long label", className="w-20"),
        node("Tag", label="tag with quite a long label", className="w-20"),
        node("Button", label="A button label that wraps", className="w-24"),
        node("Button", label="A plain button label that wraps", className="w-24 bg-blue-600 text-white"),
        text("after")),
     lambda c: [frame(c, "ui.children[%d]" % i)[2] for i in range(5)] == [80, 80, 80, 96, 96]
     and frame(c, "ui.children[1]")[3] <= LINE and all(frame(c, "ui.children[%d]" % i)[3] >= 2 * 15 for i in (2, 3, 4))
     and all(frame(c, "ui.children[%d]" % (i + 1))[1] >= sum(frame(c, "ui.children[%d]" % i)[1::2]) for i in range(5)),
     lambda c, shot: ends_in_ellipsis(c, shot, "ui.children[1]", pad=(8, 3))),
    # With no plugin to render it, a markdown source is a plain text in the body font: as high
    # as a body text's line.
    ("markdown-source", 600, page(node("Markdown", source="Some **md** source"), text("body line", size="lg")),
     lambda c: frame(c, "ui.children[0]")[3] >= frame(c, "ui.children[1]")[3] - 1, None),
]


def run_case(app, name, width, tree, check, picture_check):
    app.open(name, width, tree)
    if not app.holds(name, check, picture_check):
        failures.append(name)


def later_case(app):
    """A container's case that a state write sets later reaches the texts inside it, which
    did not change themselves; taken away again, they are drawn as written."""
    name = "inherited-case-later"
    shout = {"action": "setState", "params": {"path": "/state/cls", "value": "uppercase"}}
    hush = {"action": "setState", "params": {"path": "/state/cls", "value": "p-0"}}
    app.open(name, 600, page(node("VStack", [text("said later"), node("Button", label="and a button")],
                                  className={"op": "state", "path": "/state/cls"}),
                             node("Button", label="Shout", onClick=shout), node("Button", label="Hush", onClick=hush)),
             state={"cls": "p-0"})
    keys = ["ui.children[0].children[0]", "ui.children[0].children[1]"]
    for step, button, want in ((0, None, ["said later", "and a button"]),
                               (1, "ui.children[1]", ["SAID LATER", "AND A BUTTON"]),
                               (2, "ui.children[2]", ["said later", "and a button"])):
        if button and not app.tapped(name, button):
            failures.append("%s: tapping %s" % (name, button))
            return
        if not app.holds(name, lambda c: texts_of(c, keys) == want, label="%s-%d" % (name, step)):
            failures.append("%s: step %d" % (name, step))
            return


TRAY_LABEL = "A tray button whose label is far longer than the popover is wide"


def tray_case(app):
    """A tray popover's button with a long label wraps inside the popover's width."""
    name = "tray-long-button"
    tree = dict(node("Tray", id="t"), popover=node("TrayPopover", [
        text("Tray popover"), node("Button", label=TRAY_LABEL), text("below")]))
    app.install({"id": name, "version": "1.0.0", "name": name, "renderer": "native",
                 "window": {"width": 240, "height": 200}}, tree)
    r = app.peer.call("window.open", {"app_id": name, "wait_ready": True, "timeout_ms": 20000})
    if r.get("ready") is not True:
        fail("window.open of the tray tovra: %r" % r)

    def wrapped(c):
        b = next(n for n in c["nodes"] if n["type"] == "Button")
        after = next(n for n in c["nodes"] if n["text"] == "below")
        x, y, w, h = b["frame"]
        return b["visible"] and TRAY_LABEL in b["text"] and x + w <= 240 and h >= 2 * 18 and after["frame"][1] >= y + h
    if not app.holds(name, wrapped):
        failures.append(name)


def main():
    if not shutil.which("Xvfb"):
        print("no Xvfb: nothing drawn")
        sys.exit(77)
    only = os.environ.get("TOVRA_CASES", "").split(",") if os.environ.get("TOVRA_CASES") else None
    with tempfile.TemporaryDirectory() as tmp, Xvfb() as x:
        app = NativeWindows(APP, tmp, x.display, "native-text")
        for name, width, tree, check, picture_check in CASES:
            if only is None or name in only:
                run_case(app, name, width, tree, check, picture_check)
        if only is None or "inherited-case-later" in only:
            later_case(app)
        if only is None or "tray-long-button" in only:
            tray_case(app)
        app.stop()
    if failures:
        fail("cases that failed: %s" % ", ".join(failures))
    print("ok")


main()
