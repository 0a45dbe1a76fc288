#!/usr/bin/env python3
"""The Qt program offscreen: the start-up lines, the shipped packages installed, the retire
done once per data directory, an unopenable data directory survived, SIGINT and SIGTERM
ending it with status 0, the Japanese texts from the tables beside the program, and the
list reloaded when the session bus says it changed. Then its windows: "window.open" over the
socket opens a native tovra and waits for its first paint, the window's frame reaches
open_windows.json, the next start reopens it, and a window opened onto a development runtime
closes when that runtime stops."""
import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from app_test_support import (Program, archive, bundle, fail, first_run_done, hello_page, host_line, offscreen_env,
                              socket_call, start)

APP = sys.argv[1]


def package(app_id, **manifest):
    app = {"id": "shipped-" + app_id, "version": "1.0.0", "name": app_id.upper()}
    app.update(manifest)
    return archive(app, hello_page())


def app_env(data_dir, resources, locale=None, bus=None, home=None):
    env = offscreen_env(drop=("TOVRA_RESOURCES_DIR",), TOVRA_DATA_DIR=data_dir,
                        XDG_CONFIG_HOME=os.path.join(os.path.dirname(data_dir), "config"))
    if resources:
        env["TOVRA_RESOURCES_DIR"] = resources
    if home:
        env["HOME"] = home
    if locale:
        env["TOVRA_LOCALE"] = locale
    if bus:
        env["DBUS_SESSION_BUS_ADDRESS"] = bus
    return env


def run(data_dir, resources, sig, locale=None):
    env = app_env(data_dir, resources, locale)
    proc = start([APP], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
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
        bundle(tmp, {"a": package("a"), "c": package("c"), "d": package("d")})
        resources = os.path.join(tmp, "res")
        system = os.path.join(resources, "tovras", "system")
        with open(os.path.join(system, "b.txt"), "w") as f:
            f.write("not a package")
        # What another process (or a tovra through host.spawn) put there after the build: a
        # package of its own asking for every right, and a shipped one changed.
        with open(os.path.join(system, "zz-planted.tovra"), "wb") as f:
            f.write(package("zz", permissions=["fs:read", "fs:write", "data:read", "data:write", "notifications:post"]))
        with open(os.path.join(system, "d.tovra"), "wb") as f:
            f.write(package("d", name="D2", permissions=["fs:write"]))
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
        for want in ("[bundled-install] b.txt refused: not one of the packages this build shipped",
                     "[bundled-install] zz-planted.tovra refused: not one of the packages this build shipped",
                     "[bundled-install] d.tovra refused: its sha256 is not the one this build shipped"):
            if want not in err:
                fail("missing %r in %r" % (want, err))
        if any(l.startswith(("[bundled-install] b ", "[bundled-install] zz-planted ", "[bundled-install] d ")) for l in err):
            fail("a file the build did not ship was installed: %r" % err)
        tray = [l for l in err if l.startswith("[tray]")]
        if not tray or "[A]" not in tray[0] or "[C]" not in tray[0] or "[Quit Tovra]" not in tray[0] \
                or "[ZZ]" in tray[0] or "D2" in tray[0]:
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

        # No resources directory named: the tables beside the program, in Japanese.
        out, err = run(os.path.join(tmp, "data-ja"), None, signal.SIGINT, locale="ja")
        tray = [l for l in err if l.startswith("[tray]")]
        if not tray or "[Tovra を探す…]" not in tray[0] or "[Tovra を終了]" not in tray[0]:
            fail("tray line not in Japanese: %r" % tray)
        if "[tovra-list] no session bus: the list follows this program's own runtime only" not in err:
            fail("no-bus line missing: %r" % err)

        bus_reload(tmp, resources)
    windows()
    print("ok")


def bus_reload(tmp, resources):
    """On a private session bus: a removal by another client of the runtime reloads the
    tray's list, and so does the signal sent by another process."""
    daemon = shutil.which("dbus-daemon")
    sender = shutil.which("dbus-send")
    if not daemon or not sender:
        print("no dbus-daemon: the bus part is skipped")
        return
    bus = start([daemon, "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    try:
        address = bus.stdout.readline().strip()
        data = os.path.join(tmp, "data-bus")
        env = app_env(data, resources, bus=address)
        proc = start([APP], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(host_line(l.rstrip("\n"))) for l in proc.stderr],
                         daemon=True).start()
        seen = []

        def trays():
            return [l for l in seen if l.startswith("[tray]")]

        def wait_tray(n):
            deadline = time.time() + 120
            while time.time() < deadline and len(trays()) < n:
                try:
                    seen.append(lines.get(timeout=1))
                except queue.Empty:
                    pass
            if len(trays()) < n:
                fail("want %d tray lines: %r" % (n, seen))

        wait_tray(1)
        if "[A]" not in trays()[0]:
            fail("the shipped tovra is not listed: %r" % trays())
        result = socket_call(os.path.join(data, "tovra.sock"), "tovra.uninstall", {"app_id": "shipped-a"})
        if not result or not result.get("ok"):
            fail("removal over the socket: %r" % result)
        # The start-up's own installs may have reloaded the list once more: the removal shows
        # in a later line.
        def removed():
            return [i for i, t in enumerate(trays()) if "[A]" not in t and "[C]" in t]

        deadline = time.time() + 120
        while not removed() and time.time() < deadline:
            wait_tray(len(trays()) + 1)
        if not removed():
            fail("the list did not follow the removal: %r" % trays())
        seen_before_signal = len(trays())
        subprocess.run([sender, "--session", "--type=signal", "/dev/tovra/app/tovra", "dev.tovra.app.tovra.changed"],
                       env=env, check=True)
        wait_tray(seen_before_signal + 1)
        if any("no session bus" in l for l in seen):
            fail("bus not heard: %r" % seen)
        proc.send_signal(signal.SIGINT)
        proc.communicate(timeout=120)
        if proc.returncode != 0:
            fail("exit status %d on the bus" % proc.returncode)
    finally:
        bus.terminate()
        bus.wait()


def environment(data_dir, resources, home):
    return app_env(data_dir, resources, home=home)


class App(Program):
    def __init__(self, data, resources, home):
        super().__init__(APP, environment(data, resources, home))


def windows():
    with tempfile.TemporaryDirectory() as tmp:
        bundle(tmp, {"nat": package("nat", renderer="native", window={"resizable": True})})
        resources = os.path.join(tmp, "res")
        home = os.path.join(tmp, "home")
        first_run_done(home)
        data = os.path.join(tmp, "data")
        store = os.path.join(home, ".tovra", "open_windows.json")
        # A data directory for the development runtime with the tovra in it: a first start of
        # the program installs its shipped packages there (only the host's own installs are
        # trusted without asking).
        dev_data = os.path.join(tmp, "dev-data")
        app = App(dev_data, resources, home)
        app.wait_line(lambda l: l.startswith("[tray]"))
        app.stop()

        app = App(data, resources, home)
        peer = app.connect(data)
        answer = peer.call("window.open", {"app_id": "shipped-nat", "wait_ready": True})
        opened = time.time()
        if answer != {"opened": True, "ready": True}:
            fail("window.open answered %r" % answer)
        app.wait_line(lambda l: l == "pick app=shipped-nat scope=default resolved=native "
                                    "(manifest=native override=nil initial=nil)")
        while not os.path.exists(store) or "shipped-nat" not in open(store).read():
            if time.time() - opened > 30:
                fail("no frame in open_windows.json")
            time.sleep(0.02)
        print("frame in open_windows.json %.2f s after the answer" % (time.time() - opened))
        frames = json.load(open(store))
        if [e["appId"] for e in frames] != ["shipped-nat"] or frames[0]["width"] < 280:
            fail("open_windows.json: %r" % frames)
        if oct(os.stat(store).st_mode & 0o777) != "0o600":
            fail("open_windows.json can be read by others")

        # A development runtime, a window onto it, then its end.
        dev_sock = os.path.join(tmp, "dev.sock")
        pid = peer.call("daemon.spawn", {"data_dir": dev_data, "socket": dev_sock, "label": "t"})["pid"]
        peer.call("window.open_remote", {"app_id": "shipped-nat", "socket": dev_sock, "renderer": "native"})
        app.wait_line(lambda l: l.startswith("pick app=shipped-nat scope=remote:dev.sock resolved=native"))
        peer.call("daemon.stop", {"pid": pid})
        app.wait_line(lambda l: l == "[tovra-window] dev daemon disconnected; closing remote window shipped-nat "
                                    "(remote:dev.sock)")
        app.stop()
        # The remote window replaced the first one, and its close forgot the frame.
        if json.load(open(store)) != []:
            fail("the closed window's frame stayed: %s" % open(store).read())

        # A saved frame reopens its window at the next start.
        with open(store, "w") as f:
            json.dump([{"appId": "shipped-nat", "x": 40, "y": 30, "width": 500, "height": 600}], f)
        app = App(data, resources, home)
        app.wait_line(lambda l: l.startswith("pick app=shipped-nat scope=default resolved=native"))
        app.stop()


main()
