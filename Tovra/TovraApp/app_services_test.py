#!/usr/bin/env python3
"""The Qt program's host services end to end: under Xvfb, xdotool pressing the stored launcher
shortcut twice shows and hides the launcher panel; an untrusted install over the socket is
confirmed through the built dialog (TOVRA_TEST_CONFIRM); in Japanese the launcher finds a tovra
by its name in that language; offscreen, where nothing can be
grabbed, the shortcut's registration fails with its log line and a declined install fails; in
Japanese the install confirmation reads from the Japanese text table, as the tray does."""
import base64
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from app_test_support import Program, Xvfb, archive, bundle, fail, package_of, png_rgb, socket_call, socket_line

APP = sys.argv[1]


def package(app_id):
    return package_of(app_id, app_id)


class App(Program):
    def __init__(self, tmp, extra_env):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        res = os.path.join(tmp, "res")
        os.makedirs(res, exist_ok=True)
        config = os.path.join(tmp, "config", "tovra")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "tovra.conf"), "w") as f:
            f.write("[General]\nlauncherHotkey.keyCode=122\nlauncherHotkey.modifiers=4096\n")  # ⌃F1
        env.update(HOME=tmp, TOVRA_DATA_DIR=os.path.join(tmp, "data"), TOVRA_RESOURCES_DIR=res,
                   XDG_CONFIG_HOME=os.path.join(tmp, "config"), TOVRA_TEST_NOTIFY="1", TOVRA_TEST_SECRETS="1")
        env.update(extra_env)
        super().__init__(APP, env, stdout=subprocess.PIPE)
        self.socket = socket_line(self.proc, limit=120)

    def wait_for(self, text, seconds=60):
        deadline = time.time() + seconds
        with self.cv:
            while True:
                hits = [l for l in self.lines if text in l]
                if hits:
                    return hits
                left = deadline - time.time()
                if left <= 0:
                    fail("no line with %r in:\n%s" % (text, "\n".join(self.lines)))
                self.cv.wait(left)

    def wait_until(self, pred, seconds=60):
        deadline = time.time() + seconds
        with self.cv:
            while not pred():
                left = deadline - time.time()
                if left <= 0:
                    fail("waited in vain:\n%s" % "\n".join(self.lines))
                self.cv.wait(left)

    def count(self, text):
        with self.cv:
            return len([l for l in self.lines if text in l])

    def call(self, method, params):
        return socket_call(self.socket, method, params)

    def stop(self):
        super().stop(signal.SIGTERM, limit=60)


def install(app, app_id):
    return app.call("tovra.install", {"bytes_b64": base64.b64encode(package(app_id)).decode(), "trusted": False})


def xdotool(display, keys):
    subprocess.run(["xdotool", "key", keys], env=dict(os.environ, DISPLAY=display), check=True, timeout=30)


def type_keys(display, text):
    subprocess.run(["xdotool", "type", "--delay", "20", text], env=dict(os.environ, DISPLAY=display), check=True,
                   timeout=30)


def under_xvfb(tmp):
    with Xvfb() as x:
        display = x.display
        app = App(tmp, {"DISPLAY": display, "QT_QPA_PLATFORM": "xcb", "TOVRA_TEST_CONFIRM": "approve"})
        app.wait_for("[tray]")
        app.wait_for("Notifications: auth granted=true")
        if app.count("[hotkey] register failed"):
            fail("the shortcut was not grabbed: %r" % app.lines)
        xdotool(display, "ctrl+F1")
        app.wait_for("[launcher] shown")
        xdotool(display, "ctrl+F1")
        app.wait_for("[launcher] hidden")
        r = install(app, "untrusted-x")
        if not r.get("ok"):
            fail("the approved install failed: %r" % r)
        app.wait_for("[install-dlg] confirm shown: Install untrusted-x v1.0.0? (no icon); answering approve")
        app.stop()


def launcher_shown(tmp, display, first, extra_env):
    """The program on the display, its tray listing first, with the launcher shown by its shortcut."""
    app = App(tmp, dict(extra_env, DISPLAY=display, QT_QPA_PLATFORM="xcb"))
    app.wait_for("[tray] no system tray; menu: [%s]" % first)
    app.wait_for("Notifications: auth granted=true")
    xdotool(display, "ctrl+F1")
    app.wait_for("[launcher] shown")
    return app


def launcher_in_japanese(tmp):
    """In Japanese the launcher finds a tovra by the name the user sees ("Kappa"), not by its
    plain name ("Zeta")."""
    bundle(tmp, {"greek": archive({"id": "greek", "version": "1.0.0", "name": {"default": "Zeta", "ja": "Kappa"}},
                                  {"type": "Page"})})
    with Xvfb() as x:
        app = launcher_shown(tmp, x.display, "Kappa", {"TOVRA_LOCALE": "ja"})
        type_keys(x.display, "kappa")
        xdotool(x.display, "Return")
        app.wait_for("[launcher] open greek")
        # The plain name finds nothing: return leaves the panel open, so the shortcut hides it.
        xdotool(x.display, "ctrl+F1")
        app.wait_until(lambda: app.count("[launcher] shown") == 2)
        type_keys(x.display, "zeta")
        xdotool(x.display, "Return")
        hidden = app.count("[launcher] hidden")
        xdotool(x.display, "ctrl+F1")
        app.wait_until(lambda: app.count("[launcher] hidden") > hidden or app.count("[launcher] shown") > 2)
        if app.count("[launcher] open") != 1 or app.count("[launcher] shown") != 2:
            fail("the launcher found the plain name: %r" % app.lines)
        app.stop()


def darkest(rows, frame):
    """The darkest channel sum of the picture's pixels inside frame (x, y, w, h)."""
    x, y, w, h = frame
    return min((sum(rows[j][i]) for j in range(y, y + h) for i in range(x, x + w)), default=None)


def launcher_drawn(tmp):
    """The search row has its magnifying glass; a row's id and the selected row's Return mark are
    faint beside the tovra's name, in the panel's picture."""
    bundle(tmp, {"alpha": archive({"id": "alpha-notes", "version": "1.0.0", "name": "Alpha"}, {"type": "Page"})})
    with Xvfb() as x:
        app = launcher_shown(tmp, x.display, "Alpha", {"TOVRA_TEST_REACH": "1"})
        shot = os.path.join(tmp, "launcher.png")
        deadline = time.time() + 30
        while not app.call("window.screenshot", {"app_id": "__launcher__", "out_path": shot}).get("ok"):
            if time.time() > deadline:
                fail("no picture of the launcher")
            time.sleep(0.2)
        if os.environ.get("TOVRA_PICTURES"):
            shutil.copy(shot, os.environ["TOVRA_PICTURES"])
        nodes = {n["key"]: n for n in app.call("window.census", {"app_id": "__launcher__"})["data"]["nodes"]
                 if n["key"]}
        for key in ("launcher.search.symbol", "launcher.row.name", "launcher.row.id", "launcher.row.return"):
            if key not in nodes:
                fail("the launcher shows no %s: %r" % (key, sorted(nodes)))
        _, _, rows = png_rgb(shot)
        tone = {k: darkest(rows, nodes[k]["frame"]) for k in ("launcher.search.symbol", "launcher.row.name",
                                                             "launcher.row.id", "launcher.row.return")}
        if tone["launcher.row.name"] > 150:
            fail("the name is not drawn dark: %r" % tone)
        for key in ("launcher.row.id", "launcher.row.return", "launcher.search.symbol"):
            if tone[key] is None or tone[key] < 3 * 80 or tone[key] > 3 * 230:
                fail("%s is not drawn faint (darkest %r of the three channels): %r" % (key, tone[key], tone))
        app.stop()


def offscreen(tmp):
    app = App(tmp, {"QT_QPA_PLATFORM": "offscreen", "TOVRA_TEST_CONFIRM": "decline"})
    app.wait_for("[tray]")
    app.wait_for("[hotkey] register failed: -1")
    r = install(app, "declined-x")
    if r.get("ok") or r.get("error", {}).get("code") != "INSTALL_DECLINED":
        fail("the declined install answered %r" % r)
    app.wait_for("answering decline")
    app.stop()


def install_in_japanese(tmp):
    tables = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Resources")
    for lang in ("en", "ja", "zh"):
        shutil.copytree(os.path.join(tables, lang + ".lproj"), os.path.join(tmp, "res", lang + ".lproj"))
    app = App(tmp, {"QT_QPA_PLATFORM": "offscreen", "TOVRA_TEST_CONFIRM": "approve", "TOVRA_LOCALE": "ja"})
    app.wait_for("[tray]")
    manifest = {"id": "aud-c1", "version": "1.0.0", "name": "Aud", "jobs": []}
    r = app.call("tovra.install", {"bytes_b64": base64.b64encode(archive(manifest, {"type": "Page"})).decode(),
                                   "trusted": False})
    if not r.get("ok"):
        fail("the approved install failed: %r" % r)
    app.wait_for("[install-dlg] confirm shown: aud-c1 v1.0.0 をインストールしますか？ (no icon); answering approve")
    texts = app.wait_for("[install-dlg] confirm texts: ")[0]
    for want in ("確認 | キャンセル | 詳細 | 権限 /     要求なし", "バックグラウンドでの動作 /     なし", " / ID /     SHA-256"):
        if want not in texts:
            fail("the confirmation is not in Japanese (%r): %s" % (want, texts))
    app.stop()


def main():
    with tempfile.TemporaryDirectory() as tmp:
        install_in_japanese(tmp)
    if not shutil.which("Xvfb") or not shutil.which("xdotool"):
        print("skip: Xvfb or xdotool missing")
        sys.exit(77)
    with tempfile.TemporaryDirectory() as tmp:
        under_xvfb(tmp)
    with tempfile.TemporaryDirectory() as tmp:
        launcher_in_japanese(tmp)
    with tempfile.TemporaryDirectory() as tmp:
        launcher_drawn(tmp)
    with tempfile.TemporaryDirectory() as tmp:
        offscreen(tmp)
    print("ok")


main()
