"""What the harness's test scripts share: running a script of steps, finding a census entry,
and collecting failed checks."""
import json
import os
import subprocess
import sys
import tempfile

HARNESS = sys.argv[1]
failures = []


def run_raw(script, package=None):
    """Runs a script; package: (app.json, ui.json) written into a directory that "app" names."""
    with tempfile.TemporaryDirectory() as d:
        if package is not None:
            pkg = os.path.join(d, "pkg")
            os.mkdir(pkg)
            for name, content in zip(("app.json", "ui.json"), package):
                with open(os.path.join(pkg, name), "w") as f:
                    json.dump(content, f)
            script = dict(script, app=pkg)
        path = os.path.join(d, "script.json")
        with open(path, "w") as f:
            json.dump(script, f)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", TOVRA_DATA_DIR=os.path.join(d, "data"))
        return subprocess.run([HARNESS, path], capture_output=True, text=True, timeout=120, env=env)


def run(script, package=None):
    out = run_raw(script, package)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)["steps"]


def entry(step, key):
    """The census entry of a key, or None."""
    for w in step["widgets"]:
        if w["key"] == key:
            return w
    return None


def widget(step, key):
    """The census entry of a key, which must be there."""
    w = entry(step, key)
    if w is None:
        raise AssertionError(f"no widget {key} in {[w['key'] for w in step['widgets']]}")
    return w


def check(name, cond, detail=""):
    if not cond:
        failures.append(f"{name}: {detail}")
