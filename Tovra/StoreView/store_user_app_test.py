#!/usr/bin/env python3
"""The store in the Qt program offscreen as a user meets it, through the test reach: under the
C.UTF-8 process locale the list's order still ignores case, so "calc" stands among the first
cards, where it can be reached without scrolling. A registry that answers 404, or cannot be
reached, or serves an unreadable catalogue, shows "Couldn't load registry" with the reason in the
user's words (pictured), also through changes of the interface language; only after a status
other than 200 does the store skip the plugin index; once it answers again, the store closed and opened
again loads the list, and loads it again at each change of language."""
import functools
import hashlib
import http.server
import json
import os
import shutil
import socket
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "TovraApp"))
from app_test_support import Program, archive, fail, hello_page, reach_env, registry_indexes  # noqa: E402

APP = sys.argv[1]

# Capitals enough to fill more than a window, and one name in small letters among them.
NAMES = ["Alpha", "Bravo", "calc", "Delta", "Echo", "Foxtrot", "Golf", "Hotel", "India", "Juliett", "Kilo",
         "Lima", "Mike", "November", "Oscar", "Papa", "Quebec", "Romeo", "Sierra", "Tango", "Uniform",
         "Victor", "Whiskey", "Xray", "Yankee", "Zulu"]


def registry(root):
    entries = []
    for name in NAMES:
        app_id = name.lower()
        d = os.path.join(root, "tovras", app_id)
        os.makedirs(d)
        data = archive({"id": app_id, "version": "1.0.0", "name": name, "renderer": "native"}, hello_page(name))
        with open(os.path.join(d, app_id + "-1.0.0.tovra"), "wb") as f:
            f.write(data)
        with open(os.path.join(d, "meta.json"), "w") as f:
            json.dump({"latest": "1.0.0", "versions": [{"version": "1.0.0", "file": app_id + "-1.0.0.tovra",
                                                        "sha256": hashlib.sha256(data).hexdigest()}]}, f)
        entries.append({"id": app_id, "name": name, "latest": "1.0.0", "category": "utilities",
                        "description": name + " from the test registry", "platforms": ["apple"]})
    registry_indexes(root, entries)


class App(Program):
    def __init__(self, tmp, registry_env):
        self.data = os.path.join(tmp, "data")
        super().__init__(APP, reach_env(
            tmp, drop=("TOVRA_REGISTRY", "TOVRA_REGISTRY_DIR", "LANGUAGE", "LC_MESSAGES", "LC_COLLATE"),
            LANG="C.UTF-8", LC_ALL="C.UTF-8", TOVRA_TEST_CONFIRM="approve", **registry_env))
        self.connect(self.data)

    def installed(self):
        listed = self.peer.call("tovra.list", {})
        items = listed if isinstance(listed, list) else listed.get("tovras", [])
        return {t["id"] for t in items}


def card_shown(app, app_id):
    nodes = app.peer.call("window.census", {"app_id": "__store__"}).get("nodes", [])
    return any(n["key"].endswith("store.card." + app_id) and n["visible"] for n in nodes)


def reopen(app):
    p = app.peer
    p.call("window.close", {"app_id": "__store__"})
    app.until("the store closed", lambda: not p.result("window.screenshot", {
        "app_id": "__store__", "out_path": os.path.join(app.data, "..", "closed.png")}).get("ok"))
    p.call("window.open", {"app_id": "__store__"})


def switch_languages(app, languages):
    """Picks each language in the settings window's General pane, the next one as soon as the
    pick is taken; the program stays up through all of them."""
    for language in languages:
        app.until("the language " + language, lambda: app.peer.call("window.fill", {
            "app_id": "__settings__", "path": "general.language", "value": language}).get("filled"))
        if app.proc.poll() is not None:
            fail("the program ended (%d) when the language became %s" % (app.proc.returncode, language))


def order(tmp):
    root = os.path.join(tmp, "registry")
    registry(root)
    app = App(tmp, {"TOVRA_REGISTRY_DIR": root})
    app.peer.call("window.open", {"app_id": "__store__"})
    # Third in a case-insensitive order: its card is built with the first ones.
    app.until("calc's card among the first", lambda: app.tapped("__store__", "store.card.calc.install"), limit=30)
    app.until("calc installed", lambda: "calc" in app.installed())
    app.stop()


def errors(tmp):
    """The registry over loopback HTTP: missing first (404), then there; and a closed port."""
    root = os.path.join(tmp, "served")
    os.makedirs(root)
    registry_dir = os.path.join(tmp, "registry")

    asked = []

    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            asked.append(self.path)
            super().do_GET()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=root))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))  # bound, never listening: connections are refused
    try:
        app = App(os.path.join(tmp, "http"), {"TOVRA_REGISTRY": "http://127.0.0.1:%d" % server.server_address[1]})
        p = app.peer
        p.call("window.open", {"app_id": "__store__"})
        app.wait_line(lambda l: l == "[store] Couldn't load registry: registry returned HTTP 404", limit=60)
        shot = os.path.join(tmp, "store_error.png")
        app.until("the error's picture", lambda: p.result("window.screenshot", {
            "app_id": "__store__", "out_path": shot}).get("ok"))
        if os.environ.get("TOVRA_PICTURES"):
            shutil.copy(shot, os.environ["TOVRA_PICTURES"])
        if app.tapped("__store__", "store.card.calc.install"):
            fail("a card beside the error")
        if "/plugins/index.json" in asked:
            fail("the plugin index was fetched after the registry answered 404")
        # The interface language changes while the store shows its error: the store loads again
        # in each language and still shows the error.
        p.call("window.open", {"app_id": "__settings__"})
        switch_languages(app, ["日本語", "English", "中文", "English"])
        app.until("the error after the changes", lambda: p.result("window.screenshot", {
            "app_id": "__store__", "out_path": shot + ".again.png"}).get("ok"))
        if app.tapped("__store__", "store.card.calc.install"):
            fail("a card beside the error after a change of language")
        # An unreadable catalogue is an error too, after which the plugin lists still refresh.
        os.makedirs(os.path.join(root, "tovras"))
        with open(os.path.join(root, "tovras", "index.json"), "w") as f:
            f.write("not json")
        reopen(app)
        app.wait_line(lambda l: l == "[store] Couldn't load registry: "
                      "The registry's catalogue could not be read (not JSON).", limit=60)
        app.until("the plugin index asked for", lambda: "/plugins/index.json" in asked, limit=30)
        # The registry answers now. There is no retry button: the store loads again when it is
        # shown again.
        shutil.copytree(registry_dir, root, dirs_exist_ok=True)
        reopen(app)
        app.until("the list after the error", lambda: card_shown(app, "calc"), limit=30)
        # With the list shown, each change of language loads a new catalogue under it.
        switch_languages(app, ["日本語", "English", "日本語"])
        app.until("the list in the last language", lambda: card_shown(app, "calc"), limit=30)
        app.until("calc's card after the changes", lambda: app.tapped("__store__", "store.card.calc.install"), limit=30)
        app.stop()

        app = App(os.path.join(tmp, "refused"), {"TOVRA_REGISTRY": "http://127.0.0.1:%d" % closed.getsockname()[1]})
        app.peer.call("window.open", {"app_id": "__store__"})
        app.wait_line(lambda l: l == "[store] Couldn't load registry: Could not connect to the server.", limit=60)
        app.stop()
    finally:
        server.shutdown()
        closed.close()


def main():
    with tempfile.TemporaryDirectory() as tmp:
        order(tmp)
        errors(tmp)
    print("ok")


main()
