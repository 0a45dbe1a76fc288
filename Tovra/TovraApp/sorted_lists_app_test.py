#!/usr/bin/env python3
"""Sorted live lists in the program under a virtual display, natively and on the page: a window
with one DataList per sort (up and down, on a number field that is indexed and a text field that
is not, with and without a limit) follows creates, updates and deletes made by another client
that move rows across the visible ones, each list drawing the rows its query returns, in its
order. Then each collection is filled to 100,000 records (bulk rows written into the database
beside the program, the last thousand created through the socket while the windows are open):
the lists show the right first rows in order, the record written last first, and the windows,
their snapshots and the data actions still answer.
With TOVRA_PICTURES set to a directory both windows are pictured there at 100,000 records."""
import json
import os
import random
import sqlite3
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from app_test_support import TestProgram, Xvfb, fail  # noqa: E402

APP = sys.argv[1]
WEB = sys.argv[2]

# (sort, query): every list of the window, in page order.
SORTS = [
    # The store's $contains: ASCII letters without regard to case.
    ("title holding LI, up, 3", {"where": {"title": {"$contains": "LI"}}, "orderBy": [{"field": "title"}], "limit": 3}),
    ("n down, 5", {"orderBy": [{"field": "n", "direction": "desc"}], "limit": 5}),
    ("n up, 5", {"orderBy": [{"field": "n", "direction": "asc"}], "limit": 5}),
    ("title up, 4", {"orderBy": [{"field": "title"}], "limit": 4}),
    ("title down", {"orderBy": [{"field": "title", "direction": "desc"}]}),
]
SHOWN = 3  # rows of a list without a limit that are compared (what is built of it at least)
FULL = int(os.environ.get("SORTED_FULL", "100000"))


def manifest(app_id, renderer):
    m = {"id": app_id, "version": "1.0.0", "name": app_id, "permissions": ["data:read", "data:write"],
         "window": {"width": 900, "height": 760},
         "collections": {"items": {"schema": {"title": {"type": "string"}, "n": {"type": "number"}},
                                   "indexes": ["n"]}}}
    if renderer:
        m["renderer"] = renderer
    return m


UI = {"type": "Page", "props": {"title": "Sorted"}, "children": [
    {"type": "DataList", "props": {"collection": "items", "query": q},
     "item": {"type": "Text", "props": {"content": {"op": "bind_item", "field": "title"}}}}
    for _, q in SORTS]}


def expected(records, query, shown=SHOWN):
    key = query["orderBy"][0]
    rows = list(records.values())
    for field, cond in query.get("where", {}).items():
        rows = [r for r in rows if cond["$contains"].lower() in r[field].lower()]
    rows = sorted(rows, key=lambda r: r[key["field"]], reverse=key.get("direction") == "desc")
    return [r["title"] for r in rows[:query.get("limit", shown)]]


def drawn(census, by_frame=True):
    """Per list, the titles its rows show, top to bottom as drawn (by_frame), or in the order the
    census lists them."""
    lists = [[] for _ in SORTS]
    for n in census["nodes"]:
        if n["type"] != "Text" or ".item[" not in n["key"] or not n["visible"]:
            continue
        head = n["key"].split(".item[")[0]
        if "children[" not in head:
            continue
        k = int(head.rsplit("children[", 1)[1].rstrip("]"))
        if 0 <= k < len(SORTS):
            lists[k].append((n["frame"][1], n["text"].strip()))
    if not by_frame:
        return [[t for _, t in rows] for rows in lists]
    return [[t for _, t in sorted(rows)] for rows in lists]


def as_wanted(census, records, shown=SHOWN):
    # Natively the census also lists the rows in the order they are drawn: automation reads
    # them so. (The page's census lists its nodes in the order they were made.)
    orders = [("drawn", True)] + ([("listed", False)] if census["renderer"] == "native" else [])
    for how, by_frame in orders:
        for (name, q), rows in zip(SORTS, drawn(census, by_frame)):
            want = expected(records, q, shown)
            have = rows if "limit" in q else rows[:len(want)]
            if have != want:
                return "%s: %s %r, the query returns %r" % (name, how, rows, want)
    return None


def snapshot_lists(snap):
    """Per list, the titles the logic snapshot draws for its rows, in row order."""
    lists = [{} for _ in SORTS]
    for entry in snap["refs"].values():
        path = entry.get("path", "")
        if ".item[" not in path or not path.startswith("ui.children["):
            continue
        k = int(path[len("ui.children["):].split("]")[0])
        i = int(path.split(".item[")[1].split("]")[0])
        if 0 <= k < len(SORTS):
            lists[k][i] = entry.get("resolved_text", "")
    return [[rows[i] for i in sorted(rows)] for rows in lists]


def snapshot_as_drawn(app, app_id, census):
    """An agent's snapshot draws each list's rows as the window does: the same first rows, in order."""
    snap = app.peer.call("view.logic_snapshot", {"app_id": app_id})
    for (name, q), seen, shown in zip(SORTS, snapshot_lists(snap), drawn(census)):
        # A list without a limit is compared over the rows the window is known to have settled.
        n = q.get("limit", SHOWN)
        if seen[:n] != shown[:n]:
            fail("%s (%s): the snapshot draws %r, the window %r" % (name, app_id, seen[:n], shown[:n]))


class Sorted(TestProgram):
    def census(self, app_id):
        return self.peer.call("window.census", {"app_id": app_id})

    def settle(self, app_id, records, what, shown=SHOWN, limit=60):
        last = {}

        def probe():
            last["c"] = self.census(app_id)
            last["why"] = as_wanted(last["c"], records, shown)
            return last["why"] is None
        end = time.time() + limit
        while not probe():
            if time.time() > end:
                fail("%s (%s): %s" % (what, app_id, last["why"]))
            time.sleep(0.1)
        return last["c"]


def moves(app, app_id, records, rng):
    """Creates, updates and deletes from this client that move rows across the visible ones; each
    list must draw what its query returns after every step."""
    p = app.peer

    def create(title, n):
        r = p.call("data.create", {"app_id": app_id, "collection": "items", "data": {"title": title, "n": n}})
        records[r["id"]] = {"title": title, "n": n}
        return r["id"]

    def update(rid, **data):
        p.call("data.update", {"app_id": app_id, "collection": "items", "id": rid, "patch": data})
        records[rid].update(data)

    def delete(rid):
        p.call("data.delete", {"app_id": app_id, "collection": "items", "id": rid})
        del records[rid]

    def by(field, desc):
        return sorted(records, key=lambda r: records[r][field], reverse=desc)

    steps = [
        ("a record that sorts first on n and last on title", lambda: create("zz top", 1000)),
        ("a record that sorts first on title and last on n", lambda: create("aa first", -5)),
        ("the lowest n raised to the top", lambda: update(by("n", False)[0], n=2000)),
        ("the top title moved to the bottom", lambda: update(by("title", True)[0], title="a bottom")),
        ("a visible row deleted: the next moves in", lambda: delete(by("n", True)[1])),
        ("a row from out of sight into the middle", lambda: update(by("n", True)[-1], n=records[by("n", True)[2]]["n"] + 1)),
        ("the first on n deleted", lambda: delete(by("n", True)[0])),
        ("a burst of creates", lambda: [create("burst %02d" % i, 3000 + i) for i in range(20)]),
    ]
    for what, step in steps:
        step()
        snapshot_as_drawn(app, app_id, app.settle(app_id, records, what))


def fill(app, app_id, records, rng):
    """To FULL records: bulk rows beside the program, then the last thousand through the socket,
    each with a higher n than all before, so the last written sorts first."""
    bulk = FULL - len(records) - 1000
    db = sqlite3.connect(os.path.join(app.data, "tovra.sqlite3"), timeout=60)
    now = int(time.time() * 1000)
    rows = []
    for i in range(bulk):
        n = rng.randrange(-10**6, 10**6)
        title = "bulk %06d" % i
        rid = "BULK%s%019d" % (app_id[-3:].upper(), i)
        records[rid] = {"title": title, "n": n}
        rows.append((rid, app_id, "items", json.dumps({"title": title, "n": n}), now + i, now + i))
    with db:
        db.executemany("INSERT INTO records(id, app_id, collection, data_json, created_at, updated_at) "
                       "VALUES(?,?,?,?,?,?)", rows)
    db.close()
    p = app.peer
    import struct
    from app_test_support import recv_exact
    last = None
    # Sent fifty at a time ahead of their answers, as a busy client would.
    for start in range(0, 1000, 50):
        ids = {p.send("data.create", {"app_id": app_id, "collection": "items",
                                      "data": {"title": "late %04d" % i, "n": 2 * 10**6 + i}})
               for i in range(start, start + 50)}
        while ids:
            v = json.loads(recv_exact(p.s, struct.unpack(">I", recv_exact(p.s, 4))[0]))
            if v.get("id") not in ids:
                continue
            ids.discard(v["id"])
            r = v["result"]
            if not r.get("ok"):
                fail("a create answered %r" % r)
            records[r["data"]["id"]] = dict(r["data"]["data"])
            last = r["data"]["data"]["title"]
    if last != "late 0999":
        fail("the creates answered out of order: last %r" % last)
    listed = p.call("data.list", {"app_id": app_id, "collection": "items", "query": {"limit": 1000, "offset": FULL - 1000}})
    if len(listed["items"]) != 1000 or listed["has_more"]:
        fail("the collection does not hold %d records: %r" % (FULL, (len(listed["items"]), listed["has_more"])))


def main():
    rng = random.Random(55)
    with tempfile.TemporaryDirectory() as tmp, Xvfb() as x:
        app = Sorted(APP, tmp, WEB, DISPLAY=x.display)
        try:
            apps = [("sorted-native", "native"), ("sorted-web", "web")]
            stores = {}
            for app_id, renderer in apps:
                app.install(manifest(app_id, renderer), UI)
                records = {}
                for i in range(30):
                    r = app.peer.call("data.create", {"app_id": app_id, "collection": "items",
                                                      "data": {"title": "%s %02d" % (rng.choice(["kiwi", "fig", "lime", "plum", "Lily", "olive"]), i),
                                                               "n": rng.randrange(0, 500) * 100 + i}})
                    records[r["id"]] = dict(r["data"])
                stores[app_id] = records
                app.peer.call("window.open", {"app_id": app_id, "wait_ready": True, "timeout_ms": 30000})
                c = app.settle(app_id, records, "the first drawing")
                want = renderer
                if c["renderer"] != want:
                    fail("%s is drawn by %r" % (app_id, c["renderer"]))
            for app_id, _ in apps:
                moves(app, app_id, stores[app_id], rng)
            for app_id, _ in apps:
                fill(app, app_id, stores[app_id], rng)
            for app_id, _ in apps:
                c = app.settle(app_id, stores[app_id], "the lists at %d records" % FULL, limit=120)
                first = drawn(c)[1]
                if first[0] != "late 0999":
                    fail("%s: the record written last is not first: %r" % (app_id, first))
                # Still answering: the snapshot, a read and a write, and the list after it.
                snapshot_as_drawn(app, app_id, c)
                r = app.peer.call("data.create", {"app_id": app_id, "collection": "items",
                                                  "data": {"title": "the very last", "n": 10**7}})
                stores[app_id][r["id"]] = {"title": "the very last", "n": 10**7}
                app.settle(app_id, stores[app_id], "a create at %d records" % FULL, limit=120)
                out = os.environ.get("TOVRA_PICTURES")
                if out:
                    os.makedirs(out, exist_ok=True)
                    app.peer.call("window.screenshot", {"app_id": app_id,
                                                        "out_path": os.path.join(out, "%s-100k.png" % app_id)})
            app.stop()
        finally:
            if app.proc.poll() is None:
                app.proc.kill()
    print("sorted lists: ok")


if __name__ == "__main__":
    main()
