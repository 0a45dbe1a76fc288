#!/usr/bin/env python3
"""The settings sheet and the login gate laid out on a real screen (a virtual display of
1280x800), in the Qt program through the test reach: rows whose labels run to some ninety
characters wrap inside the 460 px sheet, so every row's switch, picker, slider and colour well
and every help line stays inside it; a form taller than the screen scrolls while the sheet and
its Done stay on the screen; and the gate's Connect is the filled, prominent button."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "TovraApp"))
from app_test_support import Xvfb, fail, png_rgb  # noqa: E402
from settings_sheet_support import SheetProgram  # noqa: E402

APP = sys.argv[1]
PERMISSIONS = ["settings:read", "settings:write", "secrets:read", "secrets:write"]
LONG = "Show the weekly summary of every account together with the pending transfers of the month"
HELP = "A help line as long as the label, which must wrap inside the sheet rather than run past its right edge."

# One row of each kind whose control stands beside the label, then enough rows to pass the screen.
ROWS = [
    {"key": "sw", "type": "bool", "label": LONG, "help": HELP},
    {"key": "pick", "type": "select", "label": LONG, "help": HELP, "default": "a",
     "options": [{"value": "a", "label": "Alpha"}, {"value": "b", "label": "Beta"}]},
    {"key": "zoom", "type": "slider", "label": LONG, "help": HELP, "min": 0, "max": 10, "step": 1},
    {"key": "tint", "type": "color", "label": LONG, "help": HELP, "default": "#ff8800"},
] + [{"key": "t%02d" % i, "label": "%s (%d)" % (LONG, i), "help": HELP} for i in range(16)]
CONTROLS = ["sheet.settings.sw", "sheet.settings.pick", "sheet.settings.zoom", "sheet.settings.tint"]

MANIFESTS = [
    {"id": "long", "version": "1.0.0", "name": "Long", "renderer": "native", "permissions": PERMISSIONS,
     "settings": {"groups": [{"title": "Rows", "help": HELP, "fields": ROWS}]}},
    {"id": "gated", "version": "1.0.0", "name": "Gated", "renderer": "native", "permissions": PERMISSIONS,
     "auth": {"groups": [{"fields": [{"key": "user", "label": "User", "required": True}]}]}},
]


def inside(frame, box):
    x, y, w, h = frame
    bx, by, bw, bh = box
    return x >= bx and y >= by and x + w <= bx + bw and y + h <= by + bh


class App(SheetProgram):
    def census(self, window):
        return self.peer.call("window.census", {"app_id": window})


def long_rows(app):
    app.open_sheet("long", "sheet.settings.t00")
    c = app.census("__sheet__:long")
    nodes = {n["key"]: n for n in c["nodes"] if n["key"]}
    view = next((n for n in c["nodes"] if n["type"] == "tovra::host::AppSettingsView"), None)
    if view is None:
        fail("no settings view in the sheet's census: %r" % sorted(nodes))
    width = view["frame"][2]
    sheet = [0, 0, width, view["frame"][3]]
    for key in CONTROLS:
        if key not in nodes:
            fail("the sheet shows no %s: %r" % (key, sorted(nodes)))
        if not inside(nodes[key]["frame"], sheet):
            fail("%s at %r is outside the %d px sheet" % (key, nodes[key]["frame"], width))
    texts = [n for n in c["nodes"] if n["type"] == "QLabel" and n["text"] in (LONG, HELP)]
    if not texts:
        fail("no label or help line of the long rows in the census")
    for n in texts:
        if n["frame"][0] + n["frame"][2] > width:
            fail("a label or help line runs past the sheet's right edge: %r" % n["frame"])
    # Taller than the screen: the form scrolls, the sheet and its Done stay on the screen.
    win, screen = c.get("window"), c.get("screen")
    done = nodes.get("sheet.done")
    if not win or not screen or not done:
        fail("the census gives no window, screen or Done: %r %r %r" % (win, screen, done))
    if not inside(win, screen):
        fail("the sheet %r runs off the screen %r" % (win, screen))
    at = [win[0] + done["frame"][0], win[1] + done["frame"][1], done["frame"][2], done["frame"][3]]
    if not inside(at, screen):
        fail("Done at %r is not wholly on the screen %r" % (at, screen))
    bars = [n for n in c["nodes"] if n["type"] == "QScrollBar" and n["frame"][3] > n["frame"][2]]
    if not bars:
        fail("the form taller than the screen has no scroll bar")
    app.picture("__sheet__:long", "sheet_long_rows.png")
    app.done("long")


def accent_pixels(shot):
    """Pixels in the accent (selection) colour of the toolkit's palette: blue, not grey."""
    _, _, rows = png_rgb(shot)
    return sum(1 for row in rows for (r, g, b) in row if b > 150 and b - r > 80 and b - g > 30)


def gate_connect(app):
    app.peer.call("window.open", {"app_id": "gated", "wait_ready": True})
    app.until("the gate", lambda: app.tapped("gated", "gate.user"))
    shot = app.picture("gated", "gate_connect.png")
    if accent_pixels(shot) < 4000:  # the shield above is in the accent colour too
        fail("the gate's Connect is not the filled prominent button (%d accent pixels): %s"
             % (accent_pixels(shot), shot))


def main():
    if not shutil.which("Xvfb"):
        print("skipped: no Xvfb to lay the sheet out on a screen")
        sys.exit(77)
    with tempfile.TemporaryDirectory() as tmp, Xvfb() as x:
        app = App(APP, tmp, MANIFESTS, x.display)
        long_rows(app)
        gate_connect(app)
        app.stop()
    print("ok")


main()
