#!/usr/bin/env python3
"""The Qt program offscreen with a web tovra and a native one: "window.open" waits for the web
page's first paint, "window.eval" runs scripts in the page and fails on a native window, and
"window.screenshot" writes pictures of both windows (left in the temporary directory named on
standard output when TOVRA_KEEP_PICTURES is set)."""
import io
import json
import os
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "TovraApp"))
from app_test_support import Peer, fail, start  # noqa: E402

APP = sys.argv[1]
WEB = sys.argv[2]


def package(app_id, ui, **manifest):
    buf = io.BytesIO()
    app = {"id": app_id, "version": "1.0.0", "name": app_id.upper()}
    app.update(manifest)
    with tarfile.open(fileobj=buf, mode="w:gz") as tar:
        for name, text in (("app.json", json.dumps(app)), ("ui.json", json.dumps(ui))):
            data = text.encode()
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    return buf.getvalue()


def main():
    keep = os.environ.get("TOVRA_KEEP_PICTURES")
    tmp = tempfile.mkdtemp(prefix="tovra-web-app-")
    try:
        resources = os.path.join(tmp, "res")
        system = os.path.join(resources, "tovras", "system")
        os.makedirs(system)
        shutil.copytree(WEB, os.path.join(resources, "web"))
        page = {"type": "Page", "children": [
            {"type": "Heading", "props": {"content": "Web tovra", "level": 1}},
            {"type": "Text", "props": {"content": "Drawn in the program's web view."}},
            {"type": "Button", "props": {"label": "Go"}}]}
        with open(os.path.join(system, "web.tovra"), "wb") as f:
            f.write(package("shipped-web", page, renderer="web"))
        with open(os.path.join(system, "nat.tovra"), "wb") as f:
            f.write(package("shipped-nat", {"type": "Page", "children": [
                {"type": "Text", "props": {"content": "native hello"}}]}, renderer="native"))
        home = os.path.join(tmp, "home")
        os.makedirs(os.path.join(home, ".tovra"))
        open(os.path.join(home, ".tovra", "initialized"), "w").close()
        data = os.path.join(tmp, "data")
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "TOVRA_LOCALE")}
        env.update(TOVRA_DATA_DIR=data, QT_QPA_PLATFORM="offscreen", TOVRA_RESOURCES_DIR=resources, HOME=home,
                   XDG_CONFIG_HOME=os.path.join(tmp, "config"))
        proc = start([APP], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        lines = []
        threading.Thread(target=lambda: [lines.append(l.rstrip("\n")) for l in proc.stderr], daemon=True).start()
        sock = os.path.join(data, "tovra.sock")
        end = time.time() + 120
        while not any("[tray]" in l for l in lines):
            if time.time() > end or proc.poll() is not None:
                fail("the program did not start: %r" % lines)
            time.sleep(0.05)
        peer = Peer(sock)
        for app_id in ("shipped-web", "shipped-nat"):
            r = peer.result("window.open", {"app_id": app_id, "wait_ready": True})
            if r.get("data") != {"opened": True, "ready": True}:
                fail("window.open %s answered %r" % (app_id, r))
        for js, want in (("window.__TOVRA_APP_ID", "shipped-web"), ("String(window.__TOVRA_NATIVE)", "true"),
                         ("1+1", "2")):
            r = peer.result("window.eval", {"app_id": "shipped-web", "js": js})
            if not r.get("ok") or r.get("data") != {"result": want}:
                fail("window.eval %s answered %r" % (js, r))
        r = peer.result("window.eval", {"app_id": "shipped-nat", "js": "1+1"})
        if r.get("error") != {"code": "INTERNAL", "message": "eval failed —— 无 webview（非 web runtime / 窗口没开）或超时"}:
            fail("window.eval on a native window answered %r" % r)
        for app_id, fmt in (("shipped-web", "png"), ("shipped-nat", "png"), ("shipped-web", "webp")):
            out = os.path.join(tmp, "%s.%s" % (app_id, fmt))
            r = peer.result("window.screenshot", {"app_id": app_id, "out_path": out, "format": fmt})
            if not r.get("ok") or r.get("data") != {"path": out}:
                fail("window.screenshot %s answered %r" % (app_id, r))
            head = open(out, "rb").read(16)
            if (fmt == "png" and head[1:4] != b"PNG") or (fmt == "webp" and head[8:12] != b"WEBP"):
                fail("%s is no %s: %r" % (out, fmt, head))
        # Into the data directory: refused.
        r = peer.result("window.screenshot", {"app_id": "shipped-web", "out_path": os.path.join(data, "x.png")})
        if r.get("error", {}).get("message") != "screenshot failed" or os.path.exists(os.path.join(data, "x.png")):
            fail("a capture into the data directory answered %r" % r)
        peer.s.close()
        proc.send_signal(signal.SIGINT)
        proc.communicate(timeout=120)
        if proc.returncode != 0:
            fail("exit status %d\n%s" % (proc.returncode, "\n".join(lines)))
        if keep:
            print("pictures in", tmp)
        print("ok")
    finally:
        if not keep:
            shutil.rmtree(tmp, ignore_errors=True)


main()
