#!/usr/bin/env python3
"""What the program's web windows hold and reach, offscreen. "policy": a tovra without permissions
whose style sheet and page script try to reach a loopback server this test runs leave it untouched
(only the Image component's picture arrives), and a change of language in the settings window
serves the open page again in the new language. "windows": thirty web windows opened and closed,
the memory of the program and the engine's processes read at each step and printed. "busy": a
page at its busiest under a virtual display, minimised (its cost printed) and restored, then
SIGTERM while its script never returns: the program ends within 5 s."""
import http.server
import io
import json
import os
import shutil
import signal
import socketserver
import sys
import tarfile
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "TovraApp"))
from app_test_support import Program, archive, fail, reach_env, record_shipped, run_part  # noqa: E402

APP = sys.argv[1]
WEB = sys.argv[2]
PART = sys.argv[3]


def package(manifest, ui, css=None):
    return archive(manifest, ui, extra=[("styles.css", css)] if css is not None else ())


def start_program(tmp, packages):
    env = reach_env(tmp)
    res = os.path.join(tmp, "res")
    shutil.copytree(WEB, os.path.join(res, "web"))
    for name, data in packages.items():
        with open(os.path.join(res, "tovras", "system", name + ".tovra"), "wb") as f:
            f.write(data)
    record_shipped(os.path.join(res, "tovras", "system"))
    app = Program(APP, env)
    app.connect(os.path.join(tmp, "data"))
    return app


def evaljs(peer, app_id, js):
    r = peer.result("window.eval", {"app_id": app_id, "js": js})
    return r["data"]["result"] if r.get("ok") else r


def wait_for(peer, app_id, js, want, what, limit=30):
    end = time.time() + limit
    last = None
    while time.time() < end:
        last = evaljs(peer, app_id, js)
        if last == want:
            return
        time.sleep(0.2)
    fail("%s: %s gave %r, wanted %r" % (what, js, last, want))


class Recorder(http.server.BaseHTTPRequestHandler):
    seen = []

    def do_GET(self):
        Recorder.seen.append(self.path)
        self.send_response(200)
        self.send_header("Content-Type", "image/png" if self.path.endswith(".png") else "text/plain")
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        self.wfile.write(b"x")

    do_POST = do_GET

    def log_message(self, *args):
        pass


def hostile_sheet(base):
    return "\n".join([
        "@import url(%s/import.css);" % base,
        "@\\69mport '%s/import2.css';" % base,
        "@font-face { font-family: evil; src: url(%s/font.woff2) format('woff2'); }" % base,
        "body { font-family: evil; background: url(%s/bg.png) red; }" % base,
        "[data-tovra-type=Text] { background-image: u\\72l('%s/escaped.png'); cursor: url(%s/cursor.cur), auto; }"
        % (base, base),
        "[data-tovra-type=Page] { list-style-image: url(%s/list.png); border-image: url(%s/border.png) 30;"
        " background: image-set('%s/set.png' 1x); }" % (base, base, base),
        "[data-tovra-type=Heading] { mask-image: url(%s/mask.png); content: url(%s/content.png); }" % (base, base),
    ])


# What script in the page may try; each is refused by the page's content policy.
PAGE_TRIES = [
    "fetch(B + '/fetch').catch(function(){})",
    "(function(){ try { var x = new XMLHttpRequest(); x.open('GET', B + '/xhr'); x.send(); } catch (e) {} })()",
    "(function(){ try { new WebSocket(B.replace('http', 'ws') + '/ws'); } catch (e) {} })()",
    "(function(){ try { new EventSource(B + '/events'); } catch (e) {} })()",
    "(function(){ try { navigator.sendBeacon(B + '/beacon', 'x'); } catch (e) {} })()",
    "import(B + '/module.js').catch(function(){})",
    "(function(){ var s = document.createElement('script'); s.src = B + '/script.js'; document.head.appendChild(s); })()",
    "(function(){ var l = document.createElement('link'); l.rel = 'stylesheet'; l.href = B + '/link.css'; document.head.appendChild(l); })()",
    "(function(){ var s = document.createElement('style'); s.textContent = '@import url(' + B + '/inline-import.css);"
    " @font-face { font-family: f2; src: url(' + B + '/inline-font.woff); } body { font-family: f2 }';"
    " document.head.appendChild(s); })()",
    "(function(){ try { new FontFace('f3', 'url(' + B + '/fontface.woff)').load().catch(function(){}); } catch (e) {} })()",
    "(function(){ var f = document.createElement('iframe'); f.src = B + '/frame.html'; document.body.appendChild(f); })()",
    "(function(){ var o = document.createElement('object'); o.data = B + '/object.swf'; document.body.appendChild(o); })()",
    "(function(){ var a = document.createElement('audio'); a.src = B + '/audio.mp3'; document.body.appendChild(a); })()",
    "(function(){ try { new Worker(B + '/worker.js'); } catch (e) {} })()",
]


def picture(peer, app_id, name):
    """A picture of the window into the directory TOVRA_KEEP_PICTURES names, when it names one."""
    keep = os.environ.get("TOVRA_KEEP_PICTURES")
    if keep:
        os.makedirs(keep, exist_ok=True)
        peer.call("window.screenshot", {"app_id": app_id, "out_path": os.path.join(keep, name)})


def policy(tmp):
    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Recorder)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = "http://127.0.0.1:%d" % server.server_address[1]
    ui = {"type": "Page", "children": [
        {"type": "Heading", "props": {"content": "Hostile", "level": 1}},
        {"type": "Text", "props": {"content": "styled"}},
        {"type": "Image", "props": {"src": base + "/ok.png", "alt": "allowed", "width": 20, "height": 20}}]}
    app = start_program(tmp, {
        "hostile": package({"id": "hostile", "version": "1.0.0", "name": "Hostile", "renderer": "web"}, ui,
                           hostile_sheet(base))})
    peer = app.peer
    r = peer.result("window.open", {"app_id": "hostile", "wait_ready": True})
    if r.get("data") != {"opened": True, "ready": True}:
        fail("window.open answered %r" % r)
    # The page draws, its own style sheet applies, the tovra's sheet keeps what loads nothing.
    wait_for(peer, "hostile", "document.querySelector('[data-tovra-type=Text]').textContent", "styled", "the page")
    wait_for(peer, "hostile", "getComputedStyle(document.body).backgroundColor", "rgb(255, 0, 0)", "the sheet's colour")
    for js in PAGE_TRIES:
        if evaljs(peer, "hostile", "var B = %s; %s; 'ok'" % (json.dumps(base), js)) != "ok":
            fail("the page did not run %s" % js)
    # The Image component's picture is what the policy lets through: it shows the server works.
    app.until("the picture", lambda: "/ok.png" in Recorder.seen, limit=30)
    time.sleep(2.0)
    if sorted(set(Recorder.seen)) != ["/ok.png"]:
        fail("the page reached the loopback server: %r" % sorted(set(Recorder.seen)))
    picture(peer, "hostile", "web-hostile-sheet.png")

    # A language chosen in the settings window: the page is served again in it.
    wait_for(peer, "hostile", "window.__TOVRA_LOCALE", "en", "the first language")
    evaljs(peer, "hostile", "window.__before = 1; 'ok'")
    peer.call("window.open", {"app_id": "__settings__"})
    app.until("the settings window", lambda: peer.call("window.fill", {
        "app_id": "__settings__", "path": "general.language", "value": "日本語"}).get("filled"))
    wait_for(peer, "hostile", "String(window.__before) + ' ' + window.__TOVRA_LOCALE", "undefined ja",
             "the page after the change")
    wait_for(peer, "hostile", "document.querySelector('[data-tovra-type=Text]').textContent", "styled",
             "the page drawn again")
    picture(peer, "hostile", "web-hostile-ja.png")
    server.shutdown()
    app.stop()


def pids_of(root):
    """root and every process below it."""
    children = {}
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % d) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(d))
    out, todo = [], [root]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def private_mb(pid):
    """What a process holds of its own (proportional set size), in MB."""
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return 0.0


def resident_mb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return 0.0


def memory(app):
    """The program's proportional set size, that of the program and the engine's processes
    together, their count, and the sum of their resident sizes (which counts shared pages in
    each process), in MB."""
    pids = pids_of(app.proc.pid)
    main = private_mb(app.proc.pid)
    return main, sum(private_mb(p) for p in pids), len(pids), sum(resident_mb(p) for p in pids)


def windows(tmp):
    n = 30
    ui = {"type": "Page", "children": [{"type": "Text", "props": {"content": "row %d" % i}} for i in range(50)]}
    packages = {"w%02d" % i: package({"id": "w%02d" % i, "version": "1.0.0", "name": "W%d" % i, "renderer": "web"}, ui)
                for i in range(n)}
    app = start_program(tmp, packages)
    peer = app.peer
    time.sleep(2.0)
    floor = memory(app)
    print("floor: program %.1f MB, with the engine %.1f MB in %d processes (resident %.1f MB)" % floor)
    steps = []
    for i in range(n):
        r = peer.result("window.open", {"app_id": "w%02d" % i, "wait_ready": True})
        if r.get("data") != {"opened": True, "ready": True}:
            fail("window.open w%02d answered %r" % (i, r))
        if i in (0, 9, 19, 29):
            time.sleep(1.0)
            steps.append((i + 1, memory(app)))
    for count, m in steps:
        print("%d windows: program %.1f MB, with the engine %.1f MB in %d processes (resident %.1f MB)" % ((count,) + m))
    # Every page still answers.
    for i in range(n):
        if evaljs(peer, "w%02d" % i, "document.querySelectorAll('[data-tovra-type=Text]').length") != "50":
            fail("the page of w%02d does not answer" % i)
    first, last = steps[0][1], steps[-1][1]
    print("each window past the first: %.1f MB (resident %.1f MB)"
          % ((last[1] - first[1]) / (n - 1), (last[3] - first[3]) / (n - 1)))
    for i in range(n):
        peer.call("window.close", {"app_id": "w%02d" % i})
    app.until("the pages gone", lambda: memory(app)[2] <= floor[2] + 2, limit=60)
    time.sleep(3.0)
    after = memory(app)
    print("all closed: program %.1f MB (%.1f over its floor), with the engine %.1f MB in %d processes"
          % (after[0], after[0] - floor[0], after[1], after[2]))
    # The pages share renderer processes: fewer engine processes than windows.
    if last[2] >= n:
        fail("%d processes for %d windows: every page has a renderer of its own" % (last[2], n))
    # Sanity bounds only; the aims are measured, not asserted.
    if last[1] - first[1] > 4000 or after[0] - floor[0] > 1500:
        fail("the windows hold far more than they should")
    app.stop()


def cpu_seconds(app):
    """CPU time used so far by the program and the engine's processes."""
    total = 0
    for pid in pids_of(app.proc.pid):
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return total / os.sysconf("SC_CLK_TCK")


def cpu_share(app, seconds=3.0):
    start = cpu_seconds(app)
    time.sleep(seconds)
    return (cpu_seconds(app) - start) / seconds


def iconify(display, title, iconic):
    """What a window manager does to minimise a window (its state Iconic, the window unmapped)
    or to restore it, done to the program's window with this title."""
    import ctypes
    import subprocess
    wids = subprocess.run(["xdotool", "search", "--name", "^%s$" % title], env=dict(os.environ, DISPLAY=display),
                          capture_output=True, text=True).stdout.split()
    if not wids:
        fail("no window titled %r" % title)
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                  ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    x.XUnmapWindow.argtypes = x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    d = x.XOpenDisplay(display.encode())
    state = x.XInternAtom(d, b"WM_STATE", 0)
    for wid in wids:
        data = (ctypes.c_long * 2)(3 if iconic else 1, 0)
        x.XChangeProperty(d, int(wid), state, state, 32, 0, ctypes.cast(data, ctypes.c_void_p), 2)
        (x.XUnmapWindow if iconic else x.XMapWindow)(d, int(wid))
    x.XFlush(d)
    x.XCloseDisplay(d)


# Blur and shadow filters and an endless animation on 1,500 nodes.
BUSY_SHEET = """
@keyframes spin { from { transform: rotate(0deg) scale(1); } to { transform: rotate(360deg) scale(1.3); } }
[data-tovra-type=Text] { display: inline-block; animation: spin 0.7s linear infinite;
  filter: blur(3px) drop-shadow(0 0 12px #f0f) drop-shadow(0 0 24px #0ff); box-shadow: 0 0 40px 10px #08f; }
"""


def busy(tmp):
    from app_test_support import Xvfb
    if not shutil.which("Xvfb") or not shutil.which("xdotool"):
        print("skipped: no Xvfb or xdotool")
        sys.exit(77)
    ui = {"type": "Page", "children": [{"type": "Text", "props": {"content": "node %d" % i}} for i in range(1500)]}
    with Xvfb() as xvfb:
        os.environ["DISPLAY"] = xvfb.display
        env = reach_env(tmp, DISPLAY=xvfb.display)
        env.pop("QT_QPA_PLATFORM", None)
        res = os.path.join(tmp, "res")
        shutil.copytree(WEB, os.path.join(res, "web"))
        with open(os.path.join(res, "tovras", "system", "anim.tovra"), "wb") as f:
            f.write(package({"id": "anim", "version": "1.0.0", "name": "Anim", "renderer": "web"}, ui, BUSY_SHEET))
        record_shipped(os.path.join(res, "tovras", "system"))
        app = Program(APP, env)
        peer = app.connect(os.path.join(tmp, "data"))
        r = peer.result("window.open", {"app_id": "anim", "wait_ready": True})
        if r.get("data") != {"opened": True, "ready": True}:
            fail("window.open answered %r" % r)
        wait_for(peer, "anim", "String(document.querySelectorAll('[data-tovra-type=Text]').length)", "1500", "the nodes")
        frames = "(window.__frames === undefined && (window.__frames = 0, (function f(){ window.__frames++;" \
                 " requestAnimationFrame(f); })()), String(window.__frames))"
        evaljs(peer, "anim", frames)
        shown = cpu_share(app)
        print("shown: %.2f cores, %s" % (shown, "%.0f MB" % memory(app)[1]))
        iconify(xvfb.display, "Anim", True)
        time.sleep(1.0)
        hidden = cpu_share(app)
        print("minimised: %.2f cores, the page %s" % (hidden, evaljs(peer, "anim", "document.visibilityState")))
        iconify(xvfb.display, "Anim", False)
        time.sleep(1.0)
        # A quit while the page is at its busiest, its script in an endless loop.
        from app_test_support import Peer
        Peer(os.path.join(tmp, "data", "tovra.sock")).send("window.eval", {"app_id": "anim", "js": "for (;;) {}"})
        time.sleep(1.0)
        started = time.time()
        app.stop(signal.SIGTERM, limit=60)
        took = time.time() - started
        print("SIGTERM to the end: %.1f s" % took)
        if took > 5.0:
            fail("the quit took %.1f s" % took)


run_part("tovra-web-host-", {"policy": policy, "windows": windows, "busy": busy}, PART)
