#!/usr/bin/env python3
"""The Qt program offscreen with a tovra that has settings: the test reach (window.tap and
window.fill exist only under TOVRA_TEST_REACH=1, reach the host's own windows with renderer
"host" and a tovra's toolbar and sheet by object name; window.screenshot takes the host's
windows too), then the settings sheet: a switch written at once, values the tovra changed
since the sheet loaded kept when it closes, and the tovra's "always" job run once."""
import io
import json
import os
import sys
import tarfile
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "TovraApp"))
from app_test_support import Peer, fail, host_line, start  # noqa: E402

APP = sys.argv[1]

MANIFEST = {
    "id": "wx", "version": "1.0.0", "name": {"en": "Weather", "default": "Wetter"}, "renderer": "native",
    "permissions": ["settings:read", "settings:write", "secrets:read", "secrets:write"],
    "jobs": [{"id": "w", "run": "tick", "every": "1h"}],
    "settings": {"groups": [{"title": "Look", "fields": [
        {"key": "dark", "type": "bool", "label": "Dark"},
        {"key": "city", "label": "City", "default": "Oslo"},
        {"key": "units", "type": "select", "default": "c",
         "options": [{"value": "c", "label": "Celsius"}, {"value": "f", "label": "Fahrenheit"}]}]}]},
}


def package(manifest):
    buf = io.BytesIO()
    ui = {"type": "Page", "children": [{"type": "Text", "props": {"content": "hello"}}]}
    with tarfile.open(fileobj=buf, mode="w:gz") as tar:
        for name, text in (("app.json", json.dumps(manifest)), ("ui.json", json.dumps(ui)),
                           ("scripts.js", "export function tick() { console.log('tick'); return 'ok'; }\n")):
            data = text.encode()
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    return buf.getvalue()


class App:
    def __init__(self, tmp, reach):
        self.data = os.path.join(tmp, "data")
        home = os.path.join(tmp, "home")
        os.makedirs(os.path.join(home, ".tovra"), exist_ok=True)
        with open(os.path.join(home, ".tovra", "initialized"), "w"):
            pass
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "TOVRA_LOCALE",
                            "TOVRA_TEST_REACH")}
        env.update(TOVRA_DATA_DIR=self.data, QT_QPA_PLATFORM="offscreen", HOME=home, TOVRA_LOCALE="en",
                   TOVRA_RESOURCES_DIR=os.path.join(tmp, "res"), TOVRA_TEST_SECRETS="memory",
                   XDG_CONFIG_HOME=os.path.join(tmp, "config"))
        if reach is not None:
            env["TOVRA_TEST_REACH"] = reach
        self.proc = start([APP], env=env, stdout=open(os.devnull, "w"), stderr=__import__("subprocess").PIPE,
                          text=True)
        self.lines = []
        self.cv = threading.Condition()
        threading.Thread(target=self.read, daemon=True).start()
        self.wait_line(lambda l: l.startswith("[tray]"))
        self.peer = Peer(os.path.join(self.data, "tovra.sock"))

    def read(self):
        for line in self.proc.stderr:
            with self.cv:
                self.lines.append(host_line(line.rstrip("\n")))
                self.cv.notify_all()

    def wait_line(self, pred, limit=120):
        end = time.time() + limit
        with self.cv:
            while True:
                for l in self.lines:
                    if pred(l):
                        return l
                left = end - time.time()
                if left <= 0:
                    fail("no such line in %r" % self.lines)
                self.cv.wait(left)

    def until(self, what, pred, limit=60):
        end = time.time() + limit
        while True:
            v = pred()
            if v:
                return v
            if time.time() > end:
                fail("waited in vain for " + what)
            time.sleep(0.05)

    def stop(self):
        self.peer.s.close()
        self.proc.send_signal(2)
        self.proc.wait(timeout=120)
        if self.proc.returncode != 0:
            fail("exit status %d\n%s" % (self.proc.returncode, "\n".join(self.lines)))


def resources(tmp):
    system = os.path.join(tmp, "res", "tovras", "system")
    os.makedirs(system)
    with open(os.path.join(system, "wx.tovra"), "wb") as f:
        f.write(package(MANIFEST))


def without_reach(tmp):
    app = App(tmp, "0")
    for verb in ("window.tap", "window.fill"):
        r = app.peer.result(verb, {"app_id": "__settings__", "path": "x", "value": "v"})
        if r.get("error", {}).get("code") != "UNKNOWN_VERB":
            fail("%s without the reach answered %r" % (verb, r))
    app.peer.call("window.open", {"app_id": "__settings__"})
    shot = os.path.join(tmp, "no.png")
    r = app.peer.result("window.screenshot", {"app_id": "__settings__", "out_path": shot})
    if r.get("error") != {"code": "INTERNAL", "message": "screenshot failed"} or os.path.exists(shot):
        fail("a host window pictured without the reach: %r" % r)
    app.stop()


def reach(tmp):
    app = App(tmp, "1")
    p = app.peer
    # The host's windows: closed, then open.
    if p.call("window.tap", {"app_id": "__store__", "path": "x"}) != {"tapped": False, "renderer": "host"}:
        fail("a tap in a closed host window")
    r = p.result("window.screenshot", {"app_id": "__store__", "out_path": os.path.join(tmp, "s.png")})
    if r.get("error") != {"code": "INTERNAL", "message": "screenshot failed"}:
        fail("a closed host window pictured: %r" % r)
    p.call("window.open", {"app_id": "__settings__"})
    shot = os.path.join(tmp, "settings.png")
    app.until("the settings window's picture",
              lambda: p.result("window.screenshot", {"app_id": "__settings__", "out_path": shot}).get("ok"))
    with open(shot, "rb") as f:
        if f.read(8) != b"\x89PNG\r\n\x1a\n":
            fail("the picture is no PNG")
    if p.call("window.fill", {"app_id": "__settings__", "path": "nothing", "value": "v"}) != \
            {"filled": False, "renderer": "host"}:
        fail("a fill of nothing")
    p.call("window.open", {"app_id": "wx", "wait_ready": True})
    if p.call("window.tap", {"app_id": "wx", "path": "toolbar.settings"}) != {"tapped": True, "renderer": "native"}:
        fail("the toolbar's Settings was not pressed")
    return app


def setting(p, key):
    return p.call("settings.get", {"app_id": "wx", "key": key}).get("value")


def sheet(app):
    """Settings over the tovra's window: the switch, then Done."""
    p = app.peer
    before = p.call("scheduler.runs", {"app_id": "wx", "job_id": "w"})["runs"]
    if p.call("window.tap", {"app_id": "wx", "path": "toolbar.settings"}) != {"tapped": True, "renderer": "native"}:
        fail("Settings not pressed")
    # The sheet's rows come once it has loaded.
    app.until("the sheet's switch", lambda: p.call("window.fill", {"app_id": "wx", "path": "sheet.settings.city",
                                                                   "value": "Oslo"})["filled"])
    # Meanwhile the tovra changes its own values.
    p.call("settings.set", {"app_id": "wx", "key": "units", "value": "f"})
    if not p.call("window.tap", {"app_id": "wx", "path": "sheet.settings.dark"})["tapped"]:
        fail("the switch was not pressed")
    app.until("the switch's write", lambda: setting(p, "dark") == "true")
    p.call("settings.set", {"app_id": "wx", "key": "city", "value": "Tromsø"})
    if not p.call("window.tap", {"app_id": "wx", "path": "sheet.done"})["tapped"]:
        fail("Done was not pressed")
    app.until("the sheet to close",
              lambda: not p.call("window.tap", {"app_id": "wx", "path": "sheet.done"})["tapped"])
    app.until("the job's run", lambda: len(p.call("scheduler.runs", {"app_id": "wx", "job_id": "w"})["runs"]) > len(before))
    time.sleep(1.5)
    runs = p.call("scheduler.runs", {"app_id": "wx", "job_id": "w"})["runs"]
    if len(runs) != len(before) + 1:
        fail("want one run of the job: %r" % runs)
    if setting(p, "dark") != "true" or setting(p, "units") != "f":
        fail("dark %r, units %r" % (setting(p, "dark"), setting(p, "units")))
    # The typed city was written by the field's Return, before the tovra's own change: the
    # close wrote nothing again.
    if setting(p, "city") != "Tromsø":
        fail("the close wrote a stale city: %r" % setting(p, "city"))


def main():
    with tempfile.TemporaryDirectory() as tmp:
        resources(tmp)
        without_reach(tmp)
        app = reach(tmp)
        sheet(app)
        app.stop()
    print("ok")


main()
