#!/usr/bin/env python3
"""A native router in the running program under Xvfb, read through the test reach's
"window.census" and pictured.

back: a pushed page's back control is a row of the census of its own (its key, "Back", its
frame in the bar above the page, drawn there in the picture), and tapping that key pops the page.

deep: hundreds of pushes, each a real tap on the top page's button, all reach the stack, while
another window's census keeps answering; no tap and no reading of the other window stalls for
STALL seconds (what a push costs at depth is measured by the router benchmark, not here).

Pictures go to TOVRA_PICTURES when that names a directory."""
import os
import shutil
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from app_test_support import Peer, TestProgram, Xvfb, fail, page, png_rgb, text  # noqa: E402

APP = sys.argv[1]
PUSHES = 600
STALL = 1.5
failures = []


def push(path):
    return {"action": "router.push", "params": {"path": path}}


DEPTH = {"op": "count", "value": {"op": "state", "path": "/state/_router/stacks/main/stack"}}
ROUTER = "ui.children[0]"
# The home page, and a detail page with a few texts, its depth and a way deeper.
TREE = page({"type": "Router", "children": [
    page({"type": "Button", "props": {"label": "Open detail", "onClick": push("/detail")}}, title="Home", path="/"),
    page({"type": "Heading", "props": {"content": "Pier seven", "level": 2}},
         text(DEPTH),
         *[text("Berth %d is free from noon" % i) for i in range(8)],
         {"type": "Button", "props": {"label": "Deeper", "onClick": push("/detail")}},
         title="Pier seven", path="/detail")]})
HOME_BUTTON = ROUTER + ".children[0].children[0]"
DEPTH_TEXT = ROUTER + ".children[1].children[1]"
DEEPER = ROUTER + ".children[1].children[10]"


class App(TestProgram):
    def __init__(self, tmp, display):
        super().__init__(APP, tmp, DISPLAY=display, QT_QPA_PLATFORM="xcb")
        self.pictures = os.environ.get("TOVRA_PICTURES") or os.path.join(tmp, "pictures")
        os.makedirs(self.pictures, exist_ok=True)

    def open(self, name, tree):
        self.install({"id": name, "version": "1.0.0", "name": name, "renderer": "native",
                      "window": {"width": 600, "height": 480}}, tree)
        r = self.peer.call("window.open", {"app_id": name, "wait_ready": True, "timeout_ms": 20000})
        if not r.get("ready"):
            fail("%s never painted: %r" % (name, r))

    def census(self, name, peer=None):
        return (peer or self.peer).call("window.census", {"app_id": name})["nodes"]

    def picture(self, name, label):
        path = os.path.join(self.pictures, "native-router-%s.png" % label)
        self.peer.call("window.screenshot", {"app_id": name, "out_path": path})
        return path

    def settled(self, name, pred, limit=10):
        """The census once pred holds of it, else None after limit seconds."""
        end = time.time() + limit
        while True:
            nodes = self.census(name)
            if pred(nodes):
                return nodes
            if time.time() > end:
                show(nodes)
                return None
            time.sleep(0.1)


def by_key(nodes):
    return {n["key"]: n for n in nodes}


def shown(nodes, key):
    n = by_key(nodes).get(key)
    return n if n and n["visible"] else None


def show(nodes):
    for n in nodes:
        print("  %-10s %-5s %-20s %-44s %r" % (n["type"], n["visible"], n["frame"], n["key"][-44:], n["text"][:40]))


def inked(path, frame, offset):
    """How many pixels of the frame (in the view's coordinates, the picture's view starting
    offset lower) differ clearly from the frame's corner pixel: a drawn label shows dozens."""
    _, height, rows = png_rgb(path)
    x, y, w, h = frame
    y += offset
    if y < 0 or y + h > height:
        return 0
    ground = rows[y][x]
    return sum(1 for r in rows[y:y + h] for px in r[x:x + w] if sum(abs(a - b) for a, b in zip(px, ground)) > 120)


def back_case(app):
    name = "router-back"
    app.open(name, TREE)
    if not app.settled(name, lambda c: shown(c, HOME_BUTTON)) or not app.tapped(name, HOME_BUTTON):
        failures.append(name + ": the push button")
        return
    back_key = ROUTER + ".back"
    nodes = app.settled(name, lambda c: shown(c, back_key) and shown(c, DEPTH_TEXT))
    picture = app.picture(name, "back")
    if not nodes:
        failures.append(name + ": no row of the back control")
        return
    back, router, heading = shown(nodes, back_key), by_key(nodes)[ROUTER], shown(nodes, ROUTER + ".children[1].children[0]")
    bx, by, bw, bh = back["frame"]
    rx, ry, rw, rh = router["frame"]
    # A button reading "Back", inside the router's frame, above the page it leads back from.
    if not (back["type"] == "Button" and back["text"] == "Back" and back["enabled"]
            and bw >= 20 and bh >= 16 and rx <= bx and bx + bw <= rx + rw and ry <= by
            and heading and by + bh <= heading["frame"][1]):
        failures.append(name + ": the back row %r (router %r, heading %r)" % (back, router["frame"], heading))
    # The picture shows the control where its frame says: its label is drawn there. The view
    # (its root page as tall) lies at the bottom of the window's picture, below the toolbar.
    _, height, _ = png_rgb(picture)
    offset = height - by_key(nodes)["ui"]["frame"][3]
    print("back: row %r, the view %d below the picture's top" % (back, offset))
    if inked(picture, back["frame"], offset) < 20:
        failures.append(name + ": nothing drawn in the back row's frame %r of %s" % (back["frame"], picture))
    # An agent taps the row it read: the page is popped and the home page is back, without it.
    if not app.tapped(name, back["key"]):
        failures.append(name + ": the back row's key cannot be tapped")
        return
    nodes = app.settled(name, lambda c: shown(c, HOME_BUTTON) and not shown(c, back_key))
    app.picture(name, "popped")
    if not nodes:
        failures.append(name + ": back to the home page")


def deep_case(app):
    name, other = "router-deep", "router-other"
    app.open(other, page(text("another window")))
    app.open(name, TREE)
    if not app.settled(name, lambda c: shown(c, HOME_BUTTON)) or not app.tapped(name, HOME_BUTTON):
        failures.append(name + ": the push button")
        return
    if not app.settled(name, lambda c: shown(c, DEEPER)):
        failures.append(name + ": the first push")
        return
    # Another connection reads the other window all along; its slowest answer is kept.
    done, waits = threading.Event(), []

    def read_other():
        peer = Peer(os.path.join(app.data, "tovra.sock"))
        while not done.is_set():
            start = time.time()
            nodes = app.census(other, peer)
            waits.append(time.time() - start)
            if not any(n["text"] == "another window" for n in nodes):
                waits.append(float("inf"))
            time.sleep(0.02)
        peer.s.close()

    reader = threading.Thread(target=read_other, daemon=True)
    reader.start()
    taps = []
    for i in range(PUSHES):
        start = time.time()
        if not app.tapped(name, DEEPER):
            failures.append(name + ": tap %d found no button" % (i + 1))
            break
        taps.append(time.time() - start)
        if taps[-1] > STALL:
            failures.append(name + ": tap %d took %.2f s" % (i + 1, taps[-1]))
            break
        if waits and max(waits) > STALL:
            break
    # The reader stops before the deep window is read whole, which is this test's own reading.
    done.set()
    reader.join(10)
    # Every tap reached the stack: the top page counts them all.
    want = str(1 + len(taps))
    nodes = app.settled(name, lambda c: (shown(c, DEPTH_TEXT) or {}).get("text") == want, limit=30)
    app.picture(name, "deep")
    slowest = max(waits) if waits else float("inf")
    print("deep: %d pushes, slowest tap %.3f s, slowest census of another window %.3f s over %d readings"
          % (len(taps), max(taps) if taps else 0, slowest, len(waits)))
    if not nodes:
        failures.append(name + ": the stack is not %s deep" % want)
    if slowest > STALL:
        failures.append(name + ": another window's census waited %.2f s" % slowest)
    if len(taps) < PUSHES and not failures:
        failures.append(name + ": only %d pushes" % len(taps))


def main():
    if not shutil.which("Xvfb"):
        print("no Xvfb: nothing drawn")
        sys.exit(77)
    cases = sys.argv[2:] or ["back", "deep"]
    with tempfile.TemporaryDirectory() as tmp, Xvfb() as x:
        app = App(tmp, x.display)
        if "back" in cases:
            back_case(app)
        if "deep" in cases:
            deep_case(app)
        app.stop()
    if failures:
        fail("cases that failed: %s" % "; ".join(failures))
    print("ok")


main()
