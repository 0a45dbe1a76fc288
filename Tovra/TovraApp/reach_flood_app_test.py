#!/usr/bin/env python3
"""Many clients of the test reach at once against the program offscreen. "open": twenty clients
each ask window.open with wait_ready of a tray tovra, then of a tovra behind its login gate, all at
the same moment: each is answered exactly once, and none waits much longer than the first answer
(the spread is printed). "flood": fifty connections ask window.census and intent.fire of a native
window's buttons as fast as they are answered while the window changes under them (its buttons
rewrite its text, and a second window opens and closes): every call is answered once, with a
census or a press (or, while the other window stands over the button, the real press's own
error), and a fresh client is answered throughout. "pictures": a native tovra whose script stores
a 40 MiB data: URL picture (refused by the bridge's request cap, the record never made) and then
two hundred of about 1 MB each, listed as Images: the window keeps answering, every row it draws
shows its placeholder (the bytes are no picture), and the program's resident memory is printed and
stays within a bound."""
import json
import os
import shutil
import socket
import struct
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from app_test_support import Peer, Program, archive, bundle, fail, hello_page, reach_env, recv_exact, run_part  # noqa: E402

APP = sys.argv[1]
PART = sys.argv[2]


def answers(peer, limit):
    """Every frame that arrives within limit seconds: (id, result)."""
    got = []
    peer.s.settimeout(0.2)
    end = time.time() + limit
    while time.time() < end:
        try:
            head = recv_exact(peer.s, 4)
        except (socket.timeout, TimeoutError):
            continue
        v = json.loads(recv_exact(peer.s, struct.unpack(">I", head)[0]))
        if "id" in v:
            got.append((v["id"], v.get("result")))
    peer.s.settimeout(120)
    return got


def together(sock, n, method, params, limit=40):
    """n clients send the same call at once; for each, its answers and the seconds to the first."""
    peers = [Peer(sock) for _ in range(n)]
    go = threading.Barrier(n)
    out = [None] * n

    def one(i):
        go.wait()
        started = time.time()
        peers[i].send(method, params)
        first = None
        got = []
        end = started + limit
        peers[i].s.settimeout(0.2)
        while time.time() < end and (first is None or time.time() < first + started + 1.5):
            try:
                head = recv_exact(peers[i].s, 4)
            except (socket.timeout, TimeoutError):
                continue
            v = json.loads(recv_exact(peers[i].s, struct.unpack(">I", head)[0]))
            if "id" in v:
                got.append(v.get("result"))
                if first is None:
                    first = time.time() - started
        out[i] = (got, first)

    threads = [threading.Thread(target=one, args=(i,)) for i in range(n)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(limit + 10)
    for p in peers:
        p.s.close()
    return out


TRAY_UI = {"type": "Tray", "props": {"id": "clock"},
           "label": {"type": "TrayLabel", "children": [{"type": "Text", "props": {"content": "42"}}]},
           "popover": {"type": "TrayPopover", "children": [{"type": "Text", "props": {"content": "tick"}}]}}


def ready_in(answer):
    inner = answer.get("data")
    return (inner if isinstance(inner, dict) else answer).get("ready") is True


def open_at_once(tmp):
    bundle(tmp, {
        "clock": archive({"id": "clock", "version": "1.0.0", "name": "Clock", "renderer": "native"}, TRAY_UI),
        "gated": archive({"id": "gated", "version": "1.0.0", "name": "Gated", "renderer": "native",
                          "auth": {"groups": [{"fields": [{"key": "user", "label": "User", "required": True}]}]}},
                         hello_page("inside")),
    })
    app = Program(APP, reach_env(tmp, TOVRA_LOCALE="en"))
    app.connect(os.path.join(tmp, "data"))
    sock = os.path.join(tmp, "data", "tovra.sock")
    # Each open is answered once, ready (a tray tovra once its popover has painted, the gated one
    # once its gate has), and none waits behind another.
    for app_id, limit in (("clock", 3000), ("gated", 20000)):
        out = together(sock, 20, "window.open", {"app_id": app_id, "wait_ready": True, "timeout_ms": limit})
        firsts = [f for _, f in out if f is not None]
        counts = [len(g) for g, _ in out]
        print("%s: 20 opens at once answered %r times each, first %.2f s, last %.2f s; answers %s"
              % (app_id, sorted(set(counts)), min(firsts or [0]), max(firsts or [0]),
                 sorted({json.dumps(g[0], sort_keys=True) for g, _ in out if g})))
        if counts != [1] * 20:
            fail("%s: the opens were answered %r times" % (app_id, counts))
        bad = [g[0] for g, _ in out if not g[0].get("ok") or not ready_in(g[0])]
        if bad:
            fail("%s: opens answered %r" % (app_id, bad[:3]))
        if max(firsts) > min(firsts) + 5.0:
            fail("%s: an open waited %.1f s behind the first" % (app_id, max(firsts) - min(firsts)))
    # The program still answers, and each tovra has one window.
    if not app.peer.result("tovra.list", {}).get("ok"):
        fail("the program stopped answering")
    app.stop()


def flood(tmp):
    ui = {"type": "Page", "children": [
        {"type": "Text", "props": {"content": {"op": "state", "path": "/state/mode"}}},
        {"type": "Button", "props": {"label": "One", "onClick": {"action": "setState",
                                                                  "params": {"path": "/state/mode", "value": "one"}}}},
        {"type": "Button", "props": {"label": "Two", "onClick": {"action": "setState",
                                                                  "params": {"path": "/state/mode", "value": "two"}}}}]}
    bundle(tmp, {
        "busy": archive({"id": "busy", "version": "1.0.0", "name": "Busy", "renderer": "native",
                         "state": {"mode": "start"}}, ui),
        "other": archive({"id": "other", "version": "1.0.0", "name": "Other", "renderer": "native"}, hello_page()),
    })
    app = Program(APP, reach_env(tmp, TOVRA_LOCALE="en"))
    app.connect(os.path.join(tmp, "data"))
    sock = os.path.join(tmp, "data", "tovra.sock")
    peer = app.peer
    r = peer.result("window.open", {"app_id": "busy", "wait_ready": True})
    if not r.get("ok"):
        fail("window.open answered %r" % r)
    snap = peer.call("view.logic_snapshot", {"app_id": "busy"})
    refs = sorted(ref for ref, e in snap["refs"].items() if e.get("role") == "button")
    if len(refs) != 2:
        fail("the buttons' refs: %s" % snap["text"][:2000])

    stop = threading.Event()
    tally = {"census": 0, "fire": 0, "covered": 0, "errors": 0, "unanswered": 0}
    errors = []
    lock = threading.Lock()

    def client(i):
        p = Peer(sock)
        n = 0
        while not stop.is_set():
            n += 1
            if n % 2:
                method, params = "window.census", {"app_id": "busy"}
            else:
                method, params = "intent.fire", {"app_id": "busy", "ref": refs[(i + n) % 2]}
            try:
                r = p.result(method, params)
            except Exception as e:  # noqa: BLE001
                with lock:
                    tally["unanswered"] += 1
                    errors.append(repr(e))
                return
            with lock:
                if r.get("ok"):
                    tally["census" if method == "window.census" else "fire"] += 1
                elif method == "intent.fire" and r.get("error", {}).get("code") == "REAL_TAP_FAILED":
                    # The other window stood over the button at that moment: a real press
                    # cannot reach it, and says so.
                    tally["covered"] += 1
                else:
                    tally["errors"] += 1
                    errors.append(r)
        p.s.close()

    threads = [threading.Thread(target=client, args=(i,), daemon=True) for i in range(50)]
    for t in threads:
        t.start()
    # A fresh client throughout, and the other window opened and closed under the flood.
    worst = 0.0
    end = time.time() + 8
    other = Peer(sock)
    while time.time() < end:
        started = time.time()
        if not other.result("tovra.list", {}).get("ok"):
            fail("the fresh client was refused")
        worst = max(worst, time.time() - started)
        other.result("window.open", {"app_id": "other"})
        other.result("window.close", {"app_id": "other"})
    stop.set()
    for t in threads:
        t.join(30)
    alive = sum(t.is_alive() for t in threads)
    mode = [n.get("text") for n in peer.call("window.census", {"app_id": "busy"})["nodes"] if n.get("type") == "Text"]
    print("flood: %r, %d clients still waiting, a fresh client's longest wait %.0f ms, the text now %r"
          % (tally, alive, worst * 1000, mode))
    if alive or tally["unanswered"]:
        fail("calls went unanswered: %r" % errors[:3])
    if tally["errors"]:
        fail("calls were refused: %r" % errors[:3])
    if worst > 5.0:
        fail("the fresh client waited %.1f s" % worst)
    if not any(m in ("one", "two") for m in mode):
        fail("the presses did not reach the window: %r" % mode)
    app.stop()


PICTURES_SCRIPT = """
export function fill(args) {
  var made = 0, refused = [];
  var src = 'data:image/png;base64,' + 'A'.repeat(args.bytes);
  for (var i = 0; i < args.count; i++) {
    try { tovra.bridge('pics', 'data.create', { collection: 'pics', data: { src: src, n: i } }); made++; }
    catch (e) { refused.push(String(e.message)); }
  }
  return { made: made, refused: refused.slice(0, 2) };
}
"""


def resident_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def pictures(tmp):
    def press(label, count, size):
        return {"type": "Button", "props": {"label": label, "onClick": {
            "action": "scripts.fill", "params": {"count": count, "bytes": size}}}}

    ui = {"type": "Page", "children": [
        press("Huge", 1, 40 << 20), press("Many", 200, 1000000),
        {"type": "DataList", "props": {"collection": "pics"},
         "item": {"type": "Image", "props": {"src": {"op": "bind_item", "field": "src"}, "width": 20, "height": 20}}}]}
    manifest = {"id": "pics", "version": "1.0.0", "name": "Pics", "renderer": "native",
                "permissions": ["data:read", "data:write"], "scripts": {"js": PICTURES_SCRIPT},
                "collections": {"pics": {"schema": {"src": {"type": "string"}, "n": {"type": "number"}}}}}
    bundle(tmp, {"pics": archive(manifest, ui)})
    app = Program(APP, reach_env(tmp, TOVRA_LOCALE="en"))
    app.connect(os.path.join(tmp, "data"))
    p = app.peer
    if not p.result("window.open", {"app_id": "pics", "wait_ready": True}).get("ok"):
        fail("the window did not open")
    snap = p.call("view.logic_snapshot", {"app_id": "pics"})
    huge, many = sorted(ref for ref, e in snap["refs"].items() if e.get("role") == "button")
    before = resident_mb(app.proc.pid)

    def count():
        """The records the window lists (together they are more than one reply to a client may hold)."""
        c = p.call("window.census", {"app_id": "pics"})
        return sum(1 for n in c["nodes"] if n["type"] == "Image")

    p.call("intent.fire", {"app_id": "pics", "ref": huge})
    time.sleep(2.0)
    if count() != 0:
        fail("a 40 MiB picture was stored")
    p.call("intent.fire", {"app_id": "pics", "ref": many})
    app.until("the first records listed", lambda: count() > 0, limit=40)
    # The list builds the rows it shows; each shows the placeholder, the bytes being no picture.
    peak, worst, drawn, last = before, 0.0, 0, None
    end = time.time() + 20
    while time.time() < end:
        started = time.time()
        c = p.call("window.census", {"app_id": "pics"})
        worst = max(worst, time.time() - started)
        peak = max(peak, resident_mb(app.proc.pid))
        images = [n for n in c["nodes"] if n["type"] == "Image"]
        drawn = sum(1 for n in images if n.get("icon") == "photo")
        if images and drawn == len(images) and len(images) == last:
            break
        last = len(images)
        time.sleep(1.0)
    time.sleep(2.0)
    peak = max(peak, resident_mb(app.proc.pid))
    print("pictures: resident %.0f MB before, at most %.0f MB once 200 records of 1 MB pictures were stored and"
          " listed (%d rows drawn, each its placeholder), the longest census %.0f ms"
          % (before, peak, drawn, worst * 1000))
    if not drawn or drawn != last:
        fail("the rows drawn: %d placeholders of %r" % (drawn, last))
    if worst > 5.0:
        fail("a census took %.1f s" % worst)
    if peak > before + 1500:
        fail("the pictures took %.0f MB" % (peak - before))
    app.stop()


run_part("tovra-reach-flood-", {"open": open_at_once, "flood": flood, "pictures": pictures}, PART)
