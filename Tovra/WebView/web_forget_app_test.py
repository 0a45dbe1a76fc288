#!/usr/bin/env python3
"""A web tovra's page keeps local and session storage, an IndexedDB database and a cookie; the
tovra is uninstalled and a different package installed under the same id in the same session.
Its page starts empty: in a window closed before the uninstall and opened again, and in a
window left open throughout (loaded again with the new package). Under a virtual display; with
TOVRA_PICTURES naming a directory the new package's windows are pictured there."""
import base64
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "TovraApp"))
from app_test_support import Program, Xvfb, archive, eval_in, fail, reach_env, run_part  # noqa: E402

APP = sys.argv[1]
WEB = sys.argv[2]
PART = sys.argv[3] if len(sys.argv) > 3 else "forget"

SAVE = """(function () {
  localStorage.setItem('k', 'old'); sessionStorage.setItem('s', 'old'); document.cookie = 'c=old; path=/';
  var q = indexedDB.open('old-db', 1);
  q.onupgradeneeded = function () { q.result.createObjectStore('o'); };
  q.onsuccess = function () {
    var t = q.result.transaction('o', 'readwrite');
    t.objectStore('o').put('old', 'k');
    t.oncomplete = function () { window.__saved = 'yes'; };
  };
  return 'saving';
})()"""

READ = """(function () {
  if (window.__read === undefined) {
    window.__read = 'reading';
    indexedDB.databases().then(function (dbs) {
      window.__read = JSON.stringify({local: localStorage.getItem('k'), session: sessionStorage.getItem('s'),
        cookie: document.cookie, dbs: dbs.map(function (d) { return d.name; }),
        text: document.body.innerText.trim()});
    });
  }
  return String(window.__read);
})()"""

EMPTY = {"local": None, "session": None, "cookie": "", "dbs": []}


def package(app_id, text):
    return base64.b64encode(archive({"id": app_id, "version": "1.0.0", "name": text, "renderer": "web",
                                     "window": {"width": 420, "height": 300}},
                                    {"type": "Page", "children": [{"type": "Text", "props": {"content": text}}]})
                            ).decode()


def until(app, what, f, limit=30):
    end = time.time() + limit
    last = None
    while time.time() < end:
        last = f()
        if last:
            return last
        time.sleep(0.2)
    fail("waited in vain for %s\n%s" % (what, app.last_lines()))


def install(app, app_id, text):
    r = app.peer.result("tovra.install", {"bytes_b64": package(app_id, text)})
    if not r.get("ok"):
        fail("install of %s answered %r" % (app_id, r))


def open_window(app, app_id):
    r = app.peer.result("window.open", {"app_id": app_id, "wait_ready": True, "timeout_ms": 40000})
    if not r.get("ok") or not r["data"].get("opened"):
        fail("window.open of %s answered %r\n%s" % (app_id, r, app.last_lines()))


def read_page(app, app_id, text):
    """What the page of the id holds, once it shows the package with that text."""
    import json

    def got():
        v = eval_in(app.peer, app_id, READ)
        if isinstance(v, str) and v.startswith("{"):
            d = json.loads(v)
            if d.pop("text") == text:
                return d
            eval_in(app.peer, app_id, "delete window.__read")
        return None
    return until(app, "the page of %s showing %r" % (app_id, text), got)


def forget(tmp):
    with Xvfb() as xvfb:
        env = reach_env(tmp, DISPLAY=xvfb.display, TOVRA_TEST_CONFIRM="approve")
        env.pop("QT_QPA_PLATFORM", None)
        shutil.copytree(WEB, os.path.join(tmp, "res", "web"))
        app = Program(APP, env)
        app.connect(os.path.join(tmp, "data"))
        # One window is closed before its tovra goes, the other stays open throughout.
        ids = {"closed-first": False, "kept-open": True}
        for app_id in ids:
            install(app, app_id, "first package")
            open_window(app, app_id)
            eval_in(app.peer, app_id, SAVE)
            until(app, "the page of %s to save" % app_id, lambda a=app_id: eval_in(app.peer, a, "String(window.__saved)") == "yes")
            held = read_page(app, app_id, "first package")
            if held != {"local": "old", "session": "old", "cookie": held["cookie"], "dbs": ["old-db"]}:
                fail("the first package's page of %s holds %r" % (app_id, held))
            print("%s before the uninstall: %r" % (app_id, held))
        app.peer.result("window.close", {"app_id": "closed-first"})
        for app_id in ids:
            r = app.peer.result("tovra.uninstall", {"app_id": app_id})
            if r.get("data", {}).get("removed") is not True:
                fail("uninstall of %s answered %r" % (app_id, r))
            install(app, app_id, "second package")
        open_window(app, "closed-first")
        for app_id in ids:
            held = read_page(app, app_id, "second package")
            print("%s after the uninstall: %r" % (app_id, held))
            if held != EMPTY:
                fail("the second package's page of %s holds %r, not nothing" % (app_id, held))
            app.wait_line(lambda l, a=app_id: "web storage of appId=%s emptied after its uninstall" % a in l, limit=5)
            out = os.environ.get("TOVRA_PICTURES")
            if out:
                os.makedirs(out, exist_ok=True)
                path = os.path.join(out, "forget-%s.png" % app_id)
                app.peer.result("window.screenshot", {"app_id": app_id, "out_path": path})
                print("pictured", path)
        app.stop()


run_part("tovra-web-forget-", {"forget": forget}, PART)
