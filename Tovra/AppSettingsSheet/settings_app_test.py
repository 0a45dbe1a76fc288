#!/usr/bin/env python3
"""The Qt program offscreen with a tovra that has settings: the test reach (window.tap and
window.fill exist only under TOVRA_TEST_REACH=1, reach the host's own windows with renderer
"host" and a tovra's toolbar and sheet by object name; window.screenshot takes the host's
windows too), then the settings sheet: a switch written at once, values the tovra changed
since the sheet loaded kept when it closes, and the tovra's "always" job run once."""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "TovraApp"))
from app_test_support import Program, archive, fail, first_run_done, hello_page, offscreen_env, record_shipped  # noqa: E402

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
    return archive(manifest, hello_page(), "export function tick() { console.log('tick'); return 'ok'; }\n")


class App(Program):
    def __init__(self, tmp, reach):
        self.data = os.path.join(tmp, "data")
        home = os.path.join(tmp, "home")
        first_run_done(home)
        env = offscreen_env(drop=("TOVRA_TEST_REACH",), TOVRA_DATA_DIR=self.data, HOME=home, TOVRA_LOCALE="en",
                            TOVRA_RESOURCES_DIR=os.path.join(tmp, "res"), TOVRA_TEST_SECRETS="memory",
                            XDG_CONFIG_HOME=os.path.join(tmp, "config"))
        if reach is not None:
            env["TOVRA_TEST_REACH"] = reach
        super().__init__(APP, env)
        self.connect(self.data)


def resources(tmp):
    system = os.path.join(tmp, "res", "tovras", "system")
    os.makedirs(system)
    with open(os.path.join(system, "wx.tovra"), "wb") as f:
        f.write(package(MANIFEST))
    record_shipped(system)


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
