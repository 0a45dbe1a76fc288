#!/usr/bin/env python3
"""Pictures of windows from the running program: a 2,000-node page pictured right after
"wait_ready" answers shows its content, natively and on the web (offscreen); and under Xvfb a
window that another one covers is pictured whole, the same as before it was covered."""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from app_test_support import TestProgram, Xvfb, distinct_colours, fail, hello_page, png_pixels  # noqa: E402

APP, WEB = sys.argv[1], sys.argv[2]

BIG = {"type": "Page", "children": [{"type": "Text", "props": {"content": "Row %d of the long page" % i}}
                                    for i in range(2000)]}


def manifest(app_id, name, renderer="native"):
    return {"id": app_id, "version": "1.0.0", "name": name, "renderer": renderer,
            "window": {"width": 480, "height": 640, "style": "desktop"}}


class App(TestProgram):
    def __init__(self, tmp, **env):
        super().__init__(APP, tmp, WEB, **env)

    def picture(self, app_id, path):
        self.peer.call("window.screenshot", {"app_id": app_id, "out_path": path})
        return path


def first_paint(tmp):
    app = App(tmp)
    for app_id, renderer in (("long-native", "native"), ("long-web", "web")):
        app.install(manifest(app_id, app_id, renderer), BIG)
        r = app.peer.call("window.open", {"app_id": app_id, "wait_ready": True, "timeout_ms": 30000})
        if not r.get("ready"):
            fail("%s never painted: %r" % (app_id, r))
        shot = app.picture(app_id, os.path.join(tmp, app_id + ".png"))
        if distinct_colours(shot) < 3:
            fail("%s pictured right after it was ready is blank" % app_id)
    app.stop()


def xdotool(display, *args):
    out = subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=display), capture_output=True,
                         text=True, timeout=30)
    return out.stdout


def geometry(display, name):
    ids = xdotool(display, "search", "--name", "^%s$" % name).split()
    if not ids:
        return None
    out = xdotool(display, "getwindowgeometry", ids[-1])
    pos = [l for l in out.splitlines() if "Position" in l][0].split()[1].split(",")
    size = [l for l in out.splitlines() if "Geometry" in l][0].split()[1].split("x")
    return int(pos[0]), int(pos[1]), int(size[0]), int(size[1])


def covered(tmp):
    with Xvfb() as x:
        display = x.display
        app = App(tmp, DISPLAY=display, QT_QPA_PLATFORM="xcb")
        app.install(manifest("below", "Below"), hello_page("The window below"))
        app.install(manifest("above", "Above"), hello_page("The window above"))
        app.peer.call("window.open", {"app_id": "below", "wait_ready": True, "timeout_ms": 30000})
        alone = png_pixels(app.picture("below", os.path.join(tmp, "alone.png")))
        app.peer.call("window.open", {"app_id": "above", "wait_ready": True, "timeout_ms": 30000})
        a, b = app.until("both windows on the screen", lambda: (geometry(display, "Below"), geometry(display, "Above"))
                         if geometry(display, "Below") and geometry(display, "Above") else None)
        if not (a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]):
            fail("the windows do not overlap: %r %r" % (a, b))
        under = png_pixels(app.picture("below", os.path.join(tmp, "under.png")))
        if under != alone:
            fail("the covered window's picture changed once covered")
        app.stop()


def main():
    with tempfile.TemporaryDirectory() as tmp:
        first_paint(tmp)
    if shutil.which("Xvfb") and shutil.which("xdotool"):
        with tempfile.TemporaryDirectory() as tmp:
            covered(tmp)
    else:
        print("no Xvfb or xdotool: the covered window is not tried")
    print("ok")


main()
