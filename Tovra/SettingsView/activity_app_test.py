#!/usr/bin/env python3
"""The Background Activity pane of the Qt program offscreen, driven through the test reach and
looked at in its pictures: with three jobs each row shows its two lines whole (the paused job's
orange "Paused" label at its full height, below the first line), also after coming back from a
job's page; with 4,000 jobs the pane shows its first rows, and the last job, built only once
scrolled into view, is reached at the bottom of the list."""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "TovraApp"))
from app_test_support import Program, archive, bundle, fail, hello_page, png_rgb, reach_env  # noqa: E402

APP = sys.argv[1]


def tovra(app_id, name, jobs, script="export function tick() {}"):
    return archive({"id": app_id, "version": "1.0.0", "name": name, "jobs": jobs}, hello_page(), script)


class App(Program):
    def __init__(self, tmp, packages):
        self.data = os.path.join(tmp, "data")
        bundle(tmp, packages)
        super().__init__(APP, reach_env(tmp, TOVRA_LOCALE="en"))
        self.connect(self.data)

    def picture(self, tmp, name):
        path = os.path.join(tmp, name)
        if not self.peer.result("window.screenshot", {"app_id": "__settings__", "out_path": path}).get("ok"):
            fail("no picture of the settings window")
        if os.environ.get("TOVRA_PICTURES"):
            shutil.copy(path, os.environ["TOVRA_PICTURES"])
        return png_rgb(path)

    def choose(self, row):
        """Opens a row's page, then goes back to the list, which loads again."""
        self.until("the row " + row, lambda: self.tapped("__settings__", "activity." + row))
        self.tap_when_there("__settings__", "job.back")


def bands(rows, pred, gap=3):
    """The runs of picture rows holding a pixel for which pred holds, (top, height); runs less
    than gap rows apart are one (a glyph's thin strokes)."""
    out, top = [], None
    for y, row in enumerate(rows + [[]]):
        hit = any(pred(p) for p in row)
        if hit and top is None:
            top = y
        elif not hit and top is not None:
            if out and top - (out[-1][0] + out[-1][1]) < gap:
                out[-1] = (out[-1][0], y - out[-1][0])
            else:
                out.append((top, y - top))
            top = None
    return out


def orange(p):
    """The "Paused" label's orange, also at the paused row's 60% opacity; not the red cross."""
    r, g, b = p
    return r > 200 and 120 < g < r - 30 and b < r - 90


def paused_label_problem(img):
    """What is wrong with the paused job's row: its orange "Paused" label must be one band of at
    least a caption line's height, below ink of the row's first line."""
    _, _, rows = img
    found = bands(rows, orange)
    if len(found) != 1 or found[0][1] < 8:
        return "the paused job's second line is not whole: orange bands %r" % found
    top = found[0][0]
    dark = bands(rows[:top], lambda p: max(p) < 90, gap=1)
    if not dark or top - (dark[-1][0] + dark[-1][1]) < 1:
        return "nothing of a first line above the paused label: %r" % dark[-3:]
    return None


def three_jobs(tmp):
    jobs = [{"id": "refresh", "run": "tick", "every": "1h"}, {"id": "sync", "run": "tick", "every": "2h"},
            {"id": "index", "run": "tick", "every": "3h"}]
    app = App(tmp, {"wx": tovra("wx", "Weather", jobs)})
    app.peer.call("scheduler.set_paused", {"app_id": "wx", "job_id": "sync", "paused": True})
    app.peer.call("window.open", {"app_id": "__settings__"})
    app.tap_when_there("__settings__", "settings.activity")
    # Back from a job's page the list loads again; its rows stay whole.
    app.choose("wx::sync")
    # The list may still be loading: its picture is taken again until the rows show.
    for _ in range(60):
        problem = paused_label_problem(app.picture(tmp, "activity_3_jobs.png"))
        if problem is None:
            break
        time.sleep(0.5)
    if problem:
        fail(problem)
    app.stop()


def many_jobs(tmp):
    jobs = [{"id": "job%04d" % i, "run": "tick", "every": "%dm" % (60 + i)} for i in range(4000)]
    # No script: the jobs that come due while the test runs fail at once, without an engine
    # kept busy by thousands of runs.
    app = App(tmp, {"bulk": tovra("bulk", "Bulk", jobs, script=None)})
    # The scheduler arms the jobs a batch per tick. Meanwhile the pane shows the ones not yet
    # armed without a next run (never one decades ago), and no last run in the future.
    app.peer.call("window.open", {"app_id": "__settings__"})
    app.tap_when_there("__settings__", "settings.activity")
    app.until("the first rows", lambda: any(n["key"].endswith("activity.bulk::job0000") or "Bulk" in n["text"]
                                             for n in app.peer.call("window.census", {"app_id": "__settings__"})["nodes"]))
    for n in app.peer.call("window.census", {"app_id": "__settings__"})["nodes"]:
        if "yr. ago" in n["text"]:
            fail("a row tells a run decades ago: %r" % n)

    def armed():
        jobs = app.peer.call("scheduler.list", {})["jobs"]
        wrong = [j for j in jobs if 0 < j.get("next_fire_at_ms", 0) < 1e12]
        if wrong:
            fail("a job lists a next run near 1970: %r" % wrong[0])
        return len(jobs) == 4000 and all(j.get("next_fire_at_ms", 0) > 1e12 for j in jobs) and jobs
    # Once the scheduler has armed every job, the list's order (by next run) stays put.
    listed = app.until("every job armed", armed)
    first, last = ("bulk::" + listed[i]["job_id"] for i in (0, -1))
    # A fresh pane, which loads the armed list.
    app.tap_when_there("__settings__", "settings.general")
    app.tap_when_there("__settings__", "settings.activity")
    app.choose(first)
    app.picture(tmp, "activity_4000_jobs.png")
    if app.tapped("__settings__", "activity." + last):
        fail("the last of 4,000 rows was built before it came into view")
    app.until("the list scrolled to its end", lambda: app.peer.call("window.scroll", {
        "app_id": "__settings__", "mode": "bottom"}).get("scrolled"))
    app.choose(last)
    app.stop()


def main():
    with tempfile.TemporaryDirectory() as tmp:
        os.makedirs(os.path.join(tmp, "three"))
        three_jobs(os.path.join(tmp, "three"))
        os.makedirs(os.path.join(tmp, "many"))
        many_jobs(os.path.join(tmp, "many"))
    print("ok")


main()
