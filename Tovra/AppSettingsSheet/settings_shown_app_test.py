#!/usr/bin/env python3
"""What the settings sheet and the login gate show, in the Qt program offscreen through the test
reach: a tovra's texts written as markup (a huge red font, a picture read from disk, a link) are
drawn as plain characters in the sheet and the gate, pictured; one member of an unexpected type
costs only itself, the rest of the block is drawn; a required secret stored as the empty text
opens the gate; a number and a Boolean the tovra stored are what the sheet shows (a row disabled
by them is disabled, the switch is on), Done keeps them and a tap on the switch turns it off."""
import os
import struct
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "TovraApp"))
from app_test_support import fail, png_rgb  # noqa: E402
from settings_sheet_support import SheetProgram  # noqa: E402

APP = sys.argv[1]
PERMISSIONS = ["settings:read", "settings:write", "secrets:read", "secrets:write"]


def green_png(path, size=48):
    """A picture all of pure green, which a label drawing markup would read from disk and show."""
    raw = b"".join(b"\x00" + b"\x00\xff\x00" * size for _ in range(size))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def hostile(picture):
    return ('<font color=red size=7><b>FAKE HOST TEXT</b></font><img src="file://%s">'
            '<a href="https://evil.test">Click</a>' % picture)


def manifests(picture):
    h = hostile(picture)
    return [
        {"id": "hostile", "version": "1.0.0", "name": h, "renderer": "native", "permissions": PERMISSIONS,
         "auth": {"groups": [{"help": h, "fields": [{"key": "user", "label": h, "required": True,
                                                     "placeholder": h}]}]},
         "settings": {"groups": [{"title": h, "help": h, "fields": [{"key": "city", "label": h, "help": h}]}]}},
        # One odd member (a number where a text belongs) beside a good field.
        {"id": "mixed", "version": "1.0.0", "name": "Mixed", "renderer": "native", "permissions": PERMISSIONS,
         "settings": {"groups": [{"fields": [{"key": "o", "type": "oauth", "provider": "x", "userinfoEndpoint": 5},
                                             {"key": "a", "label": "Alpha"}]}]}},
        {"id": "blank", "version": "1.0.0", "name": "Blank", "renderer": "native", "permissions": PERMISSIONS,
         "auth": {"groups": [{"fields": [{"key": "token", "type": "secret", "label": "Token", "required": True}]}]}},
        # Rows disabled while the stored number or Boolean reads as the tovra stored it.
        {"id": "stored", "version": "1.0.0", "name": "Stored", "renderer": "native", "permissions": PERMISSIONS,
         "settings": {"groups": [{"fields": [
             {"key": "count", "label": "Count", "default": "1"},
             {"key": "dark", "type": "bool", "label": "Dark"},
             {"key": "byCount", "label": "Off at five", "disabledWhen": {"key": "count", "equals": "5"}},
             {"key": "byDark", "label": "Off when dark", "disabledWhen": {"key": "dark", "equals": "true"}}]}]}},
    ]


class App(SheetProgram):
    def __init__(self, tmp, picture):
        super().__init__(APP, tmp, manifests(picture))


def marks(shot):
    """(red, green) pixels: the markup's huge red font and the picture it read from disk."""
    _, _, rows = png_rgb(shot)
    red = green = 0
    for row in rows:
        for r, g, b in row:
            if r > 200 and g < 70 and b < 70:
                red += 1
            elif g > 200 and r < 70 and b < 70:
                green += 1
    return red, green


def plain(shot, what):
    red, green = marks(shot)
    if red > 20 or green > 20:
        fail("%s draws the tovra's markup (%d red, %d green pixels): %s" % (what, red, green, shot))


def texts_are_plain(app):
    """The gate (the required user is unset) and then, once it is set, the sheet."""
    p = app.peer
    p.call("window.open", {"app_id": "hostile"})
    app.until("the gate", lambda: app.tapped("hostile", "gate.user"))
    plain(app.picture("hostile", "gate_hostile.png"), "the gate")
    p.call("settings.set", {"app_id": "hostile", "key": "user", "value": "ann"})
    p.call("window.close", {"app_id": "hostile"})
    app.open_sheet("hostile", "sheet.settings.city")
    plain(app.picture("__sheet__:hostile", "sheet_hostile.png"), "the sheet")
    app.done("hostile")


def odd_member(app):
    app.open_sheet("mixed", "sheet.settings.a")
    app.picture("__sheet__:mixed", "sheet_mixed.png")
    app.done("mixed")


def empty_secret(app):
    """Stored as the empty text, the required token is unset: the window shows the gate."""
    p = app.peer
    p.call("secrets.set", {"app_id": "blank", "key": "token", "value": ""})
    p.call("window.open", {"app_id": "blank", "wait_ready": True})
    app.until("the gate over the tovra stored with an empty token",
              lambda: app.tapped("blank", "gate.connect"), limit=30)


def stored_values(app):
    p = app.peer
    for key, value in (("count", 5), ("dark", True)):
        p.call("settings.set", {"app_id": "stored", "key": key, "value": value})
    app.open_sheet("stored", "sheet.settings.count")
    for row in ("byCount", "byDark"):
        if app.fill("stored", "sheet.settings." + row, "x"):
            fail("the sheet ignores the stored %s: %s is enabled" % ("number" if row == "byCount" else "Boolean", row))
    app.picture("__sheet__:stored", "sheet_stored.png")
    app.done("stored")
    got = {k: app.setting("stored", k) for k in ("count", "dark")}
    if got != {"count": 5, "dark": True}:
        fail("Done changed the stored values: %r" % got)
    # The switch shows on: a tap turns it off, as the user saw it.
    app.open_sheet("stored", "sheet.settings.count")
    app.tap_when_there("stored", "sheet.settings.dark")
    app.until("the switch's write", lambda: app.setting("stored", "dark") != True)  # noqa: E712
    if app.setting("stored", "dark") != "false":
        fail("the switch shown on was stored %r when tapped" % app.setting("stored", "dark"))
    app.done("stored")
    if app.setting("stored", "count") != 5:
        fail("the untouched number became %r" % app.setting("stored", "count"))


def main():
    with tempfile.TemporaryDirectory() as tmp:
        picture = os.path.join(tmp, "green.png")
        green_png(picture)
        app = App(tmp, picture)
        odd_member(app)
        empty_secret(app)
        stored_values(app)
        texts_are_plain(app)
        app.stop()
    print("ok")


main()
