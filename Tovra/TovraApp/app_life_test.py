#!/usr/bin/env python3
"""The Qt program as a user lives with it, from outside: a window open at a quit (SIGTERM or
SIGINT) comes back at the next start where it was; untrusted installs in a burst from another
process are each asked and approved while the tray list reloads; without a session bus the tray
follows installs and removals made over the socket; a tray label's live text ticks; a second program on the same data directory says
that the first serves it and leaves, whatever stands where the holder's note lies; a clean stop
takes the socket with it; and no program starts beside a socket that answers. Saved frames,
offscreen and under Xvfb: a window of a fixed size comes back at its saved place, a resizable one
at its saved frame, and the frames of tovras no longer installed are dropped at the first start,
in one line; frames larger than the screen or on no screen are fitted onto it first."""
import base64
import json
import os
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time

from app_test_support import (Peer, Program, Xvfb, archive, bundle, fail, first_run_done, hello_page,
                              offscreen_env, package_of, start)

APP = sys.argv[1]


# A tray tovra whose label is an icon and a live text.
CLOCK = {"type": "Tray", "props": {"id": "clock"},
         "label": {"type": "TrayLabel", "children": [
             {"type": "Icon", "props": {"symbol": "clock"}},
             {"type": "Text", "props": {"content": {"op": "now", "format": "HH:mm:ss", "interval": 1000}}}]},
         "popover": {"type": "TrayPopover", "children": [{"type": "Text", "props": {"content": "hi"}}]}}


def layout(tmp):
    """A home with the first run done, a resources directory shipping one native resizable tovra,
    a data directory; the program's environment for them, offscreen and without a bus."""
    home = os.path.join(tmp, "home")
    first_run_done(home)
    resources = os.path.join(tmp, "res")
    manifest = {"id": "shipped-nat", "version": "1.0.0", "name": "Nat", "renderer": "native",
                "window": {"resizable": True}}
    clock = {"id": "shipped-clock", "version": "1.0.0", "name": "Clock", "style": "tray"}
    bundle(tmp, {"nat": archive(manifest, hello_page()), "clock": archive(clock, CLOCK)})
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


class Bus:
    """A private session bus, so the core's list-changed signal reaches the program."""

    def __init__(self):
        self.proc = start(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True)
        self.address = self.proc.stdout.readline().strip()

    def end(self):
        self.proc.terminate()
        self.proc.wait()


def tray_lists(app, names):
    """The last tray line names every one of names."""
    with app.cv:
        trays = [l for l in app.lines if l.startswith("[tray]")]
    return bool(trays) and all("[%s]" % n in trays[-1] for n in names)


def installs_that_ask():
    """Twenty untrusted installs at once from another process, on a bus whose list-changed
    signal another process keeps sending, so the tray list reloads all the while: every one is
    asked, approved and installed."""
    with tempfile.TemporaryDirectory() as tmp:
        env, data, _ = layout(tmp)
        bus = Bus()
        try:
            env.update(DBUS_SESSION_BUS_ADDRESS=bus.address, TOVRA_TEST_CONFIRM="approve")
            app = Program(APP, env)
            app.connect(data)
            ids = ["burst-%02d" % i for i in range(20)]
            answers = {}

            def install(app_id):
                peer = Peer(os.path.join(data, "tovra.sock"))
                try:
                    answers[app_id] = peer.result("tovra.install", {
                        "bytes_b64": base64.b64encode(package_of(app_id, app_id.upper())).decode(), "trusted": False})
                finally:
                    peer.s.close()

            done = threading.Event()

            def reloads():
                while not done.is_set():
                    subprocess.run(["dbus-send", "--session", "--type=signal", "/dev/tovra/app/tovra",
                                    "dev.tovra.app.tovra.changed"], env=env, check=True, timeout=30)

            reloader = threading.Thread(target=reloads)
            reloader.start()
            threads = [threading.Thread(target=install, args=(i,)) for i in ids]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            done.set()
            reloader.join()
            refused = {i: r for i, r in answers.items() if not r.get("ok")}
            if refused or len(answers) != 20:
                fail("installs refused: %r\n%s" % (refused, app.last_lines()))
            for i in ids:
                app.wait_line(lambda l, i=i: l == "[install-dlg] confirm shown: Install %s v1.0.0? (no icon); "
                                                  "answering approve" % i)
            app.until("the tray listing all twenty", lambda: tray_lists(app, [i.upper() for i in ids]))
            with app.cv:
                if any("declined" in l for l in app.lines):
                    fail("a confirmation was declined:\n%s" % app.last_lines())
            app.stop()
        finally:
            bus.end()


def list_heard_in_process():
    """Without a session bus, a tovra installed and then removed by another process over the
    socket reaches the tray, and leaves it, without a restart."""
    with tempfile.TemporaryDirectory() as tmp:
        env, data, _ = layout(tmp)
        env.update(TOVRA_TEST_CONFIRM="approve")
        app = Program(APP, env)
        peer = app.connect(data)
        app.wait_line(lambda l: l.startswith("[tovra-list] no session bus"))
        sent = time.time()
        peer.call("tovra.install", {"bytes_b64": base64.b64encode(package_of("heard-x", "HEARD")).decode(),
                                    "trusted": False})
        app.until("the installed tovra in the tray", lambda: tray_lists(app, ["HEARD"]), limit=60)
        print("in the tray %.2f s after the install was sent" % (time.time() - sent))
        peer.call("tovra.uninstall", {"app_id": "heard-x"})
        app.until("the removed tovra gone from the tray", lambda: not tray_lists(app, ["HEARD"]), limit=60)
        app.stop()


def one_program_per_data_directory():
    """A second program on the same data directory says on stderr that the first serves it and
    exits with status 0, opening nothing; the first serves on, and once it ends the directory
    is free for the next start, even after a kill."""
    with tempfile.TemporaryDirectory() as tmp:
        env, data, _ = layout(tmp)
        first = Program(APP, env)
        peer = first.connect(data)
        second = start([APP], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            out, err = second.communicate(timeout=90)
        except subprocess.TimeoutExpired:
            fail("the second program on the same data directory kept running")
        if second.returncode != 0:
            fail("the second program ended with status %d: %s" % (second.returncode, err))
        want = "tovra: %s is served by another tovra-app (pid %d); this one leaves it to that one" % (
            data, first.proc.pid)
        if err.strip() != want or out:
            fail("the second program said %r on stderr and %r on stdout" % (err, out))
        if not any(e["id"] == "shipped-nat" for e in peer.call("tovra.list", {})):
            fail("the first program stopped serving")
        first.proc.kill()
        first.proc.wait()
        again = Program(APP, env)
        again.connect(data)
        again.stop()


def replace_note(data, kind):
    """Puts a link, a pipe or a directory where the holder's note lies."""
    path = os.path.join(data, "tovra-app.lock")
    if os.path.isdir(path) and not os.path.islink(path):
        os.rmdir(path)
    elif os.path.lexists(path):
        os.unlink(path)
    if kind == "link":
        os.symlink(os.path.join(data, "elsewhere"), path)
    elif kind == "pipe":
        os.mkfifo(path)
    else:
        os.mkdir(path)


def leaves_having_touched_nothing(env, want):
    second = start([APP], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        out, err = second.communicate(timeout=90)
    except subprocess.TimeoutExpired:
        second.kill()
        fail("the second program kept running")
    if second.returncode != 0 or err.strip() != want or out:
        fail("the second program ended %d saying %r on stderr and %r on stdout, not %r" % (
            second.returncode, err, out, want))


def locks_that_hold():
    """Whatever stands where the holder's note goes (a link, a pipe, a directory), a second
    program on the data directory leaves it to the first having touched nothing: the first's
    socket and agent file stay as they were. A clean stop takes the socket with it; a socket
    that answers for something else keeps the program from starting beside it."""
    with tempfile.TemporaryDirectory() as tmp:
        env, data, _ = layout(tmp)
        import socket as sockets
        free = sockets.socket()
        free.bind(("127.0.0.1", 0))
        env["TOVRA_TEST_MCP_PORT"] = str(free.getsockname()[1])
        free.close()
        first = Program(APP, env)
        peer = first.connect(data)
        sock = os.path.join(data, "tovra.sock")
        agent = os.path.join(data, "mcp.json")
        first.until("the agent file", lambda: os.path.exists(agent))
        with open(agent) as f:
            token = f.read()
        inode = os.stat(sock).st_ino
        # The holder's note is gone with what replaced it: the message names no process.
        want = "tovra: %s is served by another tovra runtime; this one leaves it to that one" % data
        for kind in ("link", "pipe", "directory"):
            replace_note(data, kind)
            leaves_having_touched_nothing(env, want)
            if os.stat(sock).st_ino != inode or not os.path.exists(agent) or open(agent).read() != token:
                fail("a second program beside a %s touched the first's socket or agent file" % kind)
            peer.call("tovra.list", {})
        first.stop()
        if os.path.lexists(sock):
            fail("tovra.sock is left after a clean stop")

        # Another process listens on the socket's path: the program says so and leaves.
        other = sockets.socket(sockets.AF_UNIX, sockets.SOCK_STREAM)
        other.bind(sock)
        other.listen(4)
        try:
            if os.path.exists(agent):
                os.unlink(agent)
            leaves_having_touched_nothing(
                env, "tovra: another runtime serves %s; this one leaves it to that one" % sock)
            if os.path.exists(agent):
                fail("the program beside a live socket wrote an agent file")
        finally:
            other.close()


def nothing_to_serve_on():
    """A regular file, a directory or a FIFO at tovra.sock: no client could reach the program,
    so it ends at once with an error on stderr that names the path and what stands there,
    leaving that thing as it was (it is not ours to remove) and having served nothing."""
    with tempfile.TemporaryDirectory() as tmp:
        env, data, _ = layout(tmp)
        os.makedirs(data, exist_ok=True)
        sock = os.path.join(data, "tovra.sock")
        agent = os.path.join(data, "mcp.json")
        for kind, what in (("file", "a regular file"), ("directory", "a directory"), ("fifo", "a FIFO")):
            if kind == "file":
                with open(sock, "w") as f:
                    f.write("keep me\n")
            elif kind == "directory":
                os.mkdir(sock)
                open(os.path.join(sock, "inside"), "w").close()
            else:
                os.mkfifo(sock)
            prog = start([APP], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                out, err = prog.communicate(timeout=90)
            except subprocess.TimeoutExpired:
                prog.kill()
                prog.wait()
                fail("the program ran on with %s at %s and no socket" % (what, sock))
            want = ("tovra: error: %s is %s, not a socket: clients could not connect to this runtime, so it "
                    "does not start. It was left as it is; move it away and start again" % (sock, what))
            if prog.returncode != 1 or err.strip() != want:
                fail("with %s at the socket's path the program ended %d saying %r, not %r" % (
                    what, prog.returncode, err, want))
            kept = {"file": lambda: open(sock).read() == "keep me\n",
                    "directory": lambda: os.path.isfile(os.path.join(sock, "inside")),
                    "fifo": lambda: stat.S_ISFIFO(os.lstat(sock).st_mode)}[kind]
            if not kept():
                fail("the program changed the %s at the socket's path" % what)
            if os.path.exists(agent):
                fail("the program without a socket wrote an agent file")
            if kind == "directory":
                shutil.rmtree(sock)
            else:
                os.unlink(sock)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        fail("%s is no PNG" % path)
    return struct.unpack(">II", head[16:24])


def tray_label_ticks():
    """A tray label's live text is drawn as its text, not as the expression's JSON, at the
    width that text gives, and it changes as time goes on."""
    with tempfile.TemporaryDirectory() as tmp:
        env, data, _ = layout(tmp)
        app = Program(APP, env)
        peer = app.connect(data)
        peer.call("window.open", {"app_id": "shipped-clock"})
        first = os.path.join(tmp, "label-1.png")
        app.until("the tray label", lambda: peer.result("window.screenshot", {
            "app_id": "shipped-clock", "tray": True, "out_path": first}).get("ok"))
        width, height = png_size(first)
        # The expression's JSON text drew 1012 pixels wide; the clock's digits and its icon a
        # third of that.
        if not 40 < width < 400 or height < 10:
            fail("the label is %dx%d pixels" % (width, height))
        with open(first, "rb") as f:
            before = f.read()
        later = os.path.join(tmp, "label-2.png")

        def changed():
            peer.call("window.screenshot", {"app_id": "shipped-clock", "tray": True, "out_path": later})
            with open(later, "rb") as f:
                return f.read() != before

        app.until("the label's next tick", changed, limit=60)
        app.stop()


def frames_restored(display=None):
    """open_windows.json holds a window of a tovra whose manifest gives no window size, a resizable
    one, and 2,000 tovras that are not installed."""
    with tempfile.TemporaryDirectory() as tmp:
        env, data, store = layout(tmp)
        bundle(tmp, {"fixed": archive({"id": "shipped-fixed", "version": "1.0.0", "name": "Fixed",
                                       "renderer": "native"}, hello_page())})
        if display:
            env.pop("QT_QPA_PLATFORM", None)
            # No GL: the display's GL driver, loaded and unloaded by the toolkit, keeps memory that
            # the leak check cannot name; the frames do not depend on it.
            env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb", QT_XCB_GL_INTEGRATION="none")
        gone = [{"appId": "gone-%05d" % i, "x": 10, "y": 10, "width": 300, "height": 300} for i in range(2000)]
        frames = [{"appId": "shipped-fixed", "x": 100, "y": 100, "width": 400, "height": 300},
                  {"appId": "shipped-nat", "x": 150, "y": 120, "width": 520, "height": 440}]
        with open(store, "w") as f:
            json.dump(sorted(gone + frames, key=lambda e: e["appId"]), f)
        for start_no in (1, 2):
            app = Program(APP, env)
            for app_id in ("shipped-fixed", "shipped-nat"):
                app.wait_line(lambda l: l.startswith("pick app=%s scope=default" % app_id))
            app.connect(data)
            time.sleep(1.5)  # past the delay of a write of the frames the windows report
            got = {e["appId"]: e for e in saved(store) or []}
            if sorted(got) != ["shipped-fixed", "shipped-nat"]:
                fail("start %d (%s): the saved windows are %d: %r" % (start_no, display or "offscreen", len(got),
                                                                      sorted(got)[:5]))
            fixed, nat = got["shipped-fixed"], got["shipped-nat"]
            if abs(fixed["x"] - 100) > 4 or abs(fixed["y"] - 100) > 4:
                fail("start %d (%s): the fixed window stands at %r" % (start_no, display or "offscreen", fixed))
            if not same_place([nat], [frames[1]]):
                fail("start %d (%s): the resizable window stands at %r" % (start_no, display or "offscreen", nat))
            with app.cv:
                dropped = [l for l in app.lines if "no longer installed dropped" in l]
                kept = [l for l in app.lines if "not reopened" in l]
            want = 1 if start_no == 1 else 0
            if len(dropped) != want or kept:
                fail("start %d: %d drop lines, %d lines of windows not reopened" % (start_no, len(dropped), len(kept)))
            app.stop()


def frames_restored_under_xvfb():
    if shutil.which("Xvfb"):
        with Xvfb() as x:
            frames_restored(x.display)


def peak_memory_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) // 1024
    return 0


# Frames written into the file before a start, and where each window must then stand on the
# virtual display's one screen (1280x800): None, wholly on it; a frame, that frame.
SCREEN = (0, 0, 1280, 800)
FITTED = [
    ("huge-web", "web", (0, 0, 30000, 30000), None),
    ("huge-nat", "native", (0, 0, 32767, 32767), None),
    ("off-below", "native", (3000, 2000, 520, 440), None),
    ("off-up-left", "native", (-5000, -5000, 520, 440), None),
    ("off-left", "native", (-20000, -300, 520, 440), None),
    ("on-screen", "native", (150, 120, 520, 440), (150, 120, 520, 440)),
]


def misplaced(got):
    """What of FITTED the saved frames in got do not show."""
    out = []
    for name, _, asked, want in FITTED:
        e = got.get(name)
        if e is None:
            out.append("%s's window was not reopened" % name)
        elif want is not None:
            if not same_place([e], [dict(appId=name, x=want[0], y=want[1], width=want[2], height=want[3])]):
                out.append("%s moved from %r to %r" % (name, want, e))
        elif (e["x"] < SCREEN[0] or e["y"] < SCREEN[1] or e["x"] + e["width"] > SCREEN[2]
              or e["y"] + e["height"] > SCREEN[3] or e["width"] < 280):
            out.append("%s saved at %r stands at %r, not wholly on the %dx%d screen"
                       % (name, asked, e, SCREEN[2], SCREEN[3]))
    return out


def frames_fitted_to_screens():
    """Enormous frames are cut to the screen's size and frames on no screen are moved onto it,
    before any window takes them: the program stays small and answers a SIGTERM, at the first
    start and at the next; a frame on the screen keeps its place."""
    if not shutil.which("Xvfb"):
        return
    with tempfile.TemporaryDirectory() as tmp, Xvfb() as x:
        env, data, store = layout(tmp)
        bundle(tmp, {name: archive({"id": name, "version": "1.0.0", "name": name, "renderer": renderer,
                                    "window": {"resizable": True}}, hello_page())
                     for name, renderer, _, _ in FITTED})
        env.pop("QT_QPA_PLATFORM", None)
        # With a web window the display's GL driver is loaded (the web view needs it), and it keeps
        # memory that the leak check cannot name, as in the other web tests under Xvfb.
        env.update(DISPLAY=x.display, QT_QPA_PLATFORM="xcb",
                   ASAN_OPTIONS=":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "detect_leaks=0"])))
        with open(store, "w") as f:
            json.dump([{"appId": name, "x": fx, "y": fy, "width": fw, "height": fh}
                       for name, _, (fx, fy, fw, fh), _ in sorted(FITTED)], f)
        for start_no in (1, 2):
            app = Program(APP, env)
            for name, _, _, _ in FITTED:
                app.wait_line(lambda l: l.startswith("pick app=%s scope=default" % name))
            app.connect(data)
            # The windows report their frames as they register; a write follows 0.5 s later.
            end = time.time() + 30
            while misplaced({e["appId"]: e for e in saved(store) or []}) and time.time() < end:
                time.sleep(0.2)
            wrong = misplaced({e["appId"]: e for e in saved(store) or []})
            if wrong:
                fail("start %d: %s" % (start_no, "; ".join(wrong)))
            peak = peak_memory_mb(app.proc.pid)
            if peak > 1024:
                fail("start %d: the program reached %d MB with the saved frames" % (start_no, peak))
            app.stop(signal.SIGTERM, limit=10)


CASES = [frames_restored, frames_restored_under_xvfb, frames_fitted_to_screens, windows_kept_across_a_quit,
         installs_that_ask, list_heard_in_process, one_program_per_data_directory, locks_that_hold,
         nothing_to_serve_on, tray_label_ticks]


def main():
    only = sys.argv[2:]
    for case in CASES:
        if not only or case.__name__ in only:
            case()
    print("ok")


if __name__ == "__main__":
    main()
