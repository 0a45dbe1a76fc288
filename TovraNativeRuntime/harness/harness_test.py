#!/usr/bin/env python3
"""Drives tovra-native-core-harness over its pipes: one request per line, one reply per line,
against a core opened on a fresh data directory."""
import json
import os
import subprocess
import sys
import tempfile


def main():
    harness = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as data:
        env = dict(os.environ, TOVRA_DATA_DIR=data, LANG="en_US.UTF-8", TZ="UTC")
        env.pop("LC_ALL", None)
        proc = subprocess.Popen([harness], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True)

        def ask(req):
            proc.stdin.write(json.dumps(req, ensure_ascii=False) + "\n")
            proc.stdin.flush()
            line = proc.stdout.readline()
            if not line:
                raise SystemExit("harness ended early")
            return json.loads(line)

        def check(name, req, want):
            got = ask(req)
            if got != want:
                failures.append(f"{name}: want {json.dumps(want)} got {json.dumps(got)}")

        for name, req, want in CASES:
            check(name, req, want)
        # Careless and hostile lines: each gets exactly one answer, and the harness goes on.
        for raw in ["not json", "[1]", "{\"op\":\"decode\",\"text\":\"" + "[" * 100000 + "\"}",
                    "{\"op\":\"pointerSet\",\"root\":{},\"pointer\":\"" + "/a" * 100000 + "\",\"value\":1}",
                    "{" * 300 + "}" * 300]:
            proc.stdin.write(raw + "\n")
            proc.stdin.flush()
            reply = json.loads(proc.stdout.readline())
            if "ok" not in reply:
                failures.append(f"no answer to a hostile line: {raw[:40]}")
        check("still answering", {"op": "coerce", "fn": "truthy", "value": 1}, ok(True))
        proc.stdin.close()
        if proc.wait(timeout=60) != 0:
            failures.append("harness exit status")
    for f in failures:
        print(f)
    print(f"{len(CASES) - len(failures)}/{len(CASES)} passed")
    return 1 if failures else 0


def ok(result):
    return {"ok": True, "result": result}


CASES = [
    ("decode", {"op": "decode", "ui": {"type": "Page", "id": "p", "children": [{"type": "Text"}, 3],
                                      "label": {"type": "Text", "props": {"content": "x"}}}},
     ok({"type": "Page", "id": "p", "axPath": "ui",
         "children": [{"type": "Text", "axPath": "ui.children[0]"}],
         "label": {"type": "Text", "props": {"content": "x"}, "axPath": "ui.label"}})),
    ("decode list", {"op": "decode", "text": "[1]"}, ok({"error": "notDictionary"})),
    ("decode no type", {"op": "decode", "ui": {"id": "x"}}, ok({"error": "missingType"})),
    ("decode unreadable", {"op": "decode", "text": "{"}, ok({"error": "unreadable"})),
    ("decode scalar text", {"op": "decode", "text": "\"Page\""}, ok({"error": "unreadable"})),
    ("findNode", {"op": "findNode", "id": "__confirm",
                  "ui": {"type": "Page", "children": [{"type": "Card", "trigger": {"type": "Modal", "id": "__confirm"}}],
                         "fallback": {"type": "Text", "id": "fb"}}},
     ok("ui.children[0].trigger")),
    ("findNode fallback", {"op": "findNode", "id": "fb", "ui": {"type": "Page", "fallback": {"type": "Text", "id": "fb"}}},
     ok(None)),
    ("pointer escape", {"op": "pointerGet", "root": {"a~1": 1}, "pointer": "/a~01"}, ok({"value": 1})),
    ("pointer absent", {"op": "pointerGet", "root": {"a": None}, "pointer": "/a"}, ok({})),
    ("pointerSet pad", {"op": "pointerSet", "root": {"list": [1]}, "pointer": "/list/3", "value": True},
     ok({"list": [1, None, None, True]})),
    ("pointerSet absent", {"op": "pointerSet", "root": {}, "pointer": "/x"}, ok({"x": None})),
    ("pad bound", {"op": "pointerSet", "root": {"form": {"rows": []}}, "pointer": "/form/rows/4000000000", "value": 1},
     ok({"form": {"rows": []}})),
    ("stringify 2^53+1", {"op": "coerce", "fn": "stringify", "value": 9007199254740993}, ok("9007199254740992")),
    ("toNumber space", {"op": "coerce", "fn": "toNumber", "value": " 42"}, ok(0.0)),
    ("toNumber inf", {"op": "coerce", "fn": "toNumber", "value": "inf"}, ok("inf")),
    ("toNumber nan", {"op": "coerce", "fn": "toNumber", "value": "nan"}, ok("nan")),
    ("truthy absent", {"op": "coerce", "fn": "truthy"}, ok(False)),
    ("l10n", {"op": "l10n", "key": "noData", "locale": "zh_Hant_TW"}, ok("暂无数据")),
    ("row write", {"op": "scope", "mirror": True,
                   "scopes": [{"name": "root"}, {"name": "row", "parent": "root", "item": {"id": 1}, "index": 0}],
                   "steps": [{"set": ["row", "/state/sel", 1]}, {"tree": "row"}, {"tree": "root"}]},
     ok({"trees": [{"form": {}, "settings": {}, "state": {"sel": 1}, "t": {}, "item": {"id": 1}, "index": 0},
                   {"form": {}, "settings": {}, "state": {"sel": 1}, "t": {}}],
         "mirror": [["/state/sel", "1"]], "changes": {"root": 1, "row": 1}})),
    ("scope steps", {"op": "scope", "mirror": True, "scopes": [{"name": "r"}, {"name": "d", "parent": "r"}],
                     "steps": [{"assign": ["r", "t", {"hi": "Hallo"}]}, {"setData": ["d", "rows", [1]]},
                               {"applySnapshot": ["r", "{\"state\":{\"a\":1},\"form\":[]}"]},
                               {"release": "r"}, {"set": ["d", "/state/b", 2]}, {"tree": "d"}]},
     ok({"trees": [{"form": {}, "settings": {}, "state": {"b": 2}, "t": {}, "data": {"rows": [1]}}],
         "mirror": [], "changes": {"d": 4, "r": 2}})),
    ("resolve raw", {"op": "resolve", "type": "Text", "props": {}}, ok({"props": {}, "coreCalls": 0})),
    ("resolve currency", {"op": "resolve", "type": "Button", "state": {"state": {"p": 1234.5}},
                          "props": {"label": {"op": "format", "kind": "currency", "value": {"op": "state", "path": "/state/p"}}}},
     ok({"props": {"label": "$1,234.50"}, "coreCalls": 1})),
    ("resolve now", {"op": "resolve", "type": "Text", "now": "2023-11-14T22:13:20Z", "props": {"content": {"op": "now"}}},
     ok({"props": {"content": "2023-11-14T22:13:20Z"}, "coreCalls": 1})),
    ("resolve refused", {"op": "resolve", "type": "Text", "props": {"content": {"op": "bogus"}}},
     ok({"props": {"content": {"op": "bogus"}}, "coreCalls": 1})),
    ("format date", {"op": "format", "value": {"op": "format", "kind": "date", "value": 1700000000, "pattern": "DD.MM.YY HH:mm"}},
     ok("14.11.23 22:13")),
    ("format date ms", {"op": "format", "value": [{"op": "format", "kind": "date", "value": 1700000000000,
                                                    "pattern": "DD.MM.YY HH:mm"}]},
     ok(["14.11.23 22:13"])),
    ("format currency", {"op": "format", "value": {"op": "format", "kind": "currency", "value": 1234.5}}, ok("$1,234.50")),
    ("data subscribe", {"op": "data", "replies": {"data.list": [{"ok": True, "data": {"items": [{"id": "a"}], "has_more": True, "total": 3}}],
                                                  "data.subscribe": [{"ok": True, "data": {"subscription_id": "s1"}}]},
                        "steps": [{"subscribe": {"collection": "notes", "query": {"where": {"a": "", "b": None}},
                                                 "pageSize": 20, "infinite": False}},
                                  {"items": {"collection": "notes", "query": {"where": {"a": "", "b": None}}, "paged": True}},
                                  {"page": "notes"}, {"setPage": {"collection": "notes", "offset": -5}},
                                  {"invalidate": "s1"}, {"invalidate": "other"}, {"dropDispatcher": True},
                                  {"setPage": {"collection": "notes", "offset": 20}},
                                  {"key": {"collection": "notes"}}]},
     ok({"requests": [
         {"action": "data.list", "params": {"collection": "notes", "query": {"limit": 20, "offset": 0}}},
         {"action": "data.subscribe", "params": {"collection": "notes", "query": {"where": {"a": "", "b": None}}}},
         {"action": "data.list", "params": {"collection": "notes", "query": {"limit": 20, "offset": 0}}},
         {"action": "data.list", "params": {"collection": "notes", "query": {"limit": 20, "offset": 0}}}],
         "outputs": [[{"id": "a"}],
                     {"offset": 0, "pageSize": 20, "hasMore": True, "total": 3, "infinite": False, "windowLimit": 20},
                     "notes\u0001"]})),
    ("style shape", {"op": "style", "record": {"truncate": False, "flex": False, "hidden": False, "w": {}}},
     ok({"error": "unknown dimension shape", "log": ["[tovra] style decode failed: unknown dimension shape"]})),
    ("style ok", {"op": "style", "text": "{\"truncate\":true,\"flex\":false,\"hidden\":false,\"bg\":[1,2,3,4,5]}"},
     ok({"style": {"bg": [1, 2, 3, 4], "truncate": True, "flex": False, "hidden": False}, "log": []})),
    ("className", {"op": "className", "className": "p-4 flex"},
     ok({"style": {"p": 4, "truncate": False, "flex": True, "hidden": False}, "coreCalls": 1})),
    ("className again", {"op": "className", "className": "p-4 flex"},
     ok({"style": {"p": 4, "truncate": False, "flex": True, "hidden": False}, "coreCalls": 1})),
    ("className empty", {"op": "className", "className": ""},
     ok({"style": {"truncate": False, "flex": False, "hidden": False}, "coreCalls": 1})),
    ("color token", {"op": "color", "name": "secondary", "appearance": "dark"}, ok([0.612, 0.639, 0.686, 1.0])),
    ("color surface2", {"op": "color", "name": "surface2"}, ok(None)),
    ("color rgba", {"op": "color", "name": "primary", "rgba": [255, 0, 0, 255]}, ok([1.0, 0.0, 0.0, 1.0])),
    ("gradient", {"op": "gradient", "dir": "br", "from": [255, 0, 0, 255], "to": [0, 0, 255, 255]},
     ok({"colors": [[1.0, 0.0, 0.0, 1.0], [0.0, 0.0, 1.0, 1.0]], "start": [0.0, 0.0], "end": [1.0, 1.0]})),
    ("gradient one", {"op": "gradient", "dir": "r", "via": [1, 2, 3, 4]}, ok(None)),
    ("vocab", {"op": "vocab", "enum": "NodeType", "text": "Tray"}, ok(52)),
    ("vocab none", {"op": "vocab", "enum": "DirectiveOp", "text": "bind_route_param"}, ok(None)),
    ("vocab all", {"op": "vocab", "enum": "RenderTarget", "all": True}, ok(["web", "apple", "android", "windows"])),
    ("props", {"op": "props", "record": "GridProps", "props": {"cols": True, "gap": None}}, ok({"cols": 1.0})),
    ("props null handler", {"op": "props", "record": "PageProps", "props": {"onEnter": None, "dismissable": "false"}},
     ok({"dismissable": True, "scrollProgress": False, "onEnter": None})),
    ("bad request", {"op": "nope"}, {"ok": False, "error": "unknown op nope"}),
    ("missing member", {"op": "pointerGet", "root": {}}, {"ok": False, "error": "missing member \"pointer\""}),
]

if __name__ == "__main__":
    sys.exit(main())
