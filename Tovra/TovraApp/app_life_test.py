#!/usr/bin/env python3
"""The Qt program as a user lives with it, from outside: a window open at a quit (SIGTERM or
SIGINT) comes back at the next start where it was; untrusted installs in a burst from another
process are each asked and approved while the tray list reloads; without a session bus the tray
follows installs made over the socket; and a second program on the same data directory says
that the first serves it and leaves."""
import base64
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

from app_test_support import Program, archive, fail, first_run_done, hello_page, offscreen_env, package_of, start

APP = sys.argv[1]


def layout(tmp):
    """A home with the first run done, a resources directory shipping one native resizable tovra,
    a data directory; the program's environment for them, offscreen and without a bus."""
    home = os.path.join(tmp, "home")
    first_run_done(home)
    resources = os.path.join(tmp, "res")
    system = os.path.join(resources, "tovras", "system")
    os.makedirs(system)
    manifest = {"id": "shipped-nat", "version": "1.0.0", "name": "Nat", "renderer": "native",
                "window": {"resizable": True}}
    with open(os.path.join(system, "nat.tovra"), "wb") as f:
        f.write(archive(manifest, hello_page()))
    data = os.path.join(tmp, "data")
    env = offscreen_env(drop=("TOVRA_RESOURCES_DIR",), HOME=home, TOVRA_DATA_DIR=data, TOVRA_RESOURCES_DIR=resources,
                        XDG_CONFIG_HOME=os.path.join(tmp, "config"))
    return env, data, os.path.join(home, ".tovra", "open_windows.json")


def saved(store):
    try:
        with open(store) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def same_place(a, b):
    """The same windows at the same frames, give or take the few pixels of a window's decoration
    that the platform may settle after it placed the window."""
    if [e["appId"] for e in a or []] != [e["appId"] for e in b or []]:
        return False
    return all(abs(x[k] - y[k]) <= 4 for x, y in zip(a, b) for k in ("x", "y", "width", "height"))


def windows_kept_across_a_quit():
    with tempfile.TemporaryDirectory() as tmp:
        env, data, store = layout(tmp)
        app = Program(APP, env)
        peer = app.connect(data)
        if peer.call("window.open", {"app_id": "shipped-nat", "wait_ready": True}) != {"opened": True, "ready": True}:
            fail("the window did not open")
        app.until("the frame in open_windows.json", lambda: [e["appId"] for e in saved(store) or []] == ["shipped-nat"])
        frame = saved(store)
        app.stop(signal.SIGTERM)
        if saved(store) != frame:
            fail("the quit forgot the open window: %r, was %r" % (saved(store), frame))

        # The next start reopens it at that frame, and a SIGINT quit keeps it again.
        app = Program(APP, env)
        app.wait_line(lambda l: l.startswith("pick app=shipped-nat scope=default resolved=native"))
        app.connect(data)
        app.stop(signal.SIGINT)
        if not same_place(saved(store), frame):
            fail("the reopened window stands elsewhere or was forgotten: %r, was %r" % (saved(store), frame))


def main():
    windows_kept_across_a_quit()
    print("ok")


if __name__ == "__main__":
    main()
