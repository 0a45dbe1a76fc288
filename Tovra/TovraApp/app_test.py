#!/usr/bin/env python3
"""The Qt program offscreen: the start-up lines, the shipped packages installed, the retire
done once per data directory, an unopenable data directory survived, and SIGINT and SIGTERM
ending it with status 0."""
import io
import json
import os
import signal
import subprocess
import sys
import tarfile
import tempfile
import time

APP = sys.argv[1]


def fail(why):
    print("FAIL:", why)
    sys.exit(1)


def package(app_id):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:gz") as tar:
        for name, text in (("app.json", json.dumps({"id": "shipped-" + app_id, "version": "1.0.0", "name": app_id.upper()})),
                           ("ui.json", json.dumps({"type": "Page"}))):
            data = text.encode()
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    return buf.getvalue()


def host_line(line):
    """The host's own lines come through the core's log with their scope in front."""
    prefix = "info(host): "
    return line[len(prefix):] if line.startswith(prefix) else line


def run(data_dir, resources, sig, locale=None):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(TOVRA_DATA_DIR=data_dir, TOVRA_RESOURCES_DIR=resources, QT_QPA_PLATFORM="offscreen",
               XDG_CONFIG_HOME=os.path.join(os.path.dirname(resources), "config"))
    if locale:
        env["TOVRA_LOCALE"] = locale
    proc = subprocess.Popen([APP], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    # Up and listing once the tray line is out (it comes after the installs and the list).
    deadline = time.time() + 120
    err_lines = []
    while time.time() < deadline:
        line = proc.stderr.readline()
        if not line:
            break
        err_lines.append(host_line(line.rstrip("\n")))
        if host_line(line).startswith("[tray]"):
            break
    proc.send_signal(sig)
    out, rest = proc.communicate(timeout=120)
    err_lines += [host_line(l) for l in rest.splitlines()]
    if proc.returncode != 0:
        fail("exit status %d\n%s\n%s" % (proc.returncode, out, "\n".join(err_lines)))
    return out.splitlines(), err_lines


def main():
    with tempfile.TemporaryDirectory() as tmp:
        resources = os.path.join(tmp, "res")
        system = os.path.join(resources, "tovras", "system")
        os.makedirs(system)
        with open(os.path.join(system, "a.tovra"), "wb") as f:
            f.write(package("a"))
        with open(os.path.join(system, "b.txt"), "w") as f:
            f.write("not a package")
        with open(os.path.join(system, "c.tovra"), "wb") as f:
            f.write(package("c"))
        data = os.path.join(tmp, "data")

        out, err = run(data, resources, signal.SIGINT)
        if not out or not out[0].startswith("tovra: no display (DISPLAY and WAYLAND_DISPLAY are unset)"):
            fail("no-display line missing: %r" % out)
        if not any(l.startswith("tovra ") and l.endswith(": user runtime on " + data) for l in out):
            fail("runtime line missing: %r" % out)
        if ("tovra: socket %s/tovra.sock (Ctrl-C stops it)" % data) not in out:
            fail("socket line missing: %r" % out)
        retires = [l for l in err if l.startswith("[retire] removed superseded system tovra: ")]
        if len(retires) != 2:
            fail("want two retire lines: %r" % err)
        for want in ("[bundled-install] a ok", "[bundled-install] c ok"):
            if want not in err:
                fail("missing %r in %r" % (want, err))
        if any("[bundled-install] b" in l for l in err):
            fail("b.txt was sent")
        tray = [l for l in err if l.startswith("[tray]")]
        if not tray or "[A]" not in tray[0] or "[C]" not in tray[0] or "[Quit Tovra]" not in tray[0]:
            fail("tray menu line: %r" % tray)

        out, err = run(data, resources, signal.SIGTERM)
        if any(l.startswith("[retire]") for l in err):
            fail("retired again at the second start: %r" % err)

        bad = os.path.join(tmp, "a-file")
        with open(bad, "w") as f:
            f.write("x")
        out, err = run(bad, resources, signal.SIGINT)
        for want in ("[local-runtime] tovra_open(%s) FAILED" % bad,
                     "[user-runtime] LocalTovraClient init FAILED (tovra_open returned nil)",
                     "[bundled-install] no userClient; daemon not ready"):
            if want not in err:
                fail("missing %r in %r" % (want, err))
        tray = [l for l in err if l.startswith("[tray]")]
        if not tray or "[Runtime not available]" not in tray[0]:
            fail("tray line without the runtime: %r" % tray)
        with open(bad) as f:
            if f.read() != "x":
                fail("the file was changed")
    print("ok")


main()
