#!/usr/bin/env python3
"""Web tovras whose styles.css is a pile of tricks against the filter that takes out what loads
from elsewhere: nested parentheses by the hundred thousand inside image sets, escaped function
names and imports, url tokens hidden behind NULs and comments, unclosed strings and addresses, all
aimed at a loopback server. Offscreen, with the test reach. A sheet of 8 MiB is refused at install
with the package's size error; one just within the package's cap opens, its page draws with the
sheet's one plain rule, a second client is answered throughout (the longest wait is printed, with
the time the window took to be ready), and the server is never reached."""
import base64
import http.server
import io
import json
import os
import shutil
import socketserver
import sys
import tarfile
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "TovraApp"))
from app_test_support import Peer, Program, fail, reach_env  # noqa: E402

APP = sys.argv[1]
WEB = sys.argv[2]
# The most a package may hold, less room for its manifest and UI.
WITHIN_CAP = 256 * 1024 - 4096


class Recorder(http.server.BaseHTTPRequestHandler):
    seen = []

    def do_GET(self):
        Recorder.seen.append(self.path)
        self.send_response(200)
        self.end_headers()
        self.wfile.write(b"x")

    def log_message(self, *args):
        pass


def hostile_sheet(base, size):
    """size bytes exactly: the deep nesting first, then the tricks repeated, then the plain rule,
    then a comment to fill."""
    depth = int(size * 0.45)
    parts = ["[data-tovra-type=Page]{background:image-set(" + "(" * depth + '"%s/deep.png"' % base
             + ")" * depth + " 1x)}\n",
             "[data-tovra-type=Text]{background:-webkit-image-set(" + "[" * (size // 64) + "url(%s/brackets.png)" % base
             + "]" * (size // 64) + " 1x)}\n"]
    tricks = "".join([
        ".a{background:u\\72 l(%s/escaped.png)}" % base,
        ".b{background:\\55\\52\\4c(%s/upper.png)}" % base,
        "@\\69mport '%s/import.css';" % base,
        "u@import 'x';rl(%s/joined.png)" % base,
        "/@import 'y';* \"*/ .c{background:url(%s/comment.png)}\"" % base,
        ".d{background:x\0url(data:image/png,(url(%s/nul.png)))}" % base,
        ".e{background:image-set([ ) \"%s/bracket.png\" ] 1x)}" % base,
        ".f{background:url(  '%s/quoted.png'  )}" % base,
        ".g{cursor:url(data\\:text/html,x),auto;mask:url(%s/mask.png)}" % base,
        "/* url(%s/in-comment.png) */" % base,
        ".h{content:\"url(%s/in-string.png)\"}\n" % base,
    ])
    body = "".join(parts)
    plain = "body{background:rgb(255, 0, 0)}\n"
    room = size - len(body) - len(plain) - 1024
    body += tricks * (room // len(tricks)) + plain
    body += "/*" + "x" * (size - len(body) - 4) + "*/"
    assert len(body) == size, len(body)
    return body


def package(manifest, ui, css):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:gz") as tar:
        for name, data in [("app.json", json.dumps(manifest).encode()), ("ui.json", json.dumps(ui).encode()),
                           ("styles.css", css.encode())]:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    return buf.getvalue()


def evaljs(peer, js):
    r = peer.result("window.eval", {"app_id": "sheet", "js": js})
    return r["data"]["result"] if r.get("ok") else r


def main():
    tmp = tempfile.mkdtemp(prefix="tovra-web-sheet-")
    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Recorder)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = "http://127.0.0.1:%d" % server.server_address[1]
    try:
        env = reach_env(tmp, TOVRA_TEST_CONFIRM="approve")
        shutil.copytree(WEB, os.path.join(tmp, "res", "web"))
        app = Program(APP, env)
        app.connect(os.path.join(tmp, "data"))
        peer = app.peer
        ui = {"type": "Page", "children": [{"type": "Text", "props": {"content": "styled"}}]}

        def install(app_id, size):
            started = time.time()
            r = peer.result("tovra.install", {"bytes_b64": base64.b64encode(package(
                {"id": app_id, "version": "1.0.0", "name": app_id, "renderer": "web"}, ui,
                hostile_sheet(base, size))).decode(), "trusted": True})
            return r, time.time() - started

        r, took = install("huge", 8 << 20)
        print("8 MiB sheet: install answered in %.2f s: %r" % (took, r.get("error", r)))
        if r.get("ok") or r.get("error", {}).get("message") != "ResourceTooLarge":
            fail("an 8 MiB sheet was not refused for its size: %r" % r)
        r, took = install("sheet", WITHIN_CAP)
        if not r.get("ok"):
            fail("the sheet within the cap was refused: %r" % r)
        # A second client asks the program the time of day throughout.
        other = Peer(os.path.join(tmp, "data", "tovra.sock"))
        waits, done = [], threading.Event()

        def ask():
            while not done.is_set():
                t = time.time()
                r = other.result("tovra.list", {})
                waits.append(time.time() - t)
                if not r.get("ok"):
                    waits.append(float("inf"))
                time.sleep(0.05)

        asker = threading.Thread(target=ask, daemon=True)
        asker.start()
        started = time.time()
        r = peer.result("window.open", {"app_id": "sheet", "wait_ready": True, "timeout_ms": 40000})
        ready = time.time() - started
        if r.get("data") != {"opened": True, "ready": True}:
            fail("window.open answered %r" % r)
        end = time.time() + 30
        last = None
        while time.time() < end:
            last = evaljs(peer, "[document.querySelector('[data-tovra-type=Text]') ? 'drawn' : 'none',"
                                " getComputedStyle(document.body).backgroundColor].join(' ')")
            if last == "drawn rgb(255, 0, 0)":
                break
            time.sleep(0.2)
        else:
            fail("the page gave %r" % last)
        kept = evaljs(peer, "String((document.getElementById('tovra-css') || {textContent: ''}).textContent.length)")
        kept = int(kept) if isinstance(kept, str) and kept.isdigit() else kept
        time.sleep(1.5)
        done.set()
        asker.join(10)
        if not isinstance(kept, int) or not 0 < kept <= WITHIN_CAP:
            fail("the page holds %r of the sheet" % kept)
        print("%d-byte sheet: ready in %.2f s, %d characters of it kept, the other client's longest wait %.0f ms"
              " over %d calls" % (WITHIN_CAP, ready, kept, max(waits) * 1000, len(waits)))
        if max(waits) > 5.0:
            fail("the other client waited %.1f s" % max(waits))
        if Recorder.seen:
            fail("the page reached the loopback server: %r" % sorted(set(Recorder.seen)))
        app.stop()
        print("ok")
    finally:
        server.shutdown()
        shutil.rmtree(tmp, ignore_errors=True)


main()
