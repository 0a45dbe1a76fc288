#!/usr/bin/env python3
"""The store in the Qt program offscreen as a user meets it, through the test reach: under the
C.UTF-8 process locale the list's order still ignores case, so "calc" stands among the first
cards, where it can be reached without scrolling."""
import hashlib
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "TovraApp"))
from app_test_support import Program, archive, first_run_done, hello_page, offscreen_env  # noqa: E402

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
    with open(os.path.join(root, "tovras", "index.json"), "w") as f:
        json.dump({"tovras": entries}, f)
    os.makedirs(os.path.join(root, "plugins"))
    with open(os.path.join(root, "plugins", "index.json"), "w") as f:
        json.dump({"plugins": []}, f)


class App(Program):
    def __init__(self, tmp, registry_env):
        self.data = os.path.join(tmp, "data")
        home = os.path.join(tmp, "home")
        first_run_done(home)
        os.makedirs(os.path.join(tmp, "res", "tovras", "system"), exist_ok=True)
        super().__init__(APP, offscreen_env(
            drop=("TOVRA_REGISTRY", "TOVRA_REGISTRY_DIR", "LANGUAGE", "LC_MESSAGES", "LC_COLLATE"),
            TOVRA_DATA_DIR=self.data, HOME=home, LANG="C.UTF-8", LC_ALL="C.UTF-8",
            TOVRA_RESOURCES_DIR=os.path.join(tmp, "res"), TOVRA_TEST_SECRETS="memory",
            XDG_CONFIG_HOME=os.path.join(tmp, "config"), TOVRA_TEST_REACH="1", TOVRA_TEST_CONFIRM="approve",
            **registry_env))
        self.connect(self.data)

    def installed(self):
        listed = self.peer.call("tovra.list", {})
        items = listed if isinstance(listed, list) else listed.get("tovras", [])
        return {t["id"] for t in items}


def order(tmp):
    root = os.path.join(tmp, "registry")
    registry(root)
    app = App(tmp, {"TOVRA_REGISTRY_DIR": root})
    app.peer.call("window.open", {"app_id": "__store__"})
    # Third in a case-insensitive order: its card is built with the first ones.
    app.until("calc's card among the first", lambda: app.tapped("__store__", "store.card.calc.install"), limit=30)
    app.until("calc installed", lambda: "calc" in app.installed())
    app.stop()


def main():
    with tempfile.TemporaryDirectory() as tmp:
        order(tmp)
    print("ok")


main()
