#!/usr/bin/env python3
"""The program draws what its renderers draw: the gallery tovra (one node of every component row)
opened natively in a window and as a tray popover, read back through the test reach's
"window.census"; then a form filled and sent through the automation path (intent.fill and
intent.fire tap the drawn controls), the new record shown by the data list and removed by its
delete button; and the gallery in the web renderer giving the same census as the native window
(node by node: keys, types, texts, visibility and enabled state; frames differ), then the same
flows on the page: a form sent and its record listed, deleted, a tab switched, a modal confirmed.
In both renderers every kind of node an agent finds in the snapshot is pressed for real with
intent.fire and does what a click does (tabs, an accordion item, a menu and its item, a popover,
a row's button, the confirm card, a tray popover's button); tray tovras and a web tovra behind
its login gate answer window.open's wait as windows do; the census reads what views draw for
themselves (symbols, a combobox's "No match"). With TOVRA_GALLERY_PICTURES set to a directory the window, the popover and the page are pictured
there, and the window and the page side by side in gallery-native-web.png."""
import base64
import json
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "gallery"))
from app_test_support import TestProgram, archive, fail, side_by_side  # noqa: E402
import make_gallery  # noqa: E402

APP = sys.argv[1]
WEB = sys.argv[2]  # the page the web renderer serves

# Drawn in the window form, visible, with a frame, showing this text (None: any text).
WINDOW_NODES = [
    ("Page", None), ("Heading", "Component gallery"), ("Text", "Every row of the component table"),
    ("Section", "Display"), ("HStack", None), ("VStack", None), ("Grid", None),
    ("Badge", "New"), ("Tag", "Tagged"), ("Avatar", None), ("Icon", None),
    ("Alert", "Heads up"), ("Progress", None), ("Meter", None), ("Skeleton", None),
    ("Card", "Card title"), ("EmptyState", "Nothing here"), ("Spacer", None), ("Divider", None),
    ("Markdown", None), ("CodeBlock", "let x = 1"), ("Image", None), ("Link", "A link"),
    ("Breadcrumb", None), ("BreadcrumbItem", "Home"),
    ("Tabs", "Tab one"), ("Text", "First tab body"), ("Accordion", None), ("AccordionItem", "Accordion header"),
    ("Show", None), ("Router", None),
    ("DataForm", None), ("Input", "Title"), ("Textarea", "Body"), ("Checkbox", "Done"), ("Switch", "Pinned"),
    ("Select", "Kind"), ("Combobox", "Tag"), ("NumberField", "Count"), ("DatePicker", "Due"),
    ("RadioGroup", "Small"), ("Slider", "Level"), ("SegmentedControl", "Mode"),
    ("Button", "Add note"),
    ("DataList", None), ("Pagination", None), ("For", None), ("DataScope", None), ("Table", None),
    ("Chart", None), ("Sparkline", None), ("Map", None),
    ("Modal", None), ("Drawer", None), ("Menu", None), ("Popover", None), ("Tooltip", None),
]
# Drawn only once opened: present in the tree, not asked to be visible now.
LATER = {"MenuItem"}
# Drawn as a part of the node above them (a tab's button in the tab bar, a radio's row in its
# group, an option in its picker's list): that node shows their label.
PART_OF = {"Tab": ("Tabs", "Tab two"), "Radio": ("RadioGroup", "Large"), "Option": ("Select", "Kind"),
           "Column": ("Table", "Title column")}
# Where the page's census differs from the native one on purpose:
# - drawn by their parent natively (the parent's text shows their labels); the page draws each
#   as a node of its own, so their texts are folded into the parent's before comparing;
DRAWN_BY_PARENT = {"Tab": "Tabs", "Radio": "RadioGroup"}
# - an overlay's content is built hidden natively and only once opened on the page;
BUILT_WHEN_OPENED = {"Modal", "Drawer", "Menu", "Popover"}
# - painted natively, marks and labels alike, where the census reads no text; the page's labels
#   are text in its drawing.
PAINTED = {"Chart", "Map"}
# - a tooltip's text natively is the system's, drawn outside the window on hover; the page keeps
#   its tip in the document and reports it.
TIP_ELSEWHERE = {"Tooltip"}
TRAY_NODES = [("Heading", "Tray gallery"), ("Text", "In the popover"), ("Badge", "3"), ("Button", "Tray button")]
SEEDED = ("Alpha", "Beta", "Gamma")


def package(form, app_id=None, renderer=None):
    manifest, ui, script = form
    if app_id:
        manifest = dict(manifest, id=app_id, name=app_id)
    if renderer:
        manifest = dict(manifest, renderer=renderer)
    return base64.b64encode(archive(manifest, ui, script)).decode()


class App(TestProgram):
    def __init__(self, tmp):
        super().__init__(APP, tmp, WEB)

    def census(self, app_id):
        return self.peer.call("window.census", {"app_id": app_id})

    def census_until(self, app_id, what, pred):
        last = {}

        def probe():
            last["c"] = self.census(app_id)
            return pred(last["c"])
        try:
            return self.until(what, probe, limit=60)
        except SystemExit:
            for node in (last.get("c") or {}).get("nodes", []):
                print("  %-16s %-5s %-22s %-50s %r" % (node["type"], node["visible"], node["frame"], node["key"][-50:],
                                                       node["text"][:60]))
            raise


def seeded_and_settled(app, app_id, what):
    """The census once the seeded records are drawn by every view that lists them and two
    readings in a row agree (each view follows the data on its own)."""
    last = {}

    def settled(c):
        ready = all(any(t in x for x in list_titles(c)) for t in SEEDED) and all(
            t in n["text"] for n in of_type(c["nodes"], "Table") for t in SEEDED)
        same = ready and c == last.get("c")
        last["c"] = c
        if ready and not same:
            time.sleep(0.25)
        return same and c
    return app.census_until(app_id, what, settled)


def of_type(nodes, type_):
    return [n for n in nodes if n["type"] == type_]


def check_drawn(nodes, expected, where):
    members = {"key", "type", "text", "visible", "enabled", "frame"}
    for n in nodes:
        if not members <= set(n):
            fail("%s: a node without the census members: %r" % (where, n))
        if "[unsupported" in n["text"]:
            fail("%s: %s drew the unsupported marker: %r" % (where, n["type"], n))
    for type_, text in expected:
        drawn = [n for n in of_type(nodes, type_) if n["key"] and n["visible"] and n["frame"][2] > 0
                 and n["frame"][3] > 0 and (text is None or text in n["text"])]
        if not drawn:
            fail("%s: no visible %s%s with a frame among %r" % (
                where, type_, "" if text is None else " showing %r" % text, of_type(nodes, type_)))


def ref_of(snapshot, pred):
    for ref, entry in snapshot["refs"].items():
        if pred(entry):
            return ref
    fail("no such entry in the snapshot: %s" % snapshot["text"][:3000])


def node_of(entry):
    node = entry.get("node") or {}
    if isinstance(node, str):
        try:
            node = json.loads(node)
        except ValueError:
            return {}
    return node if isinstance(node, dict) else {}


def item_text(entry):
    item = entry.get("item")
    return item if isinstance(item, str) else json.dumps(item)


def list_titles(census):
    """The titles the data list's rows show."""
    return [n["text"] for n in census["nodes"] if n["type"] == "Text" and ".item" in n["key"]]


def picture(app, app_id, name):
    out_dir = os.environ.get("TOVRA_GALLERY_PICTURES")
    if out_dir:
        os.makedirs(out_dir, exist_ok=True)
        app.peer.call("window.screenshot", {"app_id": app_id, "out_path": os.path.join(out_dir, name)})


def words(text):
    # The native census joins a node's texts with line breaks, the page with spaces.
    return " ".join(text.split())


def parent_key(key):
    return key[:key.rindex(".")]


def folded(web):
    """The page's nodes with those the native window draws as parts of their parent folded
    into it, as the native census reports them."""
    web = [dict(n) for n in web]
    by_key = {n["key"]: n for n in web}
    for n in web:
        parent_type = DRAWN_BY_PARENT.get(n["type"])
        if parent_type:
            parent = by_key.get(parent_key(n["key"]))
            if not parent or parent["type"] != parent_type:
                fail("the page's %s %s is not inside a %s" % (n["type"], n["key"], parent_type))
            if n["visible"] != parent["visible"]:
                fail("the page's %s %s is not shown with its %s" % (n["type"], n["key"], parent_type))
            parent["text"] = (parent["text"] + " " + n["text"]).strip()
    return [n for n in web if n["type"] not in DRAWN_BY_PARENT]


def compare_censuses(native, web):
    """The page's census against the native window's, node by node, with the deliberate
    differences above; frames differ by design and are not compared."""
    # A loop's rows share their template's key in both renderers: they pair in drawing order.
    by_key = {}
    for n in folded(web):
        by_key.setdefault(n["key"], []).append(n)
    overlays = [n["key"] + "." for n in native if n["type"] in BUILT_WHEN_OPENED]
    problems = []
    for n in native:
        w = by_key[n["key"]].pop(0) if by_key.get(n["key"]) else None
        if w is None:
            if not n["visible"] and any(n["key"].startswith(o) and not n["key"][len(o):].startswith("trigger")
                                        for o in overlays):
                continue
            problems.append("not drawn by the page: %s %s %r" % (n["type"], n["key"], n["text"]))
            continue
        for member in ("type", "visible", "enabled"):
            if n[member] != w[member]:
                problems.append("%s %s: %s natively %r, on the page %r" % (n["type"], n["key"], member, n[member], w[member]))
        if n["type"] in PAINTED or n["type"] in TIP_ELSEWHERE:
            continue
        if words(n["text"]) != words(w["text"]):
            problems.append("%s %s: text natively %r, on the page %r" % (n["type"], n["key"], n["text"], w["text"]))
    for w in (w for rest in by_key.values() for w in rest):
        problems.append("only on the page: %s %s %r" % (w["type"], w["key"], w["text"]))
    if problems:
        fail("the censuses differ:\n  " + "\n  ".join(problems))


def open_native(app):
    p = app.peer
    p.call("window.open", {"app_id": "gallery", "wait_ready": True, "timeout_ms": 20000})
    c = app.census_until("gallery", "the gallery's first pass", lambda c: c["nodes"] and c)
    if c["renderer"] != "native":
        fail("the gallery is not drawn natively: %r" % c["renderer"])
    marked = [n for n in c["nodes"] if "[unsupported" in n["text"]]
    if marked:
        fail("nodes without a view: %r" % marked)
    for i, title in enumerate(SEEDED):
        p.call("data.create", {"app_id": "gallery", "collection": "notes",
                               "data": {"title": title, "count": i + 2, "lat": 48.1 + i, "lng": 11.5 + i}})
    return seeded_and_settled(app, "gallery", "the three seeded records in the window")


def window_form(app, c):
    p = app.peer
    check_drawn(c["nodes"], WINDOW_NODES + list(PART_OF.values()), "window")
    drawn = {n["type"] for n in c["nodes"]}
    missing = [t for t in make_gallery.ALL_TYPES
               if t not in drawn and t not in make_gallery.TRAY_TYPES and t not in LATER and t not in PART_OF]
    if missing:
        fail("types the window did not draw: %r" % missing)
    # A field's editor and a disabled look are the editor's.
    title = next(n for n in of_type(c["nodes"], "Input"))
    if not title["enabled"] or "New note" not in title["text"]:
        fail("the empty title field: %r" % title)
    picture(app, "gallery", "gallery-window.png")

    # The form through the real path: fill the title, press the button.
    snap = p.call("view.logic_snapshot", {"app_id": "gallery"})
    field = ref_of(snap, lambda e: node_of(e).get("type") == "Input" and node_of(e).get("props", {}).get("name") == "title")
    r = p.call("intent.fill", {"app_id": "gallery", "ref": field, "value": "Delta note"})
    if not r.get("real") or r.get("renderer") != "native":
        fail("the fill did not go through the drawn field: %r" % r)
    add = ref_of(snap, lambda e: node_of(e).get("props", {}).get("label") == "Add note")
    r = p.call("intent.fire", {"app_id": "gallery", "ref": add})
    if not r.get("real") or r.get("renderer") != "native":
        fail("the press did not go through the drawn button: %r" % r)
    app.census_until("gallery", "the new record in the list", lambda c: any("Delta note" in t for t in list_titles(c)))

    # Its delete button, found in the row that shows it.
    snap = p.call("view.logic_snapshot", {"app_id": "gallery"})
    delete = ref_of(snap, lambda e: node_of(e).get("props", {}).get("label") == "Delete"
                    and "Delta note" in item_text(e))
    r = p.call("intent.fire", {"app_id": "gallery", "ref": delete})
    if not r.get("real"):
        fail("the delete did not go through the drawn button: %r" % r)
    c = app.census_until("gallery", "the record gone from the list", lambda c: not any("Delta note" in t for t in list_titles(c)) and c)
    if not all(any(t in x for x in list_titles(c)) for t in SEEDED):
        fail("the delete took other records: %r" % list_titles(c))


def open_tray(app, app_id):
    """A tray tovra opened as a window is: ready once its popover has painted."""
    r = app.peer.call("window.open", {"app_id": app_id, "wait_ready": True, "timeout_ms": 20000})
    if r.get("ready") is not True:
        fail("window.open of the tray tovra %s: %r" % (app_id, r))


def tray_form(app):
    open_tray(app, "gallery-tray")
    c = app.census_until("gallery-tray", "the tray popover's nodes", lambda c: len(c["nodes"]) >= len(TRAY_NODES) and c)
    if c["renderer"] != "native":
        fail("the tray popover is not drawn natively: %r" % c)
    check_drawn(c["nodes"], TRAY_NODES, "tray popover")
    picture(app, "gallery-tray", "gallery-tray-popover.png")


def open_web(app, native):
    p = app.peer
    p.call("window.open", {"app_id": "gallery-web", "wait_ready": True, "timeout_ms": 20000})
    c = app.census_until("gallery-web", "the page's census", lambda c: c["renderer"] == "web" and c["nodes"] and c)
    if not isinstance(c["nodes"], list) or not all({"key", "type"} <= set(n) for n in c["nodes"]):
        fail("the page's census: %r" % c)
    for i, title in enumerate(SEEDED):
        p.call("data.create", {"app_id": "gallery-web", "collection": "notes",
                               "data": {"title": title, "count": i + 2, "lat": 48.1 + i, "lng": 11.5 + i}})
    c = seeded_and_settled(app, "gallery-web", "the three seeded records on the page")
    compare_censuses(native["nodes"], c["nodes"])
    check_drawn(folded(c["nodes"]), WINDOW_NODES + list(PART_OF.values()), "page")
    picture(app, "gallery-web", "gallery-web.png")


def pictures_side_by_side():
    out_dir = os.environ.get("TOVRA_GALLERY_PICTURES")
    if out_dir:
        side_by_side([os.path.join(out_dir, "gallery-window.png"), os.path.join(out_dir, "gallery-web.png")],
                     os.path.join(out_dir, "gallery-native-web.png"))


def fire(app, app_id, pred, what):
    # References are numbered afresh as the tree changes: each press reads them anew.
    snap = app.peer.call("view.logic_snapshot", {"app_id": app_id})
    r = app.peer.call("intent.fire", {"app_id": app_id, "ref": ref_of(snap, pred)})
    if not r.get("real") or r.get("renderer") != "web":
        fail("%s did not go through the page: %r" % (what, r))


def visible_text(c, type_, text):
    return any(n["type"] == type_ and n["visible"] and text in n["text"] for n in c["nodes"])


def props_of(e):
    return node_of(e).get("props", {})


def labelled(label):
    return lambda e: props_of(e).get("label") == label


def tab(value):
    return lambda e: node_of(e).get("type") == "Tab" and props_of(e).get("value") == value


# What a press shows: tests of (the program, the tovra's id).
def on_census(pred):
    return lambda app, app_id: pred(app.census(app_id))


def shows(text, hidden=None):
    return on_census(lambda c: any(text in t for t in drawn_texts(c))
                     and (hidden is None or not any(hidden in t for t in drawn_texts(c))))


def hides(text):
    return on_census(lambda c: not any(text in t for t in drawn_texts(c)))


def listed(title):
    return on_census(lambda c: any(title in t for t in list_titles(c)))


def unlisted(title):
    return on_census(lambda c: not any(title in t for t in list_titles(c)))


def stored(title):
    return lambda app, app_id: any(x.get("data", {}).get("title") == title for x in app.peer.call(
        "data.list", {"app_id": app_id, "collection": "notes"}).get("items", []))


def drawn_texts(c):
    return [n["text"] for n in c["nodes"] if n["visible"]]


# Every node an agent finds in the snapshot is pressed for real, in both renderers, and the
# press does what a person's click does: (case, the snapshot's entry, what the census then shows).
PRESSES = [
    ("Tab", tab("two"), shows("Second tab body", hidden="First tab body")),
    ("Tab back", tab("one"), shows("First tab body", hidden="Second tab body")),
    ("AccordionItem, open", lambda e: node_of(e).get("type") == "AccordionItem", hides("Accordion body")),
    ("AccordionItem, closed", lambda e: node_of(e).get("type") == "AccordionItem", shows("Accordion body")),
    ("Menu trigger", labelled("Open menu"), on_census(lambda c: any(n["type"] == "MenuItem" and n["visible"] for n in c["nodes"]))),
    ("MenuItem", lambda e: node_of(e).get("type") == "MenuItem", listed("Menu picked")),
    ("Popover trigger", labelled("Open popover"), shows("Popover body")),
    ("a row's Button", lambda e: labelled("Delete")(e) and "Menu picked" in item_text(e), unlisted("Menu picked")),
    ("app.confirm's Button", labelled("Ask first"),
     on_census(lambda c: any(n["type"] == "Confirm" and n["visible"] and "Really add?" in n["text"] for n in c["nodes"]))),
    ("the confirm card's Button", lambda e: node_of(e).get("id") == "__confirm_ok", listed("Asked")),
]
TRAY_PRESSES = [("a tray popover's Button", labelled("Tray button"), stored("Tray pressed"))]


def press_table(app, app_id, renderer, presses):
    problems = []
    for case, entry, after in presses:
        snap = app.peer.call("view.logic_snapshot", {"app_id": app_id})
        refs = [ref for ref, e in snap["refs"].items() if entry(e)]
        if not refs:
            problems.append("%s: not in the snapshot" % case)
            continue
        r = app.peer.result("intent.fire", {"app_id": app_id, "ref": refs[0]})
        if not r.get("ok") or not r["data"].get("real") or r["data"].get("renderer") != renderer:
            problems.append("%s: the press did not go through the drawn control: %r" % (case, r))
            continue
        end = time.time() + 15
        while not after(app, app_id):
            if time.time() > end:
                problems.append("%s: answered %r and nothing came of it" % (case, r["data"]))
                break
            time.sleep(0.05)
    if problems:
        fail("pressing in the %s renderer (%s):\n  %s" % (renderer, app_id, "\n  ".join(problems)))


def web_flows(app):
    """The window's flows on the page, through the same automation path."""
    p, a = app.peer, "gallery-web"
    snap = p.call("view.logic_snapshot", {"app_id": a})
    field = ref_of(snap, lambda e: node_of(e).get("type") == "Input" and node_of(e).get("props", {}).get("name") == "title")
    r = p.call("intent.fill", {"app_id": a, "ref": field, "value": "Web note"})
    if not r.get("real") or r.get("renderer") != "web":
        fail("the fill did not go through the page's field: %r" % r)
    fire(app, a, lambda e: node_of(e).get("props", {}).get("label") == "Add note", "the press")
    app.census_until(a, "the new record in the page's list", lambda c: any("Web note" in t for t in list_titles(c)))
    fire(app, a, lambda e: node_of(e).get("props", {}).get("label") == "Delete" and "Web note" in item_text(e),
         "the delete")
    c = app.census_until(a, "the record gone from the page's list",
                         lambda c: not any("Web note" in t for t in list_titles(c)) and c)
    if not all(any(t in x for x in list_titles(c)) for t in SEEDED):
        fail("the page's delete took other records: %r" % list_titles(c))

    # A tab switch shows the other panel and hides the first.
    fire(app, a, lambda e: node_of(e).get("type") == "Tab" and node_of(e).get("props", {}).get("value") == "two",
         "the tab switch")
    app.census_until(a, "the second tab's panel", lambda c: visible_text(c, "Text", "Second tab body")
                     and not visible_text(c, "Text", "First tab body"))

    # The modal opens from its trigger; its confirm runs the handler, which adds a record.
    fire(app, a, lambda e: node_of(e).get("props", {}).get("label") == "Open modal", "the modal's trigger")
    c = app.census_until(a, "the modal open", lambda c: visible_text(c, "Text", "Modal body") and c)
    if not any(n["type"] == "Modal" and n["key"] == make_gallery.MODAL_PATH for n in c["nodes"]):
        fail("the modal is not at %s: %r" % (make_gallery.MODAL_PATH, of_type(c["nodes"], "Modal")))
    r = p.call("window.tap", {"app_id": a, "path": make_gallery.MODAL_PATH + ".confirm"})
    if not r.get("tapped"):
        fail("the modal's confirm was not pressed: %r" % r)
    app.census_until(a, "the modal's confirm run", lambda c: any("Confirmed" in t for t in list_titles(c))
                     and not visible_text(c, "Text", "Modal body"))


def web_tray(app):
    """The page as a tray popover: its content alone (the label is drawn into the icon), pressed
    for real."""
    a = "gallery-tray-web"
    open_tray(app, a)
    c = app.census_until(a, "the web popover's nodes", lambda c: c["renderer"] == "web" and len(c["nodes"]) >= len(TRAY_NODES) and c)
    check_drawn(c["nodes"], TRAY_NODES, "web tray popover")
    picture(app, a, "gallery-tray-web-popover.png")
    label = [n for n in c["nodes"] if n["visible"] and "Gallery tray" in n["text"]]
    if label:
        fail("the web popover draws the tray's label: %r" % label)
    press_table(app, a, "web", TRAY_PRESSES)


def gated_web(app):
    """A web tovra behind its login gate is ready once the gate is drawn: the gate is what its
    window paints."""
    manifest = {"id": "gated-web", "version": "1.0.0", "name": "Gated web", "renderer": "web",
                "auth": {"groups": [{"fields": [{"key": "user", "label": "User", "required": True}]}]}}
    app.install(manifest, {"type": "Page", "children": [{"type": "Text", "props": {"content": "Behind the gate"}}]})
    r = app.peer.call("window.open", {"app_id": "gated-web", "wait_ready": True, "timeout_ms": 20000})
    if r.get("ready") is not True:
        fail("window.open of a gated web tovra: %r" % r)
    if not app.peer.call("window.fill", {"app_id": "gated-web", "path": "gate.user", "value": "ann"}).get("filled"):
        fail("the gate is not what the window shows")


# What a view draws inside itself, as the census reports it in both renderers: (type, what the
# record shows). The combobox has been typed into with a text no choice holds.
CENSUS = [
    ("Alert", lambda n: n.get("icon") == "exclamationmark.triangle"),
    ("EmptyState", lambda n: n.get("icon") == "tray"),
    ("Badge", lambda n: n["text"] == "Badge text"),
    ("Card", lambda n: words(n["text"]) == "Card title Card description"),
    ("Markdown", lambda n: "md" in n["text"]),
    ("Combobox", lambda n: "No match" in n["text"]),
    ("Popover", lambda n: n.get("icon") == "info.circle" and n["visible"]),
    ("Menu", lambda n: n.get("icon") == "ellipsis" and n["visible"]),
    # An external link's arrow, the symbol its own name says.
    ("Link", lambda n: n.get("icon") == "arrow.up.right" and n["text"] == "Out"),
]

# Disabled controls an agent presses: (case, the snapshot's entry, its path). Neither press
# answers that it pressed, and nothing of theirs runs.
REFUSED = [
    ("a disabled Button", labelled("Disabled button"), make_gallery.DISABLED_PATHS[0]),
    ("a disabled AccordionItem", lambda e: props_of(e).get("header") == "Disabled header",
     make_gallery.DISABLED_PATHS[1]),
]


def refused_presses(app, app_id, renderer):
    problems = []
    snap = app.peer.call("view.logic_snapshot", {"app_id": app_id})
    for case, entry, path in REFUSED:
        r = app.peer.result("window.tap", {"app_id": app_id, "path": path})
        if not r.get("ok") or r["data"].get("tapped") is not False:
            problems.append("%s: window.tap answered %r" % (case, r))
        refs = [ref for ref, e in snap["refs"].items() if entry(e)]
        if refs:
            r = app.peer.result("intent.fire", {"app_id": app_id, "ref": refs[0]})
            if r.get("ok") or r.get("error", {}).get("code") != "REAL_TAP_FAILED":
                problems.append("%s: intent.fire answered %r" % (case, r))
    time.sleep(0.5)
    if stored("Disabled pressed")(app, app_id):
        problems.append("the disabled button's handler ran")
    if shows("Disabled body")(app, app_id):
        problems.append("the disabled accordion item opened")
    if problems:
        fail("disabled controls pressed in the %s renderer:\n  %s" % (renderer, "\n  ".join(problems)))


def census_table(app):
    for app_id, renderer in (("census", "native"), ("census-web", "web")):
        app.peer.call("window.open", {"app_id": app_id, "wait_ready": True, "timeout_ms": 20000})
        if not app.peer.call("window.fill", {"app_id": app_id, "path": make_gallery.COMBOBOX_PATH, "value": "zzz"}).get("filled"):
            fail("%s: the combobox was not typed into" % renderer)
        last = {}

        def shown(c):
            last["c"] = c
            return all(any(n["type"] == t and ok(n) for n in c["nodes"]) for t, ok in CENSUS)
        end = time.time() + 15
        while not shown(app.census(app_id)):
            if time.time() > end:
                fail("%s census: %s" % (renderer, "; ".join("%s reads %r" % (t, [dict((k, n.get(k)) for k in ("text", "icon", "visible")) for n in of_type(last["c"]["nodes"], t)])
                                                           for t, ok in CENSUS if not any(n["type"] == t and ok(n) for n in last["c"]["nodes"]))))
            time.sleep(0.1)
        picture(app, app_id, "gallery-%s.png" % app_id)
        refused_presses(app, app_id, renderer)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        app = App(tmp)
        for form, app_id, renderer in ((make_gallery.window_form(), None, None), (make_gallery.tray_form(), None, None),
                                       (make_gallery.window_form(), "gallery-web", "web"),
                                       (make_gallery.tray_form(), "gallery-tray-web", "web"),
                                       (make_gallery.census_form("census", "native"), None, None),
                                       (make_gallery.census_form("census-web", "web"), None, None)):
            app.peer.call("tovra.install", {"bytes_b64": package(form, app_id, renderer), "trusted": True})
        # Ids not installed, or not tovra ids at all, open nothing.
        for bad in ("nope", "../../etc"):
            r = app.peer.result("window.open", {"app_id": bad})
            if r.get("ok") or r.get("error", {}).get("code") != "NOT_FOUND_TOVRA":
                fail("window.open of %r answered %r" % (bad, r))
        # No window, no nodes.
        if app.census("gallery") != {"renderer": "native", "nodes": []}:
            fail("the census of a closed window: %r" % app.census("gallery"))
        native = open_native(app)
        open_web(app, native)
        window_form(app, native)
        pictures_side_by_side()
        tray_form(app)
        press_table(app, "gallery", "native", PRESSES)
        press_table(app, "gallery-tray", "native", TRAY_PRESSES)
        press_table(app, "gallery-web", "web", PRESSES)
        web_flows(app)
        web_tray(app)
        gated_web(app)
        census_table(app)
        # The host's own window lists its visible widgets.
        app.peer.call("window.open", {"app_id": "__settings__"})
        c = app.census_until("__settings__", "the settings window's widgets", lambda c: c["nodes"] and c)
        if c["renderer"] != "host" or not all(n["visible"] and n["type"] for n in c["nodes"]) \
                or not any(n["text"] for n in c["nodes"]):
            fail("the settings window's census: %r" % c)
        app.stop()
    print("ok")


main()
