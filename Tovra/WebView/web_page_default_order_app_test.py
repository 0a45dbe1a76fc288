#!/usr/bin/env python3
"""The views' default time order in both renderers: a Sparkline in its default form and a
DataScope "latest" over a collection whose schema has no ts field draw its records in the order
they were made (the sparkline every value, the scope the newest record), and a DataScope over a
collection with a ts field takes the record with the greatest ts. Each tovra is installed twice,
drawn natively and on the page, and read back through "window.census" (the page's sparkline
also through "window.eval"). With TOVRA_PICTURES naming a directory both windows are pictured
there, side by side in default-order.png."""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "TovraApp"))
from app_test_support import TestProgram, fail, pictures_side_by_side, png_rgb, window_picture  # noqa: E402

APP = sys.argv[1]
WEB = sys.argv[2]
PROBLEMS = []


def problem(why):
    print("problem:", why)
    PROBLEMS.append(why)


UI = {"type": "Page", "props": {"title": "Order"}, "children": [
    {"type": "Sparkline", "props": {"collection": "points", "field": "v"}},
    {"type": "DataScope", "props": {"alias": "last", "collection": "points", "latest": True}, "children": [
        {"type": "Text", "props": {"content": {"op": "state", "path": "/data/last/label"}}}]},
    {"type": "DataScope", "props": {"alias": "late", "collection": "timed", "latest": True}, "children": [
        {"type": "Text", "props": {"content": {"op": "state", "path": "/data/late/label"}}}]},
]}
MANIFEST = {"version": "1.0.0", "name": "Order", "permissions": ["data:read", "data:write"],
            "collections": {"points": {"schema": {"v": {"type": "number"}, "label": {"type": "string"}}},
                            "timed": {"schema": {"label": {"type": "string"}, "ts": {"type": "number"}}}}}
POINTS = [(3, "made first"), (1, "made second"), (4, "made last")]
TIMED = [(30, "greatest ts"), (10, "least ts"), (20, "middle ts")]


class App(TestProgram):
    def __init__(self, tmp):
        super().__init__(APP, tmp, WEB)

    def census(self, app_id):
        return self.peer.call("window.census", {"app_id": app_id})

    def texts(self, app_id):
        return [x["text"] for x in self.census(app_id)["nodes"] if x["type"] == "Text" and x["visible"]]

    def open(self, app_id, renderer):
        r = self.peer.result("window.open", {"app_id": app_id, "wait_ready": True, "timeout_ms": 20000})
        if r.get("data") != {"opened": True, "ready": True}:
            fail("window.open %s answered %r" % (app_id, r))
        self.until("%s drawn" % app_id, lambda: self.census(app_id)["renderer"] == renderer)


def wait_for(what, probe, limit=20):
    end, last = time.time() + limit, None
    while time.time() < end:
        ok, last = probe()
        if ok:
            return last
        time.sleep(0.2)
    problem("%s: %r" % (what, last))
    return last


def sparkline_drawn(app, app_id, tmp):
    """Whether the native window shows the sparkline's line: the only coloured thing on it (the
    rest is black text on grey)."""
    path = os.path.join(tmp, app_id + "-spark.png")
    app.peer.call("window.screenshot", {"app_id": app_id, "out_path": path})
    _, _, rows = png_rgb(path)
    tinted = sum(1 for row in rows for r, g, b in row if b > r + 60)
    return tinted > 50, {"tinted pixels": tinted}


def main():
    with tempfile.TemporaryDirectory() as tmp:
        app = App(tmp)
        for app_id, renderer in (("order", "native"), ("order-web", "web")):
            app.install(dict(MANIFEST, id=app_id, renderer=renderer), UI)
            for v, label in POINTS:
                app.peer.call("data.create", {"app_id": app_id, "collection": "points", "data": {"v": v, "label": label}})
            for ts, label in TIMED:
                app.peer.call("data.create", {"app_id": app_id, "collection": "timed", "data": {"ts": ts, "label": label}})
        want = ["made last", "greatest ts"]
        shots = []
        for app_id, renderer in (("order", "native"), ("order-web", "web")):
            app.open(app_id, renderer)
            wait_for("%s: the latest records" % renderer, lambda: (app.texts(app_id) == want, app.texts(app_id)))
            if renderer == "native":
                wait_for("the native sparkline over a collection without ts", lambda: sparkline_drawn(app, app_id, tmp))
            else:
                js = ("(function(){var l=document.querySelector('.tv-sparkline polyline');"
                      "return l ? l.getAttribute('points').trim() : '';})()")

                def points():
                    r = app.peer.result("window.eval", {"app_id": app_id, "js": js})
                    got = r.get("data", {}).get("result", "") if r.get("ok") else r
                    ys = [float(p.split(",")[1]) for p in got.split()] if isinstance(got, str) and got else []
                    # Drawn in the order made: the second value is the lowest (greatest y), the third the highest.
                    ok = len(ys) == 3 and ys[1] > ys[0] > ys[2]
                    return ok, got
                wait_for("the page's sparkline over a collection without ts", points)
            time.sleep(0.5)
            shots.append(window_picture(app.peer, app_id, "default-order-%s.png" % renderer))
        pictures_side_by_side(shots, "default-order.png")
        app.stop()
    if PROBLEMS:
        fail("%d problems:\n  %s" % (len(PROBLEMS), "\n  ".join(PROBLEMS)))
    print("ok")


main()
