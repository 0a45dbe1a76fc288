"""What the Qt program's end-to-end tests share: failing, a package archive, the host's log
lines and the socket's frames."""
import atexit
import io
import json
import struct
import subprocess
import sys
import tarfile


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


def package_of(app_id, name):
    """A .tovra archive (tar.gz) of a minimal tovra."""
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:gz") as tar:
        for entry, text in (("app.json", json.dumps({"id": app_id, "version": "1.0.0", "name": name})),
                            ("ui.json", json.dumps({"type": "Page"}))):
            data = text.encode()
            info = tarfile.TarInfo(entry)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    return buf.getvalue()


def host_line(line):
    """The host's own lines come through the core's log with their scope in front."""
    prefix = "info(host): "
    return line[len(prefix):] if line.startswith(prefix) else line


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
