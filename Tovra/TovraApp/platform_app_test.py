#!/usr/bin/env python3
"""The platform services the program gives the built-in plugins, offscreen: the clipboard
written and read back (text, an image, a type of the tovra's own), a "clipboard.changed" job run
by a write, and the file panels of fs.pick answered through the test reach: cancelled, a file
chosen in the open panel, a name given in the save panel."""
import base64
import os
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from app_test_support import Peer, TestProgram, fail, hello_page  # noqa: E402

APP = sys.argv[1]

MANIFEST = {
    "id": "clipper", "version": "1.0.0", "name": "Clipper", "renderer": "native",
    "permissions": ["data:read", "data:write", "clipboard:read", "clipboard:write", "fs:read"],
    "requires": [{"plugin": "clipboard"}, {"plugin": "fs"}],
    "collections": {"clips": {"schema": {"at": {"type": "string"}}}},
    "jobs": [{"id": "clip", "run": "seen", "on": "clipboard.changed", "while": "always"}],
}
SCRIPT = 'export function seen() { tovra.data.create("clipper", "clips", { at: "changed" }); return {}; }\n'
PNG = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")


class App(TestProgram):
    def __init__(self, tmp):
        super().__init__(APP, tmp)

    def bridge(self, action, params):
        return self.peer.call(action, dict(params, app_id="clipper"))


def clipboard(app):
    # The first request of the tovra is a change: its job hears it all the same.
    if app.bridge("clipboard.writeText", {"text": "héllo \"world\"\n"}) != {"ok": True}:
        fail("writeText")
    got = app.bridge("clipboard.readText", {})
    if got != {"found": True, "text": "héllo \"world\"\n"}:
        fail("the text read back: %r" % got)
    # One content of two representations: an image and a type of the tovra's own.
    b64 = base64.b64encode(PNG).decode()
    app.bridge("clipboard.write", {"entries": [{"type": "public.png", "bytes_b64": b64},
                                               {"type": "dev.clipper.note", "bytes_b64": base64.b64encode(b"n1").decode()}]})
    types = app.bridge("clipboard.types", {})["types"]
    if types != ["public.png", "dev.clipper.note"]:
        fail("the types after a write of two: %r" % types)
    image = app.bridge("clipboard.readImage", {})
    if image != {"found": True, "type": "public.png", "bytes_b64": b64}:
        fail("the image read back: %r" % image)
    if app.bridge("clipboard.read", {"type": "dev.clipper.note"}) != {"found": True, "bytes_b64": "bjE="}:
        fail("the own type read back")
    if app.bridge("clipboard.readText", {})["found"]:
        fail("the text survived a write that cleared the clipboard")
    # Each write changes the count the watcher follows: the event job ran.
    app.until("the clipboard.changed job's record",
              lambda: app.bridge("data.list", {"collection": "clips"}).get("items"), limit=30)
    app.bridge("clipboard.clear", {})
    if app.bridge("clipboard.types", {})["types"]:
        fail("the clipboard after a clear")


def pick(app, params, answer):
    """fs.pick on a connection of its own, answered through the panel while it waits."""
    out = {}
    peer = Peer(os.path.join(app.data, "tovra.sock"))

    def ask():
        out["r"] = peer.result("fs.pick", dict(params, app_id="clipper"))
    t = threading.Thread(target=ask)
    t.start()
    app.until("the open panel", lambda: answer())
    t.join(60)
    peer.s.close()
    if "r" not in out or not out["r"].get("ok"):
        fail("fs.pick answered %r" % out.get("r"))
    return out["r"]["data"]


def panels(app, tmp):
    tap = lambda path: app.peer.call("window.tap", {"app_id": "clipper", "path": path}).get("tapped")  # noqa: E731
    fill = lambda value: app.peer.call("window.fill", {"app_id": "clipper", "path": "pick.name",  # noqa: E731
                                                       "value": value}).get("filled")
    if tap("pick.cancel"):
        fail("a panel answered before one was open")
    got = pick(app, {"mode": "open"}, lambda: tap("pick.cancel"))
    if got != {"found": False}:
        fail("a cancelled pick: %r" % got)
    chosen = os.path.join(tmp, "chosen.txt")
    with open(chosen, "w") as f:
        f.write("x")
    got = pick(app, {"mode": "open"}, lambda: fill(chosen))
    if got != {"found": True, "path": chosen}:
        fail("an open pick of %s: %r" % (chosen, got))
    target = os.path.join(tmp, "saved.txt")
    got = pick(app, {"mode": "save", "name": "draft.txt"}, lambda: fill(target))
    if got != {"found": True, "path": target} or os.path.exists(target):
        fail("a save pick of %s: %r" % (target, got))


def main():
    with tempfile.TemporaryDirectory() as tmp:
        app = App(tmp)
        app.install(MANIFEST, hello_page(), SCRIPT)
        # Running in its window, as its event job needs.
        app.peer.call("window.open", {"app_id": "clipper", "wait_ready": True, "timeout_ms": 20000})
        clipboard(app)
        panels(app, tmp)
        app.stop()
    print("ok")


main()
