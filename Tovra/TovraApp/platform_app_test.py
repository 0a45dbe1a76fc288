#!/usr/bin/env python3
"""The platform services the program gives the built-in plugins, offscreen: the clipboard
written and read back (text, an image, a type of the tovra's own), a "clipboard.changed" job run
by a write, and the file panels of fs.pick answered through the test reach: cancelled, a file
chosen in the open panel, a name given in the save panel; and cancelled, chosen or quit under
while the open panel warns of a missing file; and the tovra's other requests answered while its
panel waits."""
import base64
import json
import os
import struct
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from app_test_support import Peer, TestProgram, fail, hello_page, recv_exact  # noqa: E402

APP = sys.argv[1]

MANIFEST = {
    "id": "clipper", "version": "1.0.0", "name": "Clipper", "renderer": "native",
    "permissions": ["data:read", "data:write", "clipboard:read", "clipboard:write", "fs:read"],
    "requires": [{"plugin": "clipboard"}, {"plugin": "fs"}],
    "collections": {"clips": {"schema": {"at": {"type": "string"}}}},
    "jobs": [{"id": "clip", "run": "seen", "on": "clipboard.changed", "while": "always"}],
}
NEIGHBOUR = {"id": "neighbour", "version": "1.0.0", "name": "Neighbour", "renderer": "native",
             "permissions": ["data:read", "data:write"], "collections": {"notes": {"schema": {"at": {"type": "string"}}}}}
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


def fill_call(app, value):
    """A window.fill of the panel's name sent on a connection of its own; the connection."""
    p = Peer(os.path.join(app.data, "tovra.sock"))
    p.s.settimeout(30)
    p.send("window.fill", {"app_id": "clipper", "path": "pick.name", "value": value})
    return p


def under_a_warning(app, missing, then):
    """Gives the open panel a name that does not exist, so that its "file not found" warning is
    up (the fill is answered only once the warning is gone), then does then(); false while no
    panel is open yet."""
    import select
    p = fill_call(app, missing)
    try:
        if select.select([p.s], [], [], 1.0)[0]:
            v = json.loads(recv_exact(p.s, struct.unpack(">I", recv_exact(p.s, 4))[0]))
            if v["result"].get("ok") and v["result"]["data"].get("filled"):
                fail("a missing file was taken without a warning")
            return False
        then()
        v = json.loads(recv_exact(p.s, struct.unpack(">I", recv_exact(p.s, 4))[0]))
        if not v["result"].get("ok"):
            fail("the fill under the warning answered %r" % v)
        return True
    finally:
        p.s.close()


def panel_warnings(app, tmp):
    """While the open panel warns of a missing file, cancelling it or choosing a file that is
    there answers the pick and leaves the program running."""
    missing = os.path.join(tmp, "missing.txt")
    chosen = os.path.join(tmp, "chosen.txt")
    tap = lambda path: app.peer.call("window.tap", {"app_id": "clipper", "path": path}).get("tapped")  # noqa: E731
    got = pick(app, {"mode": "open"}, lambda: under_a_warning(app, missing, lambda: tap("pick.cancel")))
    if got != {"found": False}:
        fail("a pick cancelled under its warning: %r" % got)
    got = pick(app, {"mode": "open"}, lambda: under_a_warning(app, missing, lambda: fill_call(app, chosen)))
    if got != {"found": True, "path": chosen}:
        fail("a pick chosen under its warning: %r" % got)
    if app.proc.poll() is not None:
        fail("the program ended:\n" + app.last_lines())
    if app.bridge("clipboard.readText", {}) is None:
        fail("the program stopped answering")


def answered_while_a_panel_waits(app, tmp):
    """While the tovra's open panel waits for the user, its other requests are answered from
    other connections: a write, a read, a file read through the same plugin, and a request of
    another tovra; the panel then answers its own caller, and nothing written meanwhile is lost."""
    import select
    peer = Peer(os.path.join(app.data, "tovra.sock"))
    peer.send("fs.pick", {"mode": "open", "app_id": "clipper"})
    tap = lambda path: app.peer.call("window.tap", {"app_id": "clipper", "path": path}).get("tapped")  # noqa: E731
    app.until("the open panel", lambda: tap("pick.name"))
    chosen = os.path.join(tmp, "chosen.txt")
    other = Peer(os.path.join(app.data, "tovra.sock"))
    other.s.settimeout(10)
    cases = [("data.create", {"app_id": "clipper", "collection": "clips", "data": {"at": "beside the panel"}}),
             ("data.list", {"app_id": "clipper", "collection": "clips"}),
             ("fs.readText", {"app_id": "clipper", "path": chosen}),
             ("data.create", {"app_id": "neighbour", "collection": "notes", "data": {"at": "beside"}})]
    for action, params in cases:
        try:
            r = other.result(action, params)
        except OSError:
            fail("%s of %s got no answer while the panel waited" % (action, params["app_id"]))
        if not r.get("ok"):
            fail("%s beside the panel answered %r" % (action, r))
    if select.select([peer.s], [], [], 0)[0]:
        fail("the pick was answered before the user chose")
    if not tap("pick.cancel"):
        fail("the panel is gone")
    peer.s.settimeout(30)
    v = json.loads(recv_exact(peer.s, struct.unpack(">I", recv_exact(peer.s, 4))[0]))
    if not v["result"].get("ok") or v["result"].get("data") != {"found": False}:
        fail("the pick answered %r" % v)
    items = app.bridge("data.list", {"collection": "clips"})["items"]
    if sum(1 for i in items if i.get("data", i).get("at") == "beside the panel") != 1:
        fail("the write beside the panel: %r" % items)
    peer.s.close()
    other.s.close()


def quit_under_a_warning():
    """The program quits while a panel's warning is up: it ends cleanly."""
    with tempfile.TemporaryDirectory() as tmp:
        app = App(tmp)
        app.install(MANIFEST, hello_page(), SCRIPT)
        app.peer.call("window.open", {"app_id": "clipper", "wait_ready": True, "timeout_ms": 20000})
        peer = Peer(os.path.join(app.data, "tovra.sock"))
        peer.send("fs.pick", {"mode": "open", "app_id": "clipper"})
        import select
        missing = os.path.join(tmp, "missing.txt")
        while True:
            p = fill_call(app, missing)
            if not select.select([p.s], [], [], 1.0)[0]:
                break  # the warning is up
            p.s.close()
        app.stop()
        p.s.close()
        peer.s.close()


def main():
    with tempfile.TemporaryDirectory() as tmp:
        app = App(tmp)
        app.install(MANIFEST, hello_page(), SCRIPT)
        # Running in its window, as its event job needs.
        app.peer.call("window.open", {"app_id": "clipper", "wait_ready": True, "timeout_ms": 20000})
        clipboard(app)
        panels(app, tmp)
        panel_warnings(app, tmp)
        app.install(NEIGHBOUR, hello_page())
        answered_while_a_panel_waits(app, tmp)
        app.stop()
    quit_under_a_warning()
    print("ok")


main()
