#!/usr/bin/env python3
"""Pictures of windows from the running program: a 2,000-node page pictured right after
"wait_ready" answers shows its content, natively and on the web (offscreen); and under Xvfb a
window that another one covers is pictured whole, the same as before it was covered."""
import base64
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from app_test_support import (Program, archive, distinct_colours, fail, first_run_done, hello_page,  # noqa: E402
                              offscreen_env, png_pixels, start)

APP, WEB = sys.argv[1], sys.argv[2]

BIG = {"type": "Page", "children": [{"type": "Text", "props": {"content": "Row %d of the long page" % i}}
                                    for i in range(2000)]}


def manifest(app_id, name, renderer="native"):
    return {"id": app_id, "version": "1.0.0", "name": name, "renderer": renderer,
            "window": {"width": 480, "height": 640, "style": "desktop"}}


class App(Program):
    def __init__(self, tmp, **env):
        self.data = os.path.join(tmp, "data")
        home = os.path.join(tmp, "home")
        first_run_done(home)
        shutil.copytree(WEB, os.path.join(tmp, "res", "web"))
        values = dict(TOVRA_DATA_DIR=self.data, HOME=home, TOVRA_LOCALE="en", TOVRA_TEST_NOTIFY="1",
                      TOVRA_RESOURCES_DIR=os.path.join(tmp, "res"), XDG_CONFIG_HOME=os.path.join(tmp, "config"),
                      TOVRA_TEST_CONFIRM="approve")
        values.update(env)
        super().__init__(APP, offscreen_env(**values) if "DISPLAY" not in env else dict(
            {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}, **values))
        self.connect(self.data)

    def install(self, m, ui):
        self.peer.call("tovra.install", {"bytes_b64": base64.b64encode(archive(m, ui)).decode(), "trusted": True})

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
    n = 120
    while os.path.exists("/tmp/.X11-unix/X%d" % n) or os.path.exists("/tmp/.X%d-lock" % n):
        n += 1
    display = ":%d" % n
    xvfb = start(["Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            if os.path.exists("/tmp/.X11-unix/X%d" % n):
                break
            time.sleep(0.1)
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
    finally:
        xvfb.terminate()
        xvfb.wait()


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
