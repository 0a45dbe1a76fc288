#!/usr/bin/env python3
"""The page against the native window under Xvfb, where they used to part: a combobox with a
choice picked, opened, typed into and picked from by keys; a loop's rows in a horizontal stack on
one line; an alert with an empty icon name drawing no image; a tray tovra's popover listed by the
census after a press and fitting its width; the picture of a window behind its login gate; a
chart's value axis at round steps; and real presses (intent.fire, window.tap) of controls a
person cannot see (an unselected tab's, a closed accordion item's, one of class "hidden", a closed
drawer's), which fail in both renderers and run nothing, beside a shown one that still works.
With TOVRA_PICTURES set to a directory the pictures are kept there."""
import base64
import json
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "TovraApp"))
from app_test_support import TestProgram, Xvfb, archive, distinct_colours, fail, node as n  # noqa: E402

APP = sys.argv[1]
WEB = sys.argv[2]


def pressed(title):
    """A handler that leaves a record behind, so a test sees that it ran."""
    return {"action": "data.create", "params": {"collection": "presses", "data": {"title": title}}}


def button(label, title, **props):
    return n("Button", dict(props, label=label, onClick=pressed(title)))


COMBO_PATH = "ui.children[0]"
UI = n("Page", {"title": "Parity"}, [
    n("Combobox", {"bind": "/state/cat", "label": "Category", "placeholder": "Any"}, [
        n("Option", {"value": "all", "label": "All categories"}),
        n("Option", {"value": "dining", "label": "Dining"}),
        n("Option", {"value": "travel", "label": "Travel"})]),
    n("HStack", {}, [n("Text", {"content": "Team:"}),
                     n("For", {"each": [{"name": "Ann"}, {"name": "Bo"}, {"name": "Cy"}]}, [n("Badge", {"content": {"op": "bind_item", "field": "name"}})])]),
    n("Alert", {"title": "No icon here", "icon": ""}),
    n("Alert", {"title": "Default icon", "color": "warning"}),
    n("Chart", {"collection": "spend", "kind": "bar", "xField": "month", "yField": "amount"}),
    # Controls a person cannot see, and one shown.
    n("Tabs", {"id": "tb", "defaultValue": "a"}, [
        n("Tab", {"value": "a", "label": "Tab A"}, [n("Text", {"content": "Body of tab A"})]),
        n("Tab", {"value": "b", "label": "Tab B"}, [button("In tab B", "tab")])]),
    n("Accordion", {"id": "ac"}, [
        n("AccordionItem", {"header": "Closed item", "value": "c"}, [button("In closed item", "accordion")])]),
    button("Hidden button", "hidden", className="hidden"),
    n("Drawer", {"id": "dr", "title": "Drawer"}, [button("In drawer", "drawer")],
      trigger=n("Button", {"label": "Open drawer"})),
    button("Shown button", "shown"),
    n("For", {"each": [{"t": "row one"}, {"t": "row two"}]},
      [n("Button", {"label": "Row button", "onClick": pressed({"$bindItem": "t"})})]),
])
STATE = {"cat": "all", "people": [{"name": "Ann"}, {"name": "Bo"}, {"name": "Cy"}]}


def manifest(app_id, renderer, **extra):
    m = {"id": app_id, "version": "1.0.0", "name": app_id, "renderer": renderer, "state": STATE,
         "permissions": ["data:read", "data:write"],
         "collections": {"presses": {"schema": {"title": {"type": "string"}}},
                         "spend": {"schema": {"month": {"type": "string"}, "amount": {"type": "number"}}}}}
    m.update(extra)
    return m


TRAY_UI = n("Tray", {"id": "tt"}, label=n("TrayLabel", {}, [n("Text", {"content": "Standup"})]),
            popover=n("TrayPopover", {}, [
                n("Heading", {"content": "Stand-up", "level": 2}),
                n("HStack", {}, [n("Text", {"content": "Today"}), n("Spacer"), n("Badge", {"content": "3"})]),
                n("Text", {"content": "A long line of text that wraps inside the popover " * 2}),
                n("Card", {"title": "Call"}, [n("Text", {"content": "https://meet.example.org/standup/"
                                                                    "roomwithalongnamethathasnoplacetobreakatall"}),
                                              n("Tag", {"label": "BartholomewFeatherstonehaughCholmondeley"})]),
                n("Tabs", {"id": "tt", "defaultValue": "t", "position": "bottom"}, [
                    n("Tab", {"value": "t", "label": "Today"}, [n("Text", {"content": "Three speakers"})]),
                    n("Tab", {"value": "h", "label": "History"}, [])]),
                button("Start", "tray")]))

GATE = {"groups": [{"fields": [{"key": "user", "label": "User", "required": True}]}]}


class App(TestProgram):
    def census(self, app_id):
        return self.peer.call("window.census", {"app_id": app_id})

    def eval(self, app_id, js):
        r = self.peer.result("window.eval", {"app_id": app_id, "js": js})
        if not r.get("ok"):
            fail("window.eval in %s: %r" % (app_id, r))
        return r["data"].get("result")

    def picture(self, app_id, name):
        out = os.path.join(self.pictures, name)
        self.peer.call("window.screenshot", {"app_id": app_id, "out_path": out})
        return out

    def presses(self, app_id):
        return sorted(x["data"]["title"] for x in self.peer.call(
            "data.list", {"app_id": app_id, "collection": "presses"}).get("items", []))


def of_type(c, type_):
    return [x for x in c["nodes"] if x["type"] == type_]


def settle(app, app_id, pred, what, limit=20):
    last = {}

    def probe():
        last["c"] = app.census(app_id)
        return pred(last["c"])
    end = time.time() + limit
    while not probe():
        if time.time() > end:
            fail("%s (%s): %s" % (what, app_id, json.dumps(last.get("c"))[:3000]))
        time.sleep(0.1)
    return last["c"]


# ---- the combobox, driven as a person drives it: a click into the field, keys ----

def key_js(key):
    return ("(function(){var f=document.querySelector('[data-tovra-path=\"%s\"] input');"
            "f.dispatchEvent(new KeyboardEvent('keydown',{key:%s,bubbles:true,cancelable:true}));return 'ok';})()"
            % (COMBO_PATH, json.dumps(key)))


TYPE_JS = ("(function(){var f=document.querySelector('[data-tovra-path=\"%s\"] input');"
           "f.setRangeText(%%s,f.selectionStart,f.selectionEnd,'end');"
           "f.dispatchEvent(new InputEvent('input',{bubbles:true,inputType:'insertText'}));return f.value;})()" % COMBO_PATH)
CLEAR_JS = ("(function(){var f=document.querySelector('[data-tovra-path=\"%s\"] input');f.select();"
            "f.setRangeText('',f.selectionStart,f.selectionEnd,'end');"
            "f.dispatchEvent(new InputEvent('input',{bubbles:true,inputType:'deleteContentBackward'}));return f.value;})()"
            % COMBO_PATH)
CLICK_JS = ("(function(){var f=document.querySelector('[data-tovra-path=\"%s\"] input');"
            "f.dispatchEvent(new MouseEvent('mousedown',{bubbles:true}));f.focus();f.setSelectionRange(0,0);"
            "f.dispatchEvent(new MouseEvent('click',{bubbles:true}));return f.value;})()" % COMBO_PATH)
FIELD_JS = ("(function(){var b=document.querySelector('[data-tovra-path=\"%s\"]');var l=b.querySelector('.tv-combo-list');"
            "return JSON.stringify({field:b.querySelector('input').value,open:!l.hidden,"
            "options:Array.from(l.querySelectorAll('.tv-combo-option')).map(function(o){return o.textContent;}),"
            "none:!!l.querySelector('.tv-combo-empty')});})()" % COMBO_PATH)


def combobox(app, problems):
    a = "parity-web"

    def field():
        return json.loads(app.eval(a, FIELD_JS))

    def expect(step, want):
        got = field()
        for k, v in want.items():
            if got.get(k) != v:
                problems.append("combobox, %s: %s is %r, natively %r (%r)" % (step, k, got.get(k), v, got))
                return False
        return True

    expect("closed", {"field": "All categories", "open": False})
    app.eval(a, CLICK_JS)
    expect("clicked into", {"field": "", "open": True, "options": ["All categories", "Dining", "Travel"]})
    app.eval(a, TYPE_JS % json.dumps("din"))
    expect("typed din", {"field": "din", "open": True, "options": ["Dining"], "none": False})
    app.picture(a, "parity-combobox-din.png")
    app.eval(a, key_js("ArrowDown"))
    app.eval(a, key_js("Enter"))
    if expect("Down and Return", {"field": "Dining", "open": False}):
        if app.eval(a, "JSON.stringify(window.__tovra_runtime.scope.tree().state.cat)") != '"dining"':
            problems.append("combobox: Return did not write the picked value")
    # Reopened: the whole list; Up from the top stays there; Escape closes and keeps the value.
    app.eval(a, CLICK_JS)
    expect("reopened", {"field": "", "open": True, "options": ["All categories", "Dining", "Travel"]})
    app.eval(a, TYPE_JS % json.dumps("zz"))
    expect("typed zz", {"field": "zz", "open": True, "options": [], "none": True})
    app.eval(a, key_js("Escape"))
    expect("Escape", {"field": "Dining", "open": False})
    # Reopened after Escape: the query kept, filtering again; cleared, the whole list, where
    # Down, Down, Up lands on the first.
    app.eval(a, CLICK_JS)
    expect("reopened after Escape", {"field": "zz", "open": True, "options": [], "none": True})
    app.eval(a, CLEAR_JS)
    expect("cleared", {"field": "", "open": True, "options": ["All categories", "Dining", "Travel"]})
    for k in ("ArrowDown", "ArrowDown", "ArrowUp", "Enter"):
        app.eval(a, key_js(k))
    expect("Down, Down, Up and Return", {"field": "All categories", "open": False})


# ---- what both renderers draw the same ----

def drawn(app, problems):
    for a in ("parity-native", "parity-web"):
        c = settle(app, a, lambda c: len([t for t in of_type(c, "Badge") if t["visible"]]) == 3 and of_type(c, "Chart"),
                   "the loop's tags")
        tags = [t for t in of_type(c, "Badge") if t["visible"]]
        ys = {t["frame"][1] for t in tags}
        xs = [t["frame"][0] for t in tags]
        if len(ys) != 1 or xs != sorted(xs) or len(set(xs)) != 3 or [t["text"] for t in tags] != ["Ann", "Bo", "Cy"]:
            problems.append("%s: the loop's rows are not side by side in their stack: %r" % (a, tags))
        bare = [x for x in of_type(c, "Alert") if "No icon here" in x["text"]]
        if not bare or "icon" in bare[0]:
            problems.append("%s: the alert with an empty icon name draws %r" % (a, bare))
        dflt = [x for x in of_type(c, "Alert") if "Default icon" in x["text"]]
        if not dflt or dflt[0].get("icon") != "exclamationmark.triangle":
            problems.append("%s: the warning alert's default icon: %r" % (a, dflt))


AXIS_JS = ("JSON.stringify(Array.from(document.querySelectorAll('.tv-chart svg text[text-anchor=end]'))"
           ".map(function(t){return t.textContent;}))")


def axis(app, problems):
    a = "parity-web"
    for month, amount in (("Jan", 4728.75), ("Feb", 3152.5), ("Mar", 107464.5), ("Apr", 1576.25)):
        app.peer.call("data.create", {"app_id": a, "collection": "spend", "data": {"month": month, "amount": amount}})
    end = time.time() + 15
    while True:
        labels = json.loads(app.eval(a, AXIS_JS) or "[]")
        top = labels[-1].replace(",", "") if labels else ""
        if (re.fullmatch(r"[\d.]+", top) and float(top) >= 107464.5) or time.time() > end:
            break
        time.sleep(0.1)
    values = []
    for t in labels:
        try:
            values.append(float(t.replace(",", "")))
        except ValueError:
            problems.append("the value axis has a label that is no number: %r" % t)
    if len(values) < 3:
        problems.append("the value axis has too few labels: %r" % labels)
        return
    steps = {round(b - a, 6) for a, b in zip(values, values[1:])}
    step = steps.pop() if len(steps) == 1 else None
    mantissa = step / 10 ** int(f"{step:e}".split("e")[1]) if step else None
    if step is None or round(mantissa, 6) not in (1, 2, 5) or values[0] != 0 or max(values) < 107464.5 \
            or any(abs(v / step - round(v / step)) > 1e-9 for v in values):
        problems.append("the value axis is not at round steps from 0 past the largest value: %r" % labels)
    if not all(re.fullmatch(r"-?\d{1,3}(,\d{3})*", t) for t in labels):
        problems.append("the value axis labels are not whole numbers grouped by thousands: %r" % labels)


# ---- presses of what a person cannot see ----

def props_of(entry):
    node = entry.get("node") or {}
    if isinstance(node, str):
        node = json.loads(node)
    return node.get("props", {}) if isinstance(node, dict) else {}


HIDDEN_CASES = [("a Button in an unselected Tab", "In tab B", "tab"),
                ("a Button in a closed AccordionItem", "In closed item", "accordion"),
                ("a Button of class hidden", "Hidden button", "hidden"),
                ("a Button in a closed Drawer", "In drawer", "drawer")]


def press_answers(app, a):
    """Each case's answers: intent.fire's error code (or "clicked") and window.tap's "tapped"."""
    out = {}
    for case, label, _ in HIDDEN_CASES + [("a shown Button", "Shown button", "shown")]:
        snap = app.peer.call("view.logic_snapshot", {"app_id": a})
        hits = [(ref, e) for ref, e in snap["refs"].items() if props_of(e).get("label") == label]
        if not hits:
            out[case] = ("not in the snapshot", None)
            continue
        ref, entry = hits[0]
        r = app.peer.result("intent.fire", {"app_id": a, "ref": ref})
        fire = ("clicked" if r["data"].get("clicked") and r["data"].get("real") else repr(r["data"])) if r.get("ok") \
            else r.get("error", {}).get("code")
        r = app.peer.result("window.tap", {"app_id": a, "path": entry.get("path", "")})
        tap = r.get("data", {}).get("tapped") if r.get("ok") else r.get("error", {}).get("code")
        out[case] = (fire, tap)
    return out


def hidden_presses(app, problems):
    answers = {}
    for a in ("parity-native", "parity-web"):
        answers[a] = press_answers(app, a)
        # The shown button was pressed last, twice: once its records are there, so would be any
        # of the others'.
        end = time.time() + 15
        while app.presses(a).count("shown") < 2 and time.time() < end:
            time.sleep(0.1)
        ran = app.presses(a)
        for case, _, title in HIDDEN_CASES:
            if answers[a][case] != ("REAL_TAP_FAILED", False):
                problems.append("%s: %s answered %r, wanted REAL_TAP_FAILED and tapped false" % (a, case, answers[a][case]))
            if title in ran:
                problems.append("%s: pressing %s ran its handler" % (a, case))
        if answers[a]["a shown Button"] != ("clicked", True) or ran.count("shown") != 2:
            problems.append("%s: the shown button answered %r and ran %r" % (a, answers[a]["a shown Button"], ran))
        c = app.census(a)
        if not any(x["visible"] and "Body of tab A" in x["text"] for x in c["nodes"]):
            problems.append("%s: tab A no longer shows" % a)
        if any(x["visible"] and x["text"] == "In drawer" for x in c["nodes"]):
            problems.append("%s: the drawer opened" % a)
        app.picture(a, "parity-presses-%s.png" % a.split("-")[1])
    # On the page a loop's row is pressed by the path the snapshot gives it, its own row's.
    snap = app.peer.call("view.logic_snapshot", {"app_id": "parity-web"})
    rows = sorted((e["path"], ref) for ref, e in snap["refs"].items() if props_of(e).get("label") == "Row button")
    r = app.peer.result("intent.fire", {"app_id": "parity-web", "ref": rows[-1][1]}) if len(rows) == 2 else rows
    end = time.time() + 15
    while "row two" not in app.presses("parity-web") and time.time() < end:
        time.sleep(0.1)
    if "row two" not in app.presses("parity-web") or "row one" in app.presses("parity-web"):
        problems.append("the second row's button: %r, ran %r" % (r, app.presses("parity-web")))
    if answers["parity-native"] != answers["parity-web"]:
        problems.append("the renderers answer differently: native %r, web %r" % (answers["parity-native"], answers["parity-web"]))


# ---- a tray tovra's popover on the page ----

SCROLL_JS = ("JSON.stringify({sw:document.scrollingElement.scrollWidth,cw:document.scrollingElement.clientWidth,"
             "drawn:!!document.querySelector('.tv-tray-popover .tv-card')})")


def tray(app, problems):
    a = "standup-web"
    # Opened as a person opens it; then, round after round, a press in it, the census and the
    # picture: each time the popover is shown for them its page is served afresh, and each must
    # meet the page that then shows, never the one going away.
    app.peer.call("window.open", {"app_id": a})
    settle(app, a, lambda c: c["renderer"] == "web" and any("Stand-up" in x["text"] for x in c["nodes"]), "the popover's census")
    for round_ in range(4):
        snap = app.peer.call("view.logic_snapshot", {"app_id": a})
        start = [ref for ref, e in snap["refs"].items() if props_of(e).get("label") == "Start"]
        r = app.peer.result("intent.fire", {"app_id": a, "ref": start[0]})
        if not r.get("ok"):
            problems.append("round %d: the popover's button: %r" % (round_, r))
        c = app.census(a)
        if not any(x["visible"] and "Stand-up" in x["text"] for x in c["nodes"]):
            problems.append("round %d: after a press the census of the popover lists %r" % (round_, c["nodes"][:5]))
        out = app.picture(a, "parity-tray-web-%d.png" % round_)
        if distinct_colours(out) < 3:
            problems.append("round %d: the popover's picture is blank" % round_)
    if app.presses(a).count("tray") != 4:
        problems.append("the popover's presses ran %r" % app.presses(a))
    end = time.time() + 15
    while True:
        sizes = json.loads(app.eval(a, SCROLL_JS) or "null")
        if (sizes and sizes["drawn"]) or time.time() > end:
            break
        time.sleep(0.1)
    if not sizes or not sizes["drawn"] or sizes["sw"] > sizes["cw"]:
        problems.append("the popover's content is wider than the popover: %r" % sizes)


# ---- the login gate's picture ----

def gate(app, problems):
    for a in ("gated-native", "gated-web"):
        r = app.peer.call("window.open", {"app_id": a, "wait_ready": True, "timeout_ms": 20000})
        if r.get("ready") is not True:
            fail("window.open of %s: %r" % (a, r))
        out = app.picture(a, "parity-%s.png" % a)
        if distinct_colours(out) < 4:
            problems.append("%s: the picture behind the login gate is blank" % a)


PARTS = {"combobox": combobox, "drawn": drawn, "axis": axis, "presses": hidden_presses, "tray": tray, "gate": gate}


def main():
    only = sys.argv[3:] or list(PARTS)
    tmp = tempfile.mkdtemp(prefix="tovra-parity-")
    try:
        with Xvfb() as x:
            app = App(APP, tmp, WEB, DISPLAY=x.display)
            app.pictures = os.environ.get("TOVRA_PICTURES") or os.path.join(tmp, "pictures")
            os.makedirs(app.pictures, exist_ok=True)
            for m, ui in ((manifest("parity-native", "native"), UI), (manifest("parity-web", "web"), UI),
                          (manifest("standup-web", "web"), TRAY_UI),
                          (manifest("gated-native", "native", auth=GATE), UI),
                          (manifest("gated-web", "web", auth=GATE), UI)):
                app.peer.call("tovra.install", {"bytes_b64": base64.b64encode(archive(m, ui)).decode(), "trusted": True})
            for a in ("parity-native", "parity-web"):
                app.peer.call("window.open", {"app_id": a, "wait_ready": True, "timeout_ms": 20000})
            problems = []
            for part in only:
                PARTS[part](app, problems)
            if problems:
                fail("the page and the window part:\n  " + "\n  ".join(problems))
            app.stop()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("ok")


main()
