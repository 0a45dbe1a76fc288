#!/usr/bin/env python3
"""The store in the Qt program offscreen, on a registry directory (TOVRA_REGISTRY_DIR) with the
install confirmation approved (TOVRA_TEST_CONFIRM) and driven through the test reach: install,
update and open from the cards, uninstall only after Cancel then Uninstall, and a package whose
SHA-256 does not match raises the "Installation failed" alert. Then the same registry over
loopback HTTP (TOVRA_REGISTRY): the list and installs come from it too."""
import functools
import hashlib
import http.server
import json
import os
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "TovraApp"))
from app_test_support import Program, archive, fail, first_run_done, hello_page, offscreen_env, registry_indexes  # noqa: E402

APP = sys.argv[1]


def package(app_id, version, name):
    return archive({"id": app_id, "version": version, "name": name, "renderer": "native"},
                   hello_page(name + " " + version))


def registry(root):
    """weather at 1.0.0 and 1.1.0, clock at 1.0.0, broken whose digest is wrong."""
    entries = []

    def put(app_id, name, versions, bad_digest=False):
        d = os.path.join(root, "tovras", app_id)
        os.makedirs(d)
        listed = []
        for v in versions:
            data = package(app_id, v, name)
            file = "%s-%s.tovra" % (app_id, v)
            with open(os.path.join(d, file), "wb") as f:
                f.write(data)
            digest = hashlib.sha256(b"not these bytes" if bad_digest else data).hexdigest()
            listed.append({"version": v, "file": file, "sha256": digest})
        with open(os.path.join(d, "meta.json"), "w") as f:
            json.dump({"latest": versions[-1], "versions": listed}, f)
        entries.append({"id": app_id, "name": name, "latest": versions[-1], "category": "utilities",
                        "description": name + " from the test registry", "platforms": ["apple"]})

    put("weather", "Weather", ["1.0.0", "1.1.0"])
    put("clock", "Clock", ["1.0.0"])
    put("broken", "Broken", ["1.0.0"], bad_digest=True)
    registry_indexes(root, entries)


class App(Program):
    def __init__(self, tmp, registry_env):
        self.data = os.path.join(tmp, "data")
        home = os.path.join(tmp, "home")
        first_run_done(home)
        super().__init__(APP, offscreen_env(
            drop=("TOVRA_REGISTRY", "TOVRA_REGISTRY_DIR"), TOVRA_DATA_DIR=self.data, HOME=home, TOVRA_LOCALE="en",
            TOVRA_RESOURCES_DIR=os.path.join(tmp, "res"), TOVRA_TEST_SECRETS="memory",
            XDG_CONFIG_HOME=os.path.join(tmp, "config"), TOVRA_TEST_REACH="1", TOVRA_TEST_CONFIRM="approve",
            **registry_env))
        self.connect(self.data)

    def tap(self, path):
        """Taps a store control once it is there."""
        self.tap_when_there("__store__", path)

    def installed(self):
        listed = self.peer.call("tovra.list", {})
        items = listed if isinstance(listed, list) else listed.get("tovras", [])
        return {t["id"]: t.get("version") for t in items}


def over_http(root):
    """The registry served on loopback; the program's second run reads and installs from it."""
    with tempfile.TemporaryDirectory() as tmp:
        os.makedirs(os.path.join(tmp, "res", "tovras", "system"))
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

        handler = functools.partial(Quiet, directory=root)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            app = App(tmp, {"TOVRA_REGISTRY": "http://127.0.0.1:%d" % server.server_address[1]})
            app.peer.call("window.open", {"app_id": "__store__"})
            app.tap("store.card.weather.install")
            app.until("weather installed over HTTP", lambda: app.installed().get("weather") == "1.1.0")
            app.tap("store.card.broken.install")
            app.tap("store.alert.ok")
            if "broken" in app.installed():
                fail("a package with a wrong digest was installed over HTTP")
            app.stop()
        finally:
            server.shutdown()


def main():
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, "registry")
        registry(root)
        os.makedirs(os.path.join(tmp, "res", "tovras", "system"))
        app = App(tmp, {"TOVRA_REGISTRY_DIR": root})
        p = app.peer
        # weather at its older version, so the store offers the update.
        p.call("tovra.install_from_registry", {"name": "weather", "version": "1.0.0"})
        p.call("window.open", {"app_id": "__store__"})

        app.tap("store.card.clock.install")
        app.until("clock installed", lambda: app.installed().get("clock") == "1.0.0")
        app.tap("store.card.clock.open")  # the card shows Open once the shell's list has it

        app.tap("store.card.weather.update")
        app.until("weather updated", lambda: app.installed().get("weather") == "1.1.0")
        app.tap("store.card.weather.open")
        shot = os.path.join(tmp, "weather.png")
        app.until("the weather window", lambda: p.result(
            "window.screenshot", {"app_id": "weather", "out_path": shot}).get("ok"))

        app.tap("store.card.clock.uninstall")
        app.tap("store.uninstall.cancel")
        time.sleep(0.5)
        if "clock" not in app.installed():
            fail("Cancel uninstalled the tovra")
        app.tap("store.card.clock.uninstall")
        app.tap("store.uninstall.confirm")
        app.until("clock removed", lambda: "clock" not in app.installed())
        app.tap("store.card.clock.install")  # back to Install
        app.until("clock installed again", lambda: "clock" in app.installed())

        # The alert exists only while a failed action's text waits to be read.
        app.tap("store.card.broken.install")
        app.tap("store.alert.ok")
        if "broken" in app.installed():
            fail("a package with a wrong digest was installed")
        app.stop()
        over_http(root)
    print("ok")


main()
