#!/usr/bin/env python3
"""The web renderer's page against the native window, tovra by tovra, in the Qt program offscreen
with the test reach: a dashboard of charts, a sparkline, a paged table and a map over ten records;
a list paged three at a time with its pager; live values in text props, a slider filled by name,
placeholders and a disabled accordion item. Each tovra is installed twice, drawn natively and on
the page, and read back through "window.census" (the page also through "window.eval").
With TOVRA_PICTURES naming a directory the dashboard and the paged list are pictured there in
both renderers, and side by side in web-page-dashboard.png and web-page-paged-list.png."""
import base64
import json
import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "TovraApp"))
from app_test_support import TestProgram, archive, fail, node as n, pictures_side_by_side, window_picture  # noqa: E402

APP = sys.argv[1]
WEB = sys.argv[2]

# What the page drew wrong, gathered over every case and reported together at the end.
PROBLEMS = []


def problem(why):
    print("problem:", why)
    PROBLEMS.append(why)


SALES = [42, 57.5, 88, 120, 64, 95, 157.5, 110, 73, 131]
DAYS = ["2026-12-%02d" % (i + 1) for i in range(len(SALES))]
PLACES = [("Paris", 48.8566, 2.3522), ("Madrid", 40.4168, -3.7038), ("Rome", 41.9028, 12.4964),
          ("Berlin", 52.52, 13.405)]

DASH = n("Page", {"title": "Sales"}, [
    n("Heading", {"content": "Sales, ten days", "level": 2}),
    n("Chart", {"collection": "days", "kind": "line", "xField": "day", "yField": "sales", "yUnit": "€", "height": 180}),
    n("Chart", {"collection": "days", "kind": "bar", "xField": "day", "yField": "sales", "yUnit": "€", "height": 180}),
    n("Sparkline", {"collection": "days", "field": "sales"}),
    n("Table", {"collection": "days", "paginate": {"pageSize": 5}},
      [n("Column", {"key": "day", "label": "Day"}), n("Column", {"key": "sales", "label": "Sales"})]),
    n("Map", {"collection": "places", "latField": "lat", "lngField": "lng", "labelField": "name", "height": 220}),
])
DASH_MANIFEST = {"version": "1.0.0", "name": "Dashboard", "permissions": ["data:read", "data:write"],
                 "collections": {"days": {"schema": {"day": {"type": "string"}, "sales": {"type": "number"}, "ts": {"type": "number"}}},
                                 "places": {"schema": {"name": {"type": "string"}}}}}

PAGED = n("Page", {"title": "Paged"}, [
    n("DataList", {"collection": "items", "paginate": {"pageSize": 3}},
      item=n("Text", {"content": {"op": "bind_item", "field": "title"}})),
    n("Pagination", {"collection": "items"}),
])
# A chart after a paged list over the same collection and query reads every row; the list keeps
# its page.
PAGED_CHART = n("Page", {"title": "Paged with a chart"}, [
    n("DataList", {"collection": "items", "paginate": {"pageSize": 3}},
      item=n("Text", {"content": {"op": "bind_item", "field": "title"}})),
    n("Chart", {"collection": "items", "kind": "bar", "xField": "title", "yField": "ts", "height": 160}),
    n("Pagination", {"collection": "items"}),
])
PAGED_MANIFEST = {"version": "1.0.0", "name": "Paged list", "permissions": ["data:read", "data:write"],
                  "collections": {"items": {"schema": {"title": {"type": "string"}}}}}

MISC = n("Page", {"title": "Misc"}, [
    n("HStack", {}, [n("Badge", {"content": {"op": "countdown", "period": 30}}),
                     n("Text", {"content": {"op": "countdown", "period": 30}}),
                     n("Tag", {"label": {"op": "countdown", "period": 30}}),
                     n("Button", {"label": {"op": "countdown", "period": 30}})]),
    n("DataForm", {"collection": "levels"}, [
        n("Slider", {"name": "level", "label": "Level", "min": 0, "max": 10, "step": 1, "showValue": True})]),
    n("Skeleton", {"lines": 2}),
    n("Accordion", {"id": "acc"}, [
        n("AccordionItem", {"header": "Open me", "value": "a"}, [n("Text", {"content": "Open body"})]),
        n("AccordionItem", {"header": "Locked", "value": "b", "disabled": True}, [n("Text", {"content": "Locked body"})])]),
])
MISC_MANIFEST = {"version": "1.0.0", "name": "Misc", "permissions": ["data:read", "data:write"],
                 "collections": {"levels": {"schema": {"level": {"type": "number"}}}}}

FORMS = {"dash": (DASH_MANIFEST, DASH), "paged": (PAGED_MANIFEST, PAGED), "paged-chart": (PAGED_MANIFEST, PAGED_CHART), "misc": (MISC_MANIFEST, MISC)}


class App(TestProgram):
    def __init__(self, tmp):
        super().__init__(APP, tmp, WEB)

    def census(self, app_id):
        return self.peer.call("window.census", {"app_id": app_id})

    def census_until(self, app_id, what, pred, limit=60):
        last = {}

        def probe():
            last["c"] = self.census(app_id)
            return pred(last["c"])
        try:
            return self.until(what, probe, limit=limit)
        except SystemExit:
            for node in (last.get("c") or {}).get("nodes", []):
                print("  %-16s %-5s %-22s %-40s %r" % (node["type"], node["visible"], node["frame"], node["key"][-40:],
                                                       node["text"][:60]))
            raise

    def js(self, app_id, code):
        r = self.peer.result("window.eval", {"app_id": app_id, "js": code})
        if not r.get("ok"):
            fail("window.eval %s answered %r" % (code, r))
        return r["data"]["result"]

    def js_until(self, app_id, code, pred, what, limit=20):
        last = {}

        def probe():
            last["v"] = self.js(app_id, code)
            return pred(last["v"])
        end = time.time() + limit
        while not probe():
            if time.time() > end:
                problem("%s: %s gave %r" % (what, code, last.get("v")))
                break
            time.sleep(0.2)
        return last["v"]

    def open(self, app_id, renderer):
        r = self.peer.result("window.open", {"app_id": app_id, "wait_ready": True, "timeout_ms": 20000})
        if r.get("data") != {"opened": True, "ready": True}:
            fail("window.open %s answered %r" % (app_id, r))
        self.census_until(app_id, "%s drawn" % app_id, lambda c: c["renderer"] == renderer and c["nodes"])


def of_type(census, type_):
    return [x for x in census["nodes"] if x["type"] == type_]


def picture(app, app_id, name):
    return window_picture(app.peer, app_id, name)


# The boxes of an SVG's texts against the SVG's own box, on the page.
BOXES = """(function(sel){return JSON.stringify(Array.from(document.querySelectorAll(sel)).map(function(s){
  var r=s.getBoundingClientRect();return {h:Math.round(r.height),w:Math.round(r.width),texts:Array.from(s.querySelectorAll('text'))
  .map(function(t){var b=t.getBoundingClientRect();return {t:t.textContent,l:b.left-r.left,r:r.right-b.right,top:b.top-r.top,
  bottom:r.bottom-b.bottom};})};}));})(%s)"""


def dashboard(app):
    """Charts, a sparkline and a table over ten days and a map of four places: every node reads
    every row of its own query, at its own height, with its labels inside its box."""
    natively, web = "dash", "dash-web"

    def seed(app_id):
        for day, sales in zip(DAYS, SALES):
            app.peer.call("data.create", {"app_id": app_id, "collection": "days",
                                          "data": {"day": day, "sales": sales, "ts": DAYS.index(day)}})
        for name, lat, lng in PLACES:
            app.peer.call("data.create", {"app_id": app_id, "collection": "places", "data": {"name": name, "lat": lat, "lng": lng}})
    seed(natively)
    app.open(natively, "native")
    c = app.census_until(natively, "the ten days in the native table",
                         lambda c: all(d in " ".join(x["text"] for x in of_type(c, "Table")) for d in DAYS) and c)
    native_frames = {x["type"]: x["frame"] for x in c["nodes"] if x["type"] in ("Chart", "Map", "Sparkline")}
    time.sleep(0.5)
    shots = [picture(app, natively, "dashboard-native.png")]

    # The records reach the open page as changes, which every node over them fetches again.
    app.open(web, "web")
    seed(web)
    # The table pages nothing away: every row is drawn (natively too), however "paginate" reads.
    app.js_until(web, "String(document.querySelectorAll('.tv-table tbody tr').length)", lambda v: v == "10",
                 "the page's table over ten days")
    c = app.census(web)
    table = " ".join(x["text"] for x in of_type(c, "Table"))
    if not all(d in table for d in DAYS):
        problem("the page's table reads %r" % table)
    # The charts and the sparkline read their own rows, not the table's first page.
    app.js_until(web, "String(document.querySelectorAll('.tv-bar').length)", lambda v: v == "10", "the bar chart's ten bars")
    app.js_until(web, "(function(){var l=document.querySelectorAll('.tv-chart-svg polyline');"
                      "return l.length ? String(l[0].getAttribute('points').trim().split(/\\s+/).length) : '0';})()",
                 lambda v: v == "10", "the line chart's ten points")
    app.js_until(web, "(function(){var l=document.querySelector('.tv-sparkline polyline');"
                      "return l ? String(l.getAttribute('points').trim().split(/\\s+/).length) : '0';})()",
                 lambda v: v == "10", "the sparkline's ten points")
    app.js_until(web, "String(document.querySelectorAll('.tv-map-svg circle').length)", lambda v: v == "4", "the map's markers")
    time.sleep(0.5)
    charts = json.loads(app.js(web, BOXES % json.dumps(".tv-chart-svg")))
    maps = json.loads(app.js(web, BOXES % json.dumps(".tv-map-svg")))
    if [x["h"] for x in charts] != [180, 180] or [x["h"] for x in maps] != [220]:
        problem("heights on the page: charts %r, map %r (natively %r)" % ([x["h"] for x in charts], [x["h"] for x in maps],
                                                                       native_frames))
    labels = [t for x in charts + maps for t in x["texts"]]
    # The value axis ends at the round step above the largest sale, its widest label.
    for want in ("200€", "Berlin", "Paris", "Madrid", "Rome"):
        if not any(t["t"] == want for t in labels):
            problem("no label %r on the page: %r" % (want, [t["t"] for t in labels]))
    cut = [t for t in labels if min(t["l"], t["r"], t["top"], t["bottom"]) < -0.5]
    if cut:
        problem("labels cut at their box's edge: %r" % cut)
    shots.append(picture(app, web, "dashboard-web.png"))
    pictures_side_by_side(shots, "web-page-dashboard.png")
    if os.environ.get("TOVRA_PICTURES"):
        # The map, at the end of both.
        app.peer.call("window.scroll", {"app_id": natively, "mode": "bottom"})
        app.js(web, "(window.scrollTo(0, document.body.scrollHeight), 'ok')")
        time.sleep(0.5)
        pictures_side_by_side([picture(app, natively, "dashboard-native-end.png"), picture(app, web, "dashboard-web-end.png")],
                              "web-page-dashboard-end.png")


def paged_list(app):
    """Eight records three at a time: the pager counts as the native one does."""
    natively, web = "paged", "paged-web"
    for app_id in (natively, web):
        for i in range(8):
            app.peer.call("data.create", {"app_id": app_id, "collection": "items", "data": {"title": "Item %d" % (i + 1), "ts": i}})
    app.open(natively, "native")
    c = app.census_until(natively, "the native pager", lambda c: [x["text"] for x in of_type(c, "Pagination")] == ["1 / 2+"] and c)
    shots = [picture(app, natively, "paged-list-native.png")]
    app.open(web, "web")
    rows = "JSON.stringify(Array.from(document.querySelectorAll('.tv-rows [data-tovra-type=Text]')).map(function(e){return e.textContent}))"
    label = "document.querySelector('.tv-page-label').textContent"
    pages = [("1 / 2+", ["Item 1", "Item 2", "Item 3"]), ("2 / 3+", ["Item 4", "Item 5", "Item 6"]), ("3 / 3", ["Item 7", "Item 8"])]
    for i, (want, shown) in enumerate(pages):
        if i:
            app.js(web, "(document.querySelector('[data-tovra-type=Pagination] button:last-child').click(), 'ok')")
        app.js_until(web, label + " + ' ' + " + rows, lambda v: v == want + " " + json.dumps(shown, separators=(",", ":")),
                     "page %d on the page" % (i + 1))
        if i == 0:
            shots.append(picture(app, web, "paged-list-web.png"))
    nodes = app.census(web)
    if [x["text"] for x in of_type(nodes, "Pagination")] != ["3 / 3"] or not any(
            x["type"] == "Pagination" and x["visible"] for x in nodes["nodes"]):
        problem("the page's census of its pager: %r" % of_type(nodes, "Pagination"))
    if app.js(web, "String(document.querySelector('[data-tovra-type=Pagination] button:last-child').disabled)") != "true":
        problem("next is still enabled on the last page")
    pictures_side_by_side(shots, "web-page-paged-list.png")


def paged_with_chart(app):
    """A chart over the paged list's collection and query leaves the list its page, in both
    renderers: three rows and "1 / 2+", then the next three after a press on "next"."""
    def shown(c):
        rows = [x["text"] for x in c["nodes"] if x["type"] == "Text" and x["key"].startswith("ui.children[0]") and x["visible"]]
        return rows, [x["text"] for x in of_type(c, "Pagination")]
    for app_id, renderer in (("paged-chart", "native"), ("paged-chart-web", "web")):
        for i in range(8):
            app.peer.call("data.create", {"app_id": app_id, "collection": "items", "data": {"title": "Item %d" % (i + 1), "ts": i}})
        app.open(app_id, renderer)
        pages = [(["Item 1", "Item 2", "Item 3"], ["1 / 2+"]), (["Item 4", "Item 5", "Item 6"], ["2 / 3+"])]
        for i, want in enumerate(pages):
            if i and renderer == "native":
                app.peer.call("window.tap", {"app_id": app_id, "path": "ui.children[2].next"})
            elif i:
                app.js(app_id, "(document.querySelector('[data-tovra-type=Pagination] button:last-child').click(), 'ok')")
            end, c = time.time() + 15, None
            while time.time() < end:
                c = app.census(app_id)
                if shown(c) == want:
                    break
                time.sleep(0.1)
            if shown(c) != want:
                problem("%s: page %d beside a chart reads %r" % (renderer, i + 1, shown(c)))
                break
        picture(app, app_id, "paged-chart-%s.png" % renderer)


def ref_of(snapshot, pred):
    for ref, entry in snapshot["refs"].items():
        node = entry.get("node") or {}
        if isinstance(node, str):
            node = json.loads(node)
        if pred(node):
            return ref
    fail("no such entry in the snapshot: %s" % snapshot["text"][:2000])


def misc(app):
    """Live values in text props, a slider filled by name, placeholders, a disabled item."""
    countdown = re.compile(r"^([1-9]|[12][0-9]|30)$")
    for app_id, renderer in (("misc", "native"), ("misc-web", "web")):
        app.open(app_id, renderer)
        c = app.census_until(app_id, "the badge's countdown", lambda c: of_type(c, "Badge") and c)
        badge = of_type(c, "Badge")[0]["text"]
        if not countdown.match(badge.strip()):
            problem("%s: the badge reads %r" % (renderer, badge))
        # Filled by name, the form gets the text "7"; the slider reads it as the number it spells.
        r = app.peer.call("intent.fill", {"app_id": app_id, "name": "level", "value": "7"})
        if r.get("path") != "/form/level":
            fail("%s: the fill by name answered %r" % (renderer, r))
        end = time.time() + 10
        while [" ".join(x["text"].split()) for x in of_type(app.census(app_id), "Slider")] != ["Level 7"]:
            if time.time() > end:
                problem("%s: the slider reads %r after the fill" % (renderer, of_type(app.census(app_id), "Slider")))
                break
            time.sleep(0.2)
    locked = [x for x in of_type(app.census("misc-web"), "AccordionItem") if "Locked" in x["text"]]
    if len(locked) != 1 or locked[0]["enabled"]:
        problem("the page's disabled accordion item reads %r" % locked)
    web = "misc-web"
    pictures_side_by_side([picture(app, "misc", "misc-native.png"), picture(app, web, "misc-web.png")], "web-page-misc.png")
    # Every text prop that holds a live value shows it, not its expression.
    for sel in ("[data-tovra-type=Badge]", "[data-tovra-type=Text]", "[data-tovra-type=Tag]", "[data-tovra-type=Button]"):
        text = app.js(web, "document.querySelector(%s).textContent.trim()" % json.dumps(sel))
        if not countdown.match(text):
            problem("the page's %s reads %r" % (sel, text))
    first = app.js(web, "document.querySelector('[data-tovra-type=Badge]').textContent.trim()")
    app.js_until(web, "document.querySelector('[data-tovra-type=Badge]').textContent.trim()", lambda v: v != first,
                 "the badge ticking", limit=5)
    if app.js(web, "document.querySelector('.tv-slider').value") != "7":
        problem("the page's slider stands at %r" % app.js(web, "document.querySelector('.tv-slider').value"))
    # A placeholder bar stands out from a light page, as the native one does.
    grey = json.loads(app.js(web, "(function(){var b=document.querySelector('.tv-skeleton');var s=getComputedStyle(b);"
                                  "var c=s.backgroundColor.match(/\\d+(\\.\\d+)?/g).map(Number);var a=Number(s.opacity)*(c.length>3?c[3]:1);"
                                  "return JSON.stringify({bg:getComputedStyle(document.body).backgroundColor,"
                                  "v:Math.round(255*(1-a)+c[0]*a),h:b.getBoundingClientRect().height});})()"))
    if grey["bg"] != "rgb(255, 255, 255)" or grey["v"] > 235 or grey["h"] != 12:
        problem("the placeholder bar on the light page: %r" % grey)
    # The disabled item looks disabled, and a press on it opens nothing.
    look = app.js(web, "getComputedStyle(document.querySelectorAll('.tv-accordion-header')[1]).opacity")
    if not float(look) < 0.8:
        problem("the disabled accordion header looks enabled: opacity %s" % look)
    path = app.js(web, "document.querySelectorAll('[data-tovra-type=AccordionItem]')[1].getAttribute('data-tovra-path')")
    app.peer.call("window.tap", {"app_id": web, "path": path})
    snap = app.peer.call("view.logic_snapshot", {"app_id": web})
    ref = ref_of(snap, lambda node: node.get("type") == "AccordionItem" and node.get("props", {}).get("header") == "Locked")
    app.peer.result("intent.fire", {"app_id": web, "ref": ref})
    time.sleep(0.5)
    c = app.census(web)
    if any(x["type"] == "Text" and x["visible"] and x["text"] == "Locked body" for x in c["nodes"]):
        problem("a press opened the disabled accordion item")
    state = app.js(web, "JSON.stringify((window.__tovra_runtime.scope.ns.state._ui||{}).accordion||null)")
    if state not in ("null", "{}"):
        problem("a press on the disabled item wrote %s" % state)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        app = App(tmp)
        for app_id, (manifest, ui) in FORMS.items():
            for suffix, renderer in (("", "native"), ("-web", "web")):
                m = dict(manifest, id=app_id + suffix, renderer=renderer)
                app.peer.call("tovra.install", {"bytes_b64": base64.b64encode(archive(m, ui)).decode(), "trusted": True})
        dashboard(app)
        paged_list(app)
        paged_with_chart(app)
        misc(app)
        app.stop()
    if PROBLEMS:
        fail("%d problems:\n  %s" % (len(PROBLEMS), "\n  ".join(PROBLEMS)))
    print("ok")


main()
