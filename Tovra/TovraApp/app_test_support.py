"""What the Qt program's end-to-end tests share: failing, a package archive, the program started
offscreen with its log lines read, and the socket's frames."""
import atexit
import io
import json
import os
import signal
import struct
import subprocess
import sys
import tarfile
import threading
import time


# The programs a test started: a failing test ends them too, so none is left running.
children = []


def start(args, **kwargs):
    proc = subprocess.Popen(args, **kwargs)
    children.append(proc)
    return proc


def end_children():
    for proc in children:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


atexit.register(end_children)


def fail(why):
    print("FAIL:", why)
    end_children()
    sys.exit(1)


def archive(manifest, ui, script=None):
    """A .tovra archive (tar.gz): app.json, ui.json and, when given, scripts.js."""
    files = [("app.json", json.dumps(manifest)), ("ui.json", json.dumps(ui))]
    if script is not None:
        files.append(("scripts.js", script))
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:gz") as tar:
        for entry, text in files:
            data = text.encode()
            info = tarfile.TarInfo(entry)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    return buf.getvalue()


def package_of(app_id, name):
    """A .tovra archive of a minimal tovra."""
    return archive({"id": app_id, "version": "1.0.0", "name": name}, {"type": "Page"})


def hello_page(text="hello"):
    return {"type": "Page", "children": [{"type": "Text", "props": {"content": text}}]}


def offscreen_env(drop=(), **values):
    """This process's environment without a display, a session bus or a chosen language (and the
    names in drop), offscreen, with values on top."""
    gone = ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "TOVRA_LOCALE") + tuple(drop)
    env = {k: v for k, v in os.environ.items() if k not in gone}
    env["QT_QPA_PLATFORM"] = "offscreen"
    env.update(values)
    return env


def first_run_done(home):
    """The marker of a finished first run, so no welcome window opens."""
    os.makedirs(os.path.join(home, ".tovra"), exist_ok=True)
    open(os.path.join(home, ".tovra", "initialized"), "w").close()


HOST_SCOPES = ("host", "render", "locale")


def host_line(line):
    """The host's own lines come through the core's log with their category in front."""
    for scope in HOST_SCOPES:
        prefix = "info(%s): " % scope
        if line.startswith(prefix):
            return line[len(prefix):]
    return line


def send_frame(s, payload):
    s.sendall(struct.pack(">I", len(payload)) + payload)


def recv_exact(s, n):
    d = b""
    while len(d) < n:
        c = s.recv(n - len(d))
        if not c:
            fail("connection closed")
        d += c
    return d


class Peer:
    """One socket connection to a runtime, speaking JSON frames."""

    def __init__(self, path):
        import socket
        self.s = socket.socket(socket.AF_UNIX)
        self.s.settimeout(120)
        self.s.connect(path)
        self.n = 0
        send_frame(self.s, b'{"tovra_hello":1}')

    def result(self, method, params):
        """The whole result envelope of one call."""
        self.n += 1
        send_frame(self.s, json.dumps({"jsonrpc": "2.0", "id": self.n, "method": method, "params": params}).encode())
        while True:
            v = json.loads(recv_exact(self.s, struct.unpack(">I", recv_exact(self.s, 4))[0]))
            if v.get("id") == self.n:
                return v["result"]

    def call(self, method, params):
        """The data of a call that must succeed."""
        r = self.result(method, params)
        if not r.get("ok"):
            fail("%s answered %r" % (method, r))
        return r.get("data")


class Program:
    """The program running, its standard error read line by line on a thread; a failure shows
    the last lines."""

    def __init__(self, app, env):
        self.proc = start([app], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.lines = []
        self.ended = False
        self.peer = None
        self.cv = threading.Condition()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.proc.stderr:
            with self.cv:
                self.lines.append(host_line(line.rstrip("\n")))
                self.cv.notify_all()
        with self.cv:
            self.ended = True
            self.cv.notify_all()

    def last_lines(self):
        with self.cv:
            return "\n".join(self.lines[-60:])

    def wait_line(self, pred, limit=120):
        end = time.time() + limit
        with self.cv:
            while True:
                for l in self.lines:
                    if pred(l):
                        return l
                left = end - time.time()
                if left <= 0 or self.ended:
                    fail("no such line in:\n" + "\n".join(self.lines[-60:]))
                self.cv.wait(left)

    def connect(self, data):
        """Once the tray line is out the program is up: a peer on the data directory's socket."""
        self.wait_line(lambda l: l.startswith("[tray]"))
        self.peer = Peer(os.path.join(data, "tovra.sock"))
        return self.peer

    def until(self, what, pred, limit=90):
        end = time.time() + limit
        while True:
            v = pred()
            if v:
                return v
            if time.time() > end:
                fail("waited in vain for %s\n%s" % (what, self.last_lines()))
            time.sleep(0.05)

    def tapped(self, window, path):
        """Whether the test reach found and pressed the control."""
        return self.peer.call("window.tap", {"app_id": window, "path": path}).get("tapped")

    def tap_when_there(self, window, path):
        self.until(path, lambda: self.tapped(window, path))

    def stop(self, sig=signal.SIGINT):
        if self.peer:
            self.peer.s.close()
        self.proc.send_signal(sig)
        self.proc.wait(timeout=120)
        if self.proc.returncode != 0:
            fail("exit status %d\n%s" % (self.proc.returncode, self.last_lines()))


def socket_call(path, method, params):
    """One request on a connection of its own, its result envelope."""
    peer = Peer(path)
    try:
        return peer.result(method, params)
    finally:
        peer.s.close()
