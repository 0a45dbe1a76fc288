"""What the Qt program's end-to-end tests share: failing, a package archive, the program started
offscreen with its log lines read, and the socket's frames."""
import atexit
import io
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tarfile
import tempfile
import threading
import time


# The programs a test started: a failing test ends them too, so none is left running.
children = []


def start(args, **kwargs):
    proc = subprocess.Popen(args, **kwargs)
    children.append(proc)
    return proc


def end_children():
    """Ends what is still running: SIGTERM first, so that a program ends its own children and an
    X server removes its socket and lock file; SIGKILL to what is left after 10 s."""
    running = [proc for proc in children if proc.poll() is None]
    for proc in running:
        proc.terminate()
    end = time.time() + 10
    for proc in running:
        try:
            proc.wait(max(0.1, end - time.time()))
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


atexit.register(end_children)


def fail(why):
    print("FAIL:", why)
    end_children()
    sys.exit(1)


def archive(manifest, ui, script=None, extra=()):
    """A .tovra archive (tar.gz): app.json, ui.json, when given scripts.js, and the (name, text)
    files in extra."""
    files = [("app.json", json.dumps(manifest)), ("ui.json", json.dumps(ui))]
    if script is not None:
        files.append(("scripts.js", script))
    files.extend(extra)
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:gz") as tar:
        for entry, text in files:
            data = text.encode()
            info = tarfile.TarInfo(entry)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    return buf.getvalue()


def node(type_, props=None, children=None, **slots):
    """A node of a UI description: its type, props, children when given, and slots (a trigger,
    a tray's label or popover)."""
    out = {"type": type_, "props": props or {}}
    if children is not None:
        out["children"] = children
    out.update(slots)
    return out


def run_part(prefix, parts, part):
    """Runs parts[part] on a temporary directory of its own, removed afterwards, and says "ok"
    when it passes."""
    tmp = tempfile.mkdtemp(prefix=prefix)
    try:
        parts[part](tmp)
        print("ok")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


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


def web_resources(tmp, web, packages):
    """A resources folder under tmp with the web files of web and the shipped packages (file
    name to archive bytes); its path."""
    resources = os.path.join(tmp, "res")
    system = os.path.join(resources, "tovras", "system")
    os.makedirs(system)
    shutil.copytree(web, os.path.join(resources, "web"))
    for name, data in packages.items():
        with open(os.path.join(system, name), "wb") as f:
            f.write(data)
    record_shipped(system)
    return resources


def program_in(tmp, app, resources):
    """The program offscreen with its data, home and settings under tmp and the given resources,
    past its first run; the program and its data directory."""
    home = os.path.join(tmp, "home")
    first_run_done(home)
    data = os.path.join(tmp, "data")
    return Program(app, offscreen_env(TOVRA_DATA_DIR=data, TOVRA_RESOURCES_DIR=resources, HOME=home,
                                      XDG_CONFIG_HOME=os.path.join(tmp, "config"))), data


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
    """One socket connection to a runtime, speaking JSON frames; role: the role it says hello with
    ("host", "renderer"), a plain client's when none."""

    def __init__(self, path, role=None):
        import socket
        self.s = socket.socket(socket.AF_UNIX)
        self.s.settimeout(120)
        self.s.connect(path)
        self.n = 0
        hello = {"tovra_hello": 1}
        if role:
            hello["role"] = role
        send_frame(self.s, json.dumps(hello, separators=(",", ":")).encode())

    def send(self, method, params):
        """Sends one call without waiting for its answer; the call's id."""
        self.n += 1
        send_frame(self.s, json.dumps({"jsonrpc": "2.0", "id": self.n, "method": method, "params": params}).encode())
        return self.n

    def result(self, method, params):
        """The whole result envelope of one call."""
        self.send(method, params)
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

    def __init__(self, app, env, stdout=subprocess.DEVNULL, **popen):
        self.proc = start([app], env=env, stdout=stdout, stderr=subprocess.PIPE, text=True, **popen)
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

    def stop(self, sig=signal.SIGINT, limit=120, status=0):
        """Signals the program and waits up to limit seconds for its end, with the exit status
        status (any when None)."""
        if self.peer:
            self.peer.s.close()
        self.proc.send_signal(sig)
        try:
            self.proc.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            fail("still running %d s after signal %d\n%s" % (limit, sig, self.last_lines()))
        if status is not None and self.proc.returncode != status:
            fail("exit status %d\n%s" % (self.proc.returncode, self.last_lines()))


def socket_line(proc, limit=30):
    """The path of the line "tovra: socket <path> (...)" a runtime prints on its standard output
    (read unbuffered, so the rest can be read the same way), within limit seconds."""
    import select
    out = b""
    while True:
        ready, _, _ = select.select([proc.stdout], [], [], limit)
        if not ready:
            fail("no socket line within %d s; got %r" % (limit, out))
        c = os.read(proc.stdout.fileno(), 4096)
        if not c:
            fail("the runtime ended before serving; got %r" % out)
        out += c
        for line in out.decode(errors="replace").splitlines():
            if line.startswith("tovra: socket "):
                return line[len("tovra: socket "):].split(" (")[0]


class TestProgram(Program):
    """The program on a data directory, home and resources of its own under tmp, connected, with
    the test reach and the stand-ins of the notification service and the install confirmation;
    web: the page directory copied into its resources; offscreen unless env names a DISPLAY."""

    def __init__(self, app, tmp, web=None, **env):
        import shutil
        self.data = os.path.join(tmp, "data")
        home = os.path.join(tmp, "home")
        first_run_done(home)
        if web:
            shutil.copytree(web, os.path.join(tmp, "res", "web"))
        values = dict(TOVRA_DATA_DIR=self.data, HOME=home, TOVRA_LOCALE="en", TOVRA_TEST_REACH="1",
                      TOVRA_RESOURCES_DIR=os.path.join(tmp, "res"), XDG_CONFIG_HOME=os.path.join(tmp, "config"),
                      TOVRA_TEST_NOTIFY="1", TOVRA_TEST_CONFIRM="approve")
        values.update(env)
        if "DISPLAY" in env:
            base = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "TOVRA_LOCALE")}
            base.update(values)
            values = base
        else:
            values = offscreen_env(**values)
        super().__init__(app, values)
        self.connect(self.data)

    def install(self, manifest, ui, script=None):
        import base64
        self.peer.call("tovra.install", {"bytes_b64": base64.b64encode(archive(manifest, ui, script)).decode(),
                                         "trusted": True})


def text(content, **props):
    return {"type": "Text", "props": dict(content=content, **props)}


def page(*children, **props):
    return {"type": "Page", "props": props, "children": list(children)}


def by_key(census):
    return {n["key"]: n for n in census["nodes"]}


def frame(census, key):
    """The node's frame [x, y, width, height] while it shows, else None."""
    n = by_key(census).get(key)
    return n["frame"] if n and n["visible"] else None


def near(got, want, tolerance=3):
    """Whether each number of got is within tolerance of the one of want (None: any)."""
    return got is not None and all(w is None or abs(g - w) <= tolerance for g, w in zip(got, want))


def show(census):
    for n in census.get("nodes", []):
        print("  %-14s %-5s %-22s %-44s %r" % (n["type"], n["visible"], n["frame"], n["key"][-44:], n["text"][:50]))


class NativeWindows(TestProgram):
    """The program on a virtual display, opening natively drawn tovras one window each, read
    through "window.census" and pictured into TOVRA_PICTURES (else a directory under tmp) as
    <prefix>-<label>.png."""

    def __init__(self, app, tmp, display, prefix):
        super().__init__(app, tmp, DISPLAY=display, QT_QPA_PLATFORM="xcb")
        self.prefix = prefix
        self.pictures = os.environ.get("TOVRA_PICTURES") or os.path.join(tmp, "pictures")
        os.makedirs(self.pictures, exist_ok=True)

    def open(self, name, width, tree, height=480, **manifest):
        self.install(dict({"id": name, "version": "1.0.0", "name": name, "renderer": "native",
                           "window": {"width": width, "height": height}}, **manifest), tree)
        r = self.peer.call("window.open", {"app_id": name, "wait_ready": True, "timeout_ms": 20000})
        if not r.get("ready"):
            fail("%s never painted: %r" % (name, r))

    def census(self, name):
        return self.peer.call("window.census", {"app_id": name})

    def picture(self, name, label):
        path = os.path.join(self.pictures, "%s-%s.png" % (self.prefix, label))
        self.peer.call("window.screenshot", {"app_id": name, "out_path": path})
        return path

    def settled(self, name, pred, limit=10):
        """(True, the census) once pred holds of it, else (False, the last census read) after
        limit seconds: pictures and layouts settle a few turns after the first paint."""
        end, last = time.time() + limit, None
        while True:
            last = self.census(name)
            try:
                ok = bool(last["nodes"]) and pred(last)
            except (KeyError, TypeError, IndexError):
                ok = False
            if ok or time.time() > end:
                return ok, last
            time.sleep(0.2)

    def holds(self, name, check, picture_check=None, label=None):
        """Whether check of the census (and picture_check of the census and a picture taken
        then: it is taken again while the drawing has not settled) comes to hold; the last
        picture is kept under label (else name), the census shown when it never held."""
        def both(c):
            return check(c) and (picture_check is None or picture_check(c, self.picture(name, label or name)))
        ok, c = self.settled(name, both)
        self.picture(name, label or name)
        if not ok:
            print("FAIL: %s" % (label or name))
            show(c)
        return ok


class Xvfb:
    """A virtual display of its own, on a number the X server picks itself and writes to a pipe
    (so tests side by side never race for one); ended on leaving, its socket and lock file with
    it."""

    def __init__(self):
        import select
        r, w = os.pipe()
        self.proc = start(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(w,))
        os.close(w)
        got = b""
        end = time.time() + 30
        try:
            while not got.endswith(b"\n") and time.time() < end:
                ready, _, _ = select.select([r], [], [], max(0, end - time.time()))
                c = os.read(r, 16) if ready else b""
                if not c:
                    break
                got += c
        finally:
            os.close(r)
        if not got.strip().isdigit():
            self.end()
            fail("Xvfb did not start")
        self.display = ":%d" % int(got)

    def __enter__(self):
        return self

    def end(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait()

    def __exit__(self, *exc):
        self.end()


def socket_call(path, method, params):
    """One request on a connection of its own, its result envelope."""
    peer = Peer(path)
    try:
        return peer.result(method, params)
    finally:
        peer.s.close()


def record_shipped(system):
    """The list a build writes of the packages it shipped (tovras/SHA256SUMS beside the system
    directory), naming every *.tovra now in system: the program installs only those."""
    import hashlib
    lines = []
    for name in sorted(os.listdir(system)):
        if name.endswith(".tovra"):
            with open(os.path.join(system, name), "rb") as f:
                lines.append("%s  %s\n" % (hashlib.sha256(f.read()).hexdigest(), name))
    with open(os.path.join(os.path.dirname(system), "SHA256SUMS"), "w") as f:
        f.write("".join(lines))


def bundle(tmp, packages):
    """The tovras the program installs as it starts: {app id: archive} in tmp's resources, as a
    build ships them."""
    system = os.path.join(tmp, "res", "tovras", "system")
    os.makedirs(system, exist_ok=True)
    for app_id, data in packages.items():
        with open(os.path.join(system, app_id + ".tovra"), "wb") as f:
            f.write(data)
    record_shipped(system)


def reach_env(tmp, drop=(), **values):
    """The program's environment under tmp (data, a home whose first run is done, resources and
    configuration), secrets in memory and the test reach on, with values on top."""
    home = os.path.join(tmp, "home")
    first_run_done(home)
    os.makedirs(os.path.join(tmp, "res", "tovras", "system"), exist_ok=True)
    return offscreen_env(drop=drop, TOVRA_DATA_DIR=os.path.join(tmp, "data"), HOME=home,
                         TOVRA_RESOURCES_DIR=os.path.join(tmp, "res"), TOVRA_TEST_SECRETS="memory",
                         XDG_CONFIG_HOME=os.path.join(tmp, "config"), TOVRA_TEST_REACH="1", **values)


def registry_indexes(root, entries):
    """A registry directory's catalogue of the entries, and an empty plugin index."""
    os.makedirs(os.path.join(root, "tovras"), exist_ok=True)
    with open(os.path.join(root, "tovras", "index.json"), "w") as f:
        json.dump({"tovras": entries}, f)
    os.makedirs(os.path.join(root, "plugins"), exist_ok=True)
    with open(os.path.join(root, "plugins", "index.json"), "w") as f:
        json.dump({"plugins": []}, f)


def window_picture(peer, app_id, name):
    """A picture of the tovra's window into the directory TOVRA_PICTURES names, when it names
    one: its path, else None."""
    out_dir = os.environ.get("TOVRA_PICTURES")
    if not out_dir:
        return None
    os.makedirs(out_dir, exist_ok=True)
    path = os.path.join(out_dir, name)
    peer.call("window.screenshot", {"app_id": app_id, "out_path": path})
    return path


def pictures_side_by_side(paths, name):
    """The pictures window_picture took, side by side under TOVRA_PICTURES as name."""
    out_dir = os.environ.get("TOVRA_PICTURES")
    if out_dir and all(paths):
        side_by_side(paths, os.path.join(out_dir, name))


def png_pixels(path):
    """(width, height, rows of bytes per pixel) of an 8-bit, non-interlaced RGB or RGBA PNG, as the
    program writes its pictures."""
    import zlib
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("%s is no PNG" % path)
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                fail("%s: a PNG kind this reader does not read" % path)
            bpp = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw, stride, rows, prev = zlib.decompress(idat), width * bpp, [], bytearray(width * bpp)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows


def png_rgb(path):
    """(width, height, rows of (r, g, b)) of a picture png_pixels reads."""
    width, height, rows = png_pixels(path)
    bpp = len(rows[0]) // width if rows and width else 3
    return width, height, [[tuple(row[x * bpp:x * bpp + 3]) for x in range(width)] for row in rows]


def side_by_side(paths, out):
    """One RGB PNG of the pictures at paths put next to each other, top-aligned on white."""
    import zlib
    pictures = []
    for path in paths:
        width, height, rows = png_pixels(path)
        bpp = len(rows[0]) // width if rows else 3
        pictures.append((width, height, [row if bpp == 3 else b"".join(row[x:x + 3] for x in range(0, len(row), 4))
                                         for row in rows]))
    gap = 16
    height = max(h for _, h, _ in pictures)
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for i, (w, h, rows) in enumerate(pictures):
            raw += rows[y] if y < h else b"\xff" * (w * 3)
            if i + 1 < len(pictures):
                raw += b"\xff" * (gap * 3)
    width = sum(w for w, _, _ in pictures) + gap * (len(pictures) - 1)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    with open(out, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(bytes(raw), 6)) + chunk(b"IEND", b""))


def distinct_colours(path, most=64):
    """How many colours a picture shows, counted up to most (a blank one shows one)."""
    width, height, rows = png_pixels(path)
    bpp = len(rows[0]) // width if rows else 4
    seen = set()
    for row in rows[::7]:
        for x in range(0, width * bpp, bpp * 5):
            seen.add(row[x:x + 3])
            if len(seen) >= most:
                return most
    return len(seen)


def eval_in(peer, app_id, js):
    """What window.eval gives for js in the tovra's page: its result, or the whole answer when
    it failed."""
    r = peer.result("window.eval", {"app_id": app_id, "js": js})
    return r["data"]["result"] if r.get("ok") else r
