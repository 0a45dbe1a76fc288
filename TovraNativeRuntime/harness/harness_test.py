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
    ("pointer escape", {"op": "pointerGet", "root": {"a~1": 1}, "pointer": "/a~01"}, ok({"value": 1})),
    ("pointer absent", {"op": "pointerGet", "root": {"a": None}, "pointer": "/a"}, ok({})),
    ("pad bound", {"op": "pointerSet", "root": {"form": {"rows": []}}, "pointer": "/form/rows/4000000000", "value": 1},
     ok({"form": {"rows": []}})),
    ("stringify 2^53+1", {"op": "coerce", "fn": "stringify", "value": 9007199254740993}, ok("9007199254740992")),
    ("toNumber space", {"op": "coerce", "fn": "toNumber", "value": " 42"}, ok(0.0)),
    ("toNumber inf", {"op": "coerce", "fn": "toNumber", "value": "inf"}, ok("inf")),
    ("bad request", {"op": "nope"}, {"ok": False, "error": "unknown op nope"}),
]

if __name__ == "__main__":
    sys.exit(main())
