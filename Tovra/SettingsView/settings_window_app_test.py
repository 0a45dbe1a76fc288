#!/usr/bin/env python3
"""The Qt program offscreen, driven through the test reach: the first run's welcome window
(Get Started, the permission answered without a notification service, the marker written in
~/.tovra and not in the data directory, Later closing it), then the host's settings window: the
language stored, the shortcut cleared from the settings file, and a scheduled job of an
installed tovra listed, run now and paused from its page. Then a tovra whose required auth value
is missing: its window shows the login gate; a user name and Connect start its jobs once, and
the gate gives way to the content. And the General pane draws a registry address as a link only
when it is a URL: "http://[bad" is plain text, pictured."""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "TovraApp"))
from app_test_support import Program, archive, fail, hello_page, offscreen_env, png_rgb, reach_env, record_shipped  # noqa: E402

APP = sys.argv[1]

MANIFEST = {"id": "wx", "version": "1.0.0", "name": "Weather",
            "jobs": [{"id": "tick", "run": "tick", "every": "1h"}]}
SCRIPT = "export function tick() { console.log('ticked'); }"
# A tovra that cannot run without a user name: its window shows the login gate.
GATED = {"id": "gated", "version": "1.0.0", "name": "Gated", "renderer": "native",
         "permissions": ["settings:read", "settings:write", "secrets:read", "secrets:write"],
         "auth": {"groups": [{"fields": [{"key": "user", "label": "User", "required": True}]}]},
         "jobs": [{"id": "sync", "run": "sync", "every": "1h"}]}
GATED_SCRIPT = "export function sync() { console.log('synced'); }"


def package(manifest=MANIFEST, script=SCRIPT):
    return archive(manifest, hello_page(), script)


class App(Program):
    def __init__(self, tmp):
        self.data = os.path.join(tmp, "data")
        self.home = os.path.join(tmp, "home")
        self.config = os.path.join(tmp, "config")
        os.makedirs(self.home, exist_ok=True)
        super().__init__(APP, offscreen_env(
            drop=("TOVRA_TEST_NOTIFY",), TOVRA_DATA_DIR=self.data, HOME=self.home, TOVRA_TEST_REACH="1",
            TOVRA_RESOURCES_DIR=os.path.join(tmp, "res"), TOVRA_TEST_SECRETS="memory",
            XDG_CONFIG_HOME=self.config))
        self.connect(self.data)


def onboarding(app, tmp):
    p = app.peer
    shot = os.path.join(tmp, "welcome.png")
    app.until("the welcome window", lambda: p.result(
        "window.screenshot", {"app_id": "__onboarding__", "out_path": shot}).get("ok"))
    marker = os.path.join(app.home, ".tovra", "initialized")
    if os.path.exists(marker):
        fail("marker before the first run ended")
    app.tap_when_there("__onboarding__", "onboarding.start")
    # No notification service on the test's bus: not granted, and the marker all the same.
    app.until("the marker", lambda: os.path.exists(marker))
    if os.path.exists(os.path.join(app.data, "initialized")):
        fail("the marker went to the data directory")
    app.tap_when_there("__onboarding__", "onboarding.later")
    app.until("the welcome window closed", lambda: not p.result(
        "window.screenshot", {"app_id": "__onboarding__", "out_path": shot}).get("ok"))


def settings(app, tmp):
    p = app.peer
    p.call("window.open", {"app_id": "__settings__"})
    app.until("the settings window", lambda: p.call("window.fill", {
        "app_id": "__settings__", "path": "general.language", "value": "日本語"}).get("filled"))
    conf = os.path.join(app.config, "tovra", "tovra.conf")
    app.until("the stored language", lambda: "preferredLocale=ja" in open(conf).read())

    app.tap_when_there("__settings__", "settings.launcher")
    # The stored shortcut, pictured as this desktop writes it ("Super+Space").
    shot = os.path.join(tmp, "launcher_pane.png")
    app.until("the Launcher pane's picture",
              lambda: p.result("window.screenshot", {"app_id": "__settings__", "out_path": shot}).get("ok"))
    if os.environ.get("TOVRA_PICTURES"):
        shutil.copy(shot, os.environ["TOVRA_PICTURES"])
    app.tap_when_there("__settings__", "launcher.clear")
    app.until("the shortcut cleared", lambda: "launcherHotkey" not in open(conf).read())

    app.tap_when_there("__settings__", "settings.activity")
    app.tap_when_there("__settings__", "activity.wx::tick")
    app.tap_when_there("__settings__", "job.run")
    runs = app.until("the run recorded", lambda: p.call(
        "scheduler.runs", {"app_id": "wx", "job_id": "tick"}).get("runs"))
    if runs[0].get("status") != "ok" or "ticked" not in runs[0].get("output", ""):
        fail("the run: %r" % runs)
    app.tap_when_there("__settings__", "job.paused")
    app.until("the job paused", lambda: any(
        j.get("job_id") == "tick" and j.get("paused") for j in p.call("scheduler.list", {})["jobs"]))
    app.tap_when_there("__settings__", "job.back")
    # Back on the list, which loads again: the job's row is there to choose.
    app.tap_when_there("__settings__", "activity.wx::tick")


def gate(app):
    p = app.peer
    p.call("window.open", {"app_id": "gated"})
    app.until("the gate", lambda: p.call("window.fill", {"app_id": "gated", "path": "gate.user", "value": "bob"})
              .get("filled"))
    def runs():
        return p.call("scheduler.runs", {"app_id": "gated", "job_id": "sync"}).get("runs") or []
    # The scheduler may have run the job once when it armed it; Connect starts it once more.
    time.sleep(1)
    before = len(runs())
    app.tap_when_there("gated", "gate.connect")
    app.until("the jobs started", lambda: len(runs()) > before)
    if "synced" not in runs()[0].get("output", ""):
        fail("the job's run: %r" % runs())
    stored = p.call("settings.get", {"app_id": "gated", "key": "user"})
    if stored != {"value": "bob"}:
        fail("the user name stored: %r" % stored)
    # The window checks again and the content comes back: the gate is no longer there to tap.
    app.until("the gate gone", lambda: not app.tapped("gated", "gate.connect"))
    time.sleep(1)
    if len(runs()) != before + 1:
        fail("the jobs started %d times" % (len(runs()) - before))


def link_pixels(shot):
    """Pixels in the link colour (a saturated blue), which no other text of the pane uses."""
    _, _, rows = png_rgb(shot)
    return sum(1 for row in rows for r, g, b in row if b > 180 and r < 60 and g < 60)


def registry_row(address, name):
    """The General pane with TOVRA_REGISTRY set to address, pictured; its link pixels."""
    with tempfile.TemporaryDirectory() as tmp:
        app = Program(APP, reach_env(tmp, TOVRA_LOCALE="en", TOVRA_REGISTRY=address))
        p = app.connect(os.path.join(tmp, "data"))
        p.call("window.open", {"app_id": "__settings__"})
        app.until("the General pane", lambda: app.tapped("__settings__", "general.registry"))
        shot = os.path.join(tmp, name)
        app.until("its picture", lambda: p.result("window.screenshot", {"app_id": "__settings__", "out_path": shot})
                  .get("ok"))
        if os.environ.get("TOVRA_PICTURES"):
            shutil.copy(shot, os.environ["TOVRA_PICTURES"])
        blue = link_pixels(shot)
        app.stop()
        return blue


def registry_links():
    if registry_row("https://registry.test/tovras", "general_registry_link.png") < 20:
        fail("a registry URL is not drawn as a link")
    blue = registry_row("http://[bad", "general_registry_text.png")
    if blue > 0:
        fail("an address that is no URL is drawn as a link (%d link pixels)" % blue)


def main():
    registry_links()
    with tempfile.TemporaryDirectory() as tmp:
        system = os.path.join(tmp, "res", "tovras", "system")
        os.makedirs(system)
        with open(os.path.join(system, "wx.tovra"), "wb") as f:
            f.write(package())
        with open(os.path.join(system, "gated.tovra"), "wb") as f:
            f.write(package(GATED, GATED_SCRIPT))
        record_shipped(system)
        # A shortcut stored before the start, for the clear button.
        conf_dir = os.path.join(tmp, "config", "tovra")
        os.makedirs(conf_dir)
        with open(os.path.join(conf_dir, "tovra.conf"), "w") as f:
            f.write("[General]\nlauncherHotkey.keyCode=49\nlauncherHotkey.modifiers=256\n")
        app = App(tmp)
        onboarding(app, tmp)
        settings(app, tmp)
        gate(app)
        app.stop()
    print("ok")


main()
