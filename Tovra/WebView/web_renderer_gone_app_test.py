#!/usr/bin/env python3
"""Web windows whose pages share one renderer process (the engine held to one), under a virtual
display. "sheet": two neighbours are drawn, then a tovra whose style sheet nests "@media" 25,000
deep opens beside them: its page draws with its plain rules and the neighbours go on drawing and
answering, since the sheet keeps no more than 64 levels. "ended": the renderer of the three is
killed; every page it served (the deep sheet's too) is loaded again by the program, untouched,
drawn again within seconds, and the log names each tovra and why. Then the renderer is killed each time it comes back, before the pages
can draw: each window shows a plain message instead of reloading without end, until a reload is
asked for. With TOVRA_PICTURES
naming a directory the windows are pictured there."""
import os
import shutil
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "TovraApp"))
from app_test_support import (Program, Xvfb, archive, eval_in, fail, png_rgb, reach_env, record_shipped,  # noqa: E402
                              run_part)

APP = sys.argv[1]
WEB = sys.argv[2]
PART = sys.argv[3]

NEIGHBOURS = {"left": "rgb(0, 0, 255)", "right": "rgb(0, 128, 0)"}
DEEP = 25000


def deep_sheet():
    return "@media{" * DEEP + "[data-tovra-type=Text]{color:red}" + "}" * DEEP + "\nbody{background:rgb(255, 0, 0)}\n"


def package(app_id, css):
    ui = {"type": "Page", "children": [{"type": "Text", "props": {"content": "page of " + app_id}}]}
    return archive({"id": app_id, "version": "1.0.0", "name": app_id.title(), "renderer": "web",
                    "window": {"width": 420, "height": 300}}, ui, extra=[("styles.css", css)])


def start_program(tmp, display, with_deep):
    env = reach_env(tmp, DISPLAY=display)
    env.pop("QT_QPA_PLATFORM", None)
    flags = env.get("QTWEBENGINE_CHROMIUM_FLAGS", "")
    env["QTWEBENGINE_CHROMIUM_FLAGS"] = (flags + " --renderer-process-limit=1").strip()
    res = os.path.join(tmp, "res")
    shutil.copytree(WEB, os.path.join(res, "web"))
    sheets = {app_id: "body{background:%s}\n" % colour for app_id, colour in NEIGHBOURS.items()}
    if with_deep:
        sheets["deep"] = deep_sheet()
    for app_id, css in sheets.items():
        with open(os.path.join(res, "tovras", "system", app_id + ".tovra"), "wb") as f:
            f.write(package(app_id, css))
    record_shipped(os.path.join(res, "tovras", "system"))
    app = Program(APP, env)
    app.connect(os.path.join(tmp, "data"))
    return app


DRAWN = ("[document.querySelector('[data-tovra-type=Text]') ? 'drawn' : 'none',"
         " getComputedStyle(document.body).backgroundColor].join(' ')")


def drawn(app, app_id, colour, limit=20, what="drawn"):
    end = time.time() + limit
    last = None
    while time.time() < end:
        last = eval_in(app.peer, app_id, DRAWN)
        if last == "drawn " + colour:
            return
        time.sleep(0.2)
    fail("%s: the page of %s gave %r, not drawn on %s\n%s" % (what, app_id, last, colour, app.last_lines()))


def open_window(app, app_id):
    r = app.peer.result("window.open", {"app_id": app_id, "wait_ready": True, "timeout_ms": 40000})
    if r.get("data") != {"opened": True, "ready": True}:
        fail("window.open of %s answered %r\n%s" % (app_id, r, app.last_lines()))


def open_neighbours(app):
    for app_id, colour in NEIGHBOURS.items():
        open_window(app, app_id)
        drawn(app, app_id, colour)


def picture(app, tmp, app_id, name):
    out = os.environ.get("TOVRA_PICTURES") or tmp
    os.makedirs(out, exist_ok=True)
    path = os.path.join(out, "renderer-gone-%s.png" % name)
    r = app.peer.result("window.screenshot", {"app_id": app_id, "out_path": path})
    if not r.get("ok") or not os.path.exists(path):
        fail("no picture of %s: %r" % (app_id, r))
    return path


def renderers(pid):
    """The live renderer processes among the program's descendants."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            pass
    ours, grew = {pid}, True
    while grew:
        grew = False
        for child, parent in parents.items():
            if parent in ours and child not in ours:
                ours.add(child)
                grew = True
    def kind(p):
        try:
            with open("/proc/%d/cmdline" % p, "rb") as f:
                return f.read()
        except OSError:
            return b""
    # A renderer is forked by the engine's zygote without a program of its own: it is a
    # zygote's child that reads as a zygote.
    return [p for p in ours - {pid}
            if b"--type=renderer" in kind(p) or (b"--type=zygote" in kind(p) and b"--type=zygote" in kind(parents[p]))]


def sheet(tmp):
    with Xvfb() as xvfb:
        app = start_program(tmp, xvfb.display, True)
        open_neighbours(app)
        open_window(app, "deep")
        drawn(app, "deep", "rgb(255, 0, 0)")
        # The neighbours were never touched again: they still draw and answer.
        time.sleep(2.0)
        for app_id, colour in NEIGHBOURS.items():
            drawn(app, app_id, colour, limit=5, what="beside the deep sheet")
        # 64 levels, and the 65th emptied.
        kept = eval_in(app.peer, "deep", "String(document.getElementById('tovra-css').textContent.split('@media').length - 1)")
        if kept != "65":
            fail("the page holds %r levels of the deep sheet, not 64 and an empty one" % kept)
        for app_id in ("deep",) + tuple(NEIGHBOURS):
            path = picture(app, tmp, app_id, "sheet-" + app_id)
            print("pictured", path)
        if any("renderer process" in l for l in app.lines):
            fail("a renderer ended beside the deep sheet\n" + app.last_lines())
        app.stop()


def ended(tmp):
    pages = dict(NEIGHBOURS, deep="rgb(255, 0, 0)")
    with Xvfb() as xvfb:
        app = start_program(tmp, xvfb.display, True)
        open_neighbours(app)
        open_window(app, "deep")
        drawn(app, "deep", pages["deep"])
        before = renderers(app.proc.pid)
        if len(before) != 1:
            fail("the pages are served by %d renderers, not one: %r" % (len(before), before))
        os.kill(before[0], signal.SIGKILL)
        started = time.time()
        for app_id, colour in pages.items():
            drawn(app, app_id, colour, what="after the renderer was killed")
            line = app.wait_line(lambda l, a=app_id: "renderer process of appId=%s ended" % a in l, limit=5)
            if "its page is reloaded" not in line or "killed" not in line:
                fail("the log says %r" % line)
        print("killed renderer: the three pages drawn again within %.1f s" % (time.time() - started))
        for app_id in pages:
            print("pictured", picture(app, tmp, app_id, "reloaded-" + app_id))

        # Each renderer that comes back is killed before its pages can draw.
        os.kill(renderers(app.proc.pid)[0], signal.SIGKILL)
        end = time.time() + 20
        said = lambda: all(any("renderer process of appId=%s ended again" % a in l and "shows a message" in l
                               for l in app.lines) for a in pages)
        while time.time() < end and not said():
            for p in renderers(app.proc.pid):
                try:
                    os.kill(p, signal.SIGKILL)
                except OSError:
                    pass
            time.sleep(0.01)
        if not said():
            fail("not every window gave up reloading\n" + app.last_lines())
        time.sleep(1.0)
        count = len([l for l in app.lines if "renderer process" in l])
        time.sleep(3.0)
        if len([l for l in app.lines if "renderer process" in l]) != count or renderers(app.proc.pid):
            fail("the pages are still being reloaded\n" + app.last_lines())
        for app_id in pages:
            path = picture(app, tmp, app_id, "message-" + app_id)
            print("pictured", path)
            width, height, rows = png_rgb(path)
            dark = sum(1 for row in rows for px in row if sum(px) < 200)
            if dark < 50:
                fail("the window of %s shows no message (%d dark pixels)" % (app_id, dark))
        # A reload asked for tries the page once more.
        app.peer.result("window.reload", {"app_id": "left"})
        drawn(app, "left", pages["left"], what="reloaded after its message")
        app.stop()


run_part("tovra-web-renderer-gone-", {"sheet": sheet, "ended": ended}, PART)
