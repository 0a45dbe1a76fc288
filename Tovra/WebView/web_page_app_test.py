#!/usr/bin/env python3
"""The web renderer's page in the Qt program offscreen, driven through "window.eval" as a user
would drive it: a form filled and sent creates a record that the list then shows, a row's
delete removes it, a tab switch shows the other panel, a modal opens and its confirm runs;
"window.__tovra_census" reports each drawn node with its key, type, text and visibility.
Pictures of a gallery-like tovra are written when TOVRA_KEEP_PICTURES names a directory."""
import json
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "TovraApp"))
from app_test_support import archive, fail, program_in, web_resources  # noqa: E402

APP = sys.argv[1]
WEB = sys.argv[2]

UI = {"type": "Page", "props": {"title": "Gallery"}, "children": [
    {"type": "Tabs", "props": {"id": "main", "defaultValue": "items"}, "children": [
        {"type": "Tab", "props": {"value": "items", "label": "Items", "badge": {"$state": "/state/count"}}, "children": [
            {"type": "Card", "props": {"title": "New item", "description": "Fill and add"}, "children": [
                {"type": "DataForm", "props": {"collection": "items"}, "children": [
                    {"type": "Input", "props": {"name": "title", "label": "Title", "placeholder": "What"}},
                    {"type": "Input", "props": {"name": "secret", "label": "Code", "type": "password"}},
                    {"type": "Button", "props": {"label": "Add", "onClick": [
                        {"action": "data.create", "params": {"collection": "items",
                                                              "data": {"title": {"$state": "/form/title"}}}},
                        {"action": "setState", "params": {"statePath": "/form/title", "value": ""}}]}}]}]},
            {"type": "DataList", "props": {"collection": "items"}, "item": {
                "type": "HStack", "children": [
                    {"type": "Text", "props": {"content": {"$bindItem": "title"}}},
                    {"type": "Button", "props": {"label": "Delete", "variant": "bordered", "color": "danger",
                                                 "onClick": {"action": "data.delete",
                                                             "params": {"collection": "items", "id": {"$bindItem": "id"}}}}}]}}]},
        {"type": "Tab", "props": {"value": "more", "label": "More"}, "children": [
            {"type": "Heading", "props": {"content": "Other panel", "level": 2}},
            {"type": "Alert", "props": {"title": "Heads up", "description": "An alert", "color": "warning"}},
            {"type": "Progress", "props": {"value": 40, "label": "Progress"}},
            {"type": "Meter", "props": {"value": 7, "max": 10, "label": "Meter"}},
            {"type": "HStack", "children": [
                {"type": "Badge", "props": {"content": "New", "color": "success"}},
                {"type": "Tag", "props": {"label": "tag"}},
                {"type": "Avatar", "props": {"name": "Ada Lovelace"}},
                {"type": "Icon", "props": {"symbol": "star"}}]},
            {"type": "Markdown", "props": {"source": "# Notes\n\nSome **bold** <b>not markup</b> and `code`.\n\n- one\n- two"}},
            {"type": "CodeBlock", "props": {"code": "let x = 1;", "lang": "js"}},
            {"type": "Switch", "props": {"bind": "/state/on", "label": "Enabled"}},
            {"type": "Select", "props": {"bind": "/state/pick", "label": "Pick", "placeholder": "Choose"}, "children": [
                {"type": "Option", "props": {"value": "a", "label": "Apple"}},
                {"type": "Option", "props": {"value": "b", "label": "Banana"}}]},
            {"type": "SegmentedControl", "props": {"bind": "/state/seg", "options": [{"value": "d", "label": "Day"}, {"value": "w", "label": "Week"}]}},
            {"type": "Chart", "props": {"collection": "items", "kind": "bar", "xField": "title", "yField": "n"}},
            {"type": "EmptyState", "props": {"title": "Nothing here", "description": "Yet", "icon": "inbox"}},
            # What a hostile tovra might try: markup in texts, script addresses in links and pictures.
            {"type": "Text", "props": {"content": "<img src=x onerror=\"window.__pwned=1\">"}},
            {"type": "Link", "props": {"label": "evil", "href": "javascript:window.__pwned=2"}},
            {"type": "Markdown", "props": {"source": "[evil md](javascript:window.__pwned=3) <img src=x onerror=window.__pwned=4>"}},
            {"type": "Image", "props": {"src": "javascript:window.__pwned=5", "alt": "evil"}}]}]},
    {"type": "Modal", "props": {"title": "Reset?", "description": "Sets the counter", "confirm": True,
                                "confirmLabel": "Reset", "onConfirm": {"action": "setState",
                                                                       "params": {"statePath": "/state/count", "value": 0}}},
     "trigger": {"type": "Button", "props": {"label": "Open modal"}}},
    {"type": "Text", "props": {"content": {"op": "template", "tpl": "Count: ${/state/count}"}}},
    {"type": "Button", "props": {"label": "Bump", "onClick": {"action": "scripts.bump",
                                                              "params": {"by": {"$state": "/state/count"}}}}}]}

SCRIPT = "export function bump(args, ctx) { ctx.setState({ count: args.by + 10 }); return 'ok'; }\n"

# A tovra with a node of every drawable type: a router with a pushed page and a sheet.
T = lambda t, **p: {"type": t, "props": p}
def C(t, children, **p):
    return {"type": t, "props": p, "children": children}
ALL_HOME = C("Page", [
    C("Breadcrumb", [T("BreadcrumbItem", label="Home"), T("BreadcrumbItem", label="Gallery")]),
    C("Section", [
        C("HStack", [T("Button", label="Push", onClick={"action": "router.push", "params": {"path": "/detail"}}),
                     T("Button", label="Sheet", variant="bordered", onClick={"action": "router.push", "params": {"path": "/sheet"}}),
                     T("Link", label="A link", href="https://example.org"),
                     T("Spacer"),
                     T("Icon", symbol="heart", color="danger")]),
        T("Divider"),
        C("Grid", [T("Badge", content="3", color="danger"), T("Tag", label="green", color="success", removable=True),
                   T("Avatar", name="Grace Hopper", color="primary"), T("Skeleton", lines=2)], cols=4, gap=8),
    ], title="Layout"),
    C("Accordion", [C("AccordionItem", [T("Text", content="Inside one")], header="First", value="one"),
                    C("AccordionItem", [T("Text", content="Inside two")], header="Second", value="two")],
      id="acc", defaultOpen=["one"]),
    {"type": "Show", "props": {"when": {"$state": "/state/on"}}, "children": [T("Text", content="Shown when on")],
     "fallback": T("Text", content="Fallback")},
    C("Card", [
        T("Checkbox", bind="/state/agree", label="Agree"),
        T("NumberField", bind="/state/qty", label="Quantity", min=0, max=9),
        T("DatePicker", bind="/state/day", label="Day"),
        C("RadioGroup", [T("Radio", value="s", label="Small"), T("Radio", value="l", label="Large")], bind="/state/size", label="Size"),
        T("Slider", bind="/state/vol", label="Volume", min=0, max=10, showValue=True),
        C("Combobox", [T("Option", value="x", label="Xylophone"), T("Option", value="y", label="Yak")], bind="/state/combo", label="Combo", placeholder="Type"),
        T("Textarea", bind="/state/notes", label="Notes", placeholder="Write"),
    ], title="Controls"),
    C("Tabs", [C("Tab", [T("Text", content="Bottom A")], value="a", label="A", icon="house"),
               C("Tab", [T("Text", content="Bottom B")], value="b", label="B", icon="gear")], id="bt", defaultValue="a", position="bottom"),
    C("Table", [T("Column", key="title", label="Title"), T("Column", key="n", label="N", align="right")], collection="pts", paginate=True),
    T("Pagination", collection="pts"),
    C("For", [T("Text", content={"op": "concat", "args": ["#", {"$bindItem": "name"}]})], each={"$state": "/state/people"}),
    C("DataScope", [T("Text", content={"op": "template", "tpl": "latest: ${/data/last/title}"})], alias="last", collection="pts", latest=True),
    T("Chart", collection="pts", kind="line", xField="title", yField="n"),
    T("Chart", collection="pts", kind="area", xField="title", yField="n"),
    T("Chart", collection="pts", kind="grouped", xField="title", series={"N": "n", "M": "m"}),
    T("Chart", collection="pts", kind="bar", stacked=True, xField="title", series={"N": "n", "M": "m"}),
    T("Sparkline", collection="pts", field="n"),
    T("Map", collection="pts", latField="lat", lngField="lng", labelField="title", height=160),
    T("Image", src="https://example.invalid/x.png", alt="Picture", width=40, height=40),
    T("Alert", title="Saved", color="success", dismissable=True),
    T("Text", content={"op": "now", "interval": 1, "format": "iso"}),
    {"type": "Drawer", "props": {"id": "dr", "title": "Drawer title"}, "trigger": T("Button", label="Drawer"),
     "children": [T("Text", content="In the drawer")]},
    {"type": "Menu", "props": {"id": "mn"}, "trigger": T("Button", label="Menu"),
     "children": [T("MenuItem", label="Rename"), T("MenuItem", label="Remove", danger=True)]},
    {"type": "Popover", "props": {"id": "pp"}, "trigger": T("Button", label="Popover"),
     "children": [T("Text", content="Popover body")]},
    C("Tooltip", [T("Button", label="Hover")], content="Tip text"),
], path="/", title="All")
ALL_UI = C("Router", [ALL_HOME, C("Page", [T("Heading", content="Detail page", level=2)], path="/detail", title="Detail"),
                  C("Page", [T("Text", content="In a sheet")], path="/sheet", presentation="sheet", title="Sheet")], initial="/")

ALL_MANIFEST = {"id": "gallery-all", "version": "1.0.0", "name": "All", "renderer": "web",
                "permissions": ["data:read", "data:write"],
                "state": {"on": True, "people": [{"name": "Ann"}, {"name": "Bo"}], "qty": 3, "vol": 4, "size": "l"},
                "collections": {"pts": {"schema": {"title": {"type": "string"}, "ts": {"type": "number"}}}}}

MANIFEST = {"id": "gallery-web", "version": "1.0.0", "name": "Gallery", "renderer": "web", "permissions": ["data:read", "data:write"],
            "state": {"count": 5, "on": True, "pick": "b", "seg": "w"},
            "collections": {"items": {"schema": {"title": {"type": "string"}}}}}


def wait_for(peer, js, want, what, timeout=20, app_id="gallery-web"):
    deadline = time.time() + timeout
    last = None
    while time.time() < deadline:
        r = peer.result("window.eval", {"app_id": app_id, "js": js})
        last = r.get("data", {}).get("result") if r.get("ok") else r
        if last == want:
            return last
        time.sleep(0.2)
    fail("%s: %s gave %r, wanted %r" % (what, js, last, want))


def evaljs(peer, js, app_id="gallery-web"):
    r = peer.result("window.eval", {"app_id": app_id, "js": js})
    if not r.get("ok"):
        fail("window.eval %s answered %r" % (js, r))
    return r["data"]["result"]


def census(peer, app_id="gallery-web"):
    return json.loads(evaljs(peer, "JSON.stringify(window.__tovra_census())", app_id))


def click(peer, selector, app_id="gallery-web"):
    evaljs(peer, "(function(){var e=document.querySelector(%s); if(!e) return 'none'; e.click(); return 'ok';})()"
           % json.dumps(selector), app_id)


# Every type the page draws as a node of its own; Option and Column are drawn by their parent.
DRAWN = {"Router", "Page", "Breadcrumb", "BreadcrumbItem", "Section", "HStack", "Button", "Link", "Spacer", "Icon",
         "Divider", "Grid", "Badge", "Tag", "Avatar", "Skeleton", "Accordion", "AccordionItem", "Text", "Show", "Card",
         "Checkbox", "NumberField", "DatePicker", "RadioGroup", "Radio", "Slider", "Combobox", "Textarea", "Tabs", "Tab", "Table",
         "Pagination", "For", "DataScope", "Chart", "Sparkline", "Map", "Image", "Alert", "Drawer", "Menu", "Popover",
         "Tooltip"}


def every_component(peer, keep):
    A = "gallery-all"
    r = peer.result("window.open", {"app_id": A, "wait_ready": True})
    if r.get("data") != {"opened": True, "ready": True}:
        fail("window.open %s answered %r" % (A, r))
    for i, (title, n, m, lat, lng) in enumerate([("north", 3, 1, 52.52, 13.40), ("east", 5, 2, 52.50, 13.45),
                                                 ("south", 2, 4, 52.48, 13.41)]):
        evaljs(peer, "(window.__tovra_bridge(JSON.stringify({id:'t%d',action:'data.create',params:{collection:'pts',"
                     "data:{title:%s,n:%d,m:%d,lat:%s,lng:%s,ts:%d}}})), 'ok')" % (i, json.dumps(title), n, m, lat, lng, i), A)
    wait_for(peer, "String(document.querySelectorAll('.tv-table tbody tr').length)", "3", "the table's rows", app_id=A)
    nodes = census(peer, A)
    types = {n["type"] for n in nodes}
    if DRAWN - types:
        fail("the census lacks %r" % sorted(DRAWN - types))
    texts = " | ".join(n["text"] for n in nodes if n["visible"])
    for want in ("Home", "Gallery", "Inside one", "Shown when on", "Agree", "Quantity", "Size", "Small", "Large", "Volume 4",
                 "Title N", "#Ann", "#Bo", "Saved", "Tip text", "north east south"):
        if want not in texts:
            fail("nothing visible reads %r: %s" % (want, texts))
    if "Inside two" in " ".join(n["text"] for n in nodes if n["visible"] and n["type"] == "Text"):
        fail("a closed accordion item shows its content")
    # A table pages nothing, "paginate" or not: the pager over its collection has no page to move.
    if [n["text"] for n in nodes if n["type"] == "Pagination"] != ["\u2014"]:
        fail("the pagination reads %r" % [n for n in nodes if n["type"] == "Pagination"])
    if "latest: south" not in texts:
        fail("the data scope reads %r" % texts)
    errors = evaljs(peer, "String(document.querySelectorAll('.tv-error-text').length)", A)
    if errors != "0":
        fail("%s error texts drawn" % errors)
    if keep:
        peer.result("window.screenshot", {"app_id": A, "out_path": os.path.join(keep, "web-all.png")})
        evaljs(peer, "(window.scrollTo(0, document.body.scrollHeight), 'ok')", A)
        time.sleep(0.3)
        peer.result("window.screenshot", {"app_id": A, "out_path": os.path.join(keep, "web-all-end.png")})
    # Overlays: the drawer opens from its state, the menu lists its items.
    click(peer, "[data-tovra-type=Drawer] button", A)
    wait_for(peer, "String(window.__tovra_census().some(function(n){return n.type==='Drawer' && n.text==='Drawer title'}))",
             "true", "the drawer", app_id=A)
    wait_for(peer, "JSON.stringify(window.__tovra_runtime.scope.ns.state._ui.drawers)", '{"dr":true}', "the drawer's state", app_id=A)
    if keep:
        peer.result("window.screenshot", {"app_id": A, "out_path": os.path.join(keep, "web-all-drawer.png")})
    click(peer, ".tv-drawer-layer", A)
    wait_for(peer, "String(!!document.querySelector('.tv-drawer'))", "false", "the drawer closing", app_id=A)
    click(peer, "[data-tovra-type=Menu] button", A)
    wait_for(peer, "Array.from(document.querySelectorAll('.tv-menu .tv-menuitem')).map(function(e){return e.textContent}).join(',')",
             "Rename,Remove", "the menu", app_id=A)
    click(peer, ".tv-menu .tv-menuitem", A)
    wait_for(peer, "String(!!document.querySelector('.tv-menu'))", "false", "the menu closing", app_id=A)
    # The router: a push shows the page and its back button, a sheet lies over it, back pops.
    click(peer, "[data-tovra-type=HStack] button", A)
    wait_for(peer, "String(window.__tovra_census().some(function(n){return n.type==='Heading' && n.visible && n.text==='Detail page'}))",
             "true", "the pushed page", app_id=A)
    click(peer, ".tv-back", A)
    wait_for(peer, "String(!!document.querySelector('.tv-back'))", "false", "the pop", app_id=A)
    click(peer, "[data-tovra-type=HStack] button.tv-variant-bordered", A)
    wait_for(peer, "String(!!document.querySelector('.tv-sheet [data-tovra-type=Text]'))", "true", "the sheet", app_id=A)
    if keep:
        peer.result("window.screenshot", {"app_id": A, "out_path": os.path.join(keep, "web-all-sheet.png")})


def rows_shown(peer):
    return evaljs(peer, "JSON.stringify(Array.from(document.querySelectorAll('.tv-rows [data-tovra-type=Text]')).map(function(e){return e.textContent}))")


def main():
    keep = os.environ.get("TOVRA_KEEP_PICTURES")
    tmp = tempfile.mkdtemp(prefix="tovra-web-page-")
    try:
        resources = web_resources(tmp, WEB, {"gallery.tovra": archive(MANIFEST, UI, SCRIPT),
                                             "all.tovra": archive(ALL_MANIFEST, ALL_UI)})
        app, data = program_in(tmp, APP, resources)
        peer = app.connect(data)
        r = peer.result("window.open", {"app_id": "gallery-web", "wait_ready": True})
        if r.get("data") != {"opened": True, "ready": True}:
            fail("window.open answered %r" % r)

        # Drawn from the manifest's state: labels, titles, the tab's badge, the bound values.
        nodes = census(peer)
        by_type = {}
        for n in nodes:
            by_type.setdefault(n["type"], []).append(n)
        for t in ("Page", "Tabs", "Tab", "Card", "Input", "Button", "DataList", "Modal", "Text"):
            if t not in by_type:
                fail("census has no %s: %r" % (t, sorted(by_type)))
        tab = by_type["Tab"][0]
        if tab["text"] != "Items 5" or not tab["visible"]:
            fail("the first tab reads %r" % tab)
        if by_type["Card"][0]["text"] != "New item Fill and add":
            fail("the card reads %r" % by_type["Card"][0])
        if by_type["Input"][0]["text"] != "Title What":
            fail("the empty field reads %r" % by_type["Input"][0])
        if by_type["DataList"][0]["text"] != "No items":
            fail("the empty list reads %r" % by_type["DataList"][0])
        if by_type["Text"][-1]["text"] != "Count: 5":
            fail("the template text reads %r" % by_type["Text"][-1])
        if any(n["type"] == "Heading" and n["visible"] for n in nodes):
            fail("the other tab's panel is visible before the switch")
        for n in nodes:
            if set(n) - {"icon"} != {"key", "type", "text", "visible", "enabled", "frame"} or len(n["frame"]) != 4:
                fail("census record %r" % n)

        # A form filled and sent: the record appears in the list, the field empties.
        for word in ("Milk", "Bread"):
            evaljs(peer, "(function(){var f=document.querySelector('[data-tovra-type=Input] input'); f.focus();"
                         "f.value=%s; f.dispatchEvent(new Event('input')); return 'ok';})()" % json.dumps(word))
            wait_for(peer, "JSON.stringify(window.__tovra_runtime.scope.ns.form)", json.dumps({"title": word}, separators=(",", ":")),
                     "the field's write")
            evaljs(peer, "(function(){var f=document.querySelector('[data-tovra-type=Input] input');"
                         "f.setSelectionRange(1,1); return 'ok';})()")
            click(peer, "[data-tovra-type=DataForm] button")
            wait_for(peer, "String(document.querySelectorAll('.tv-rows [data-tovra-type=Text]').length)",
                     "1" if word == "Milk" else "2", "the list after adding " + word)
        shown = json.loads(rows_shown(peer))
        if sorted(shown) != ["Bread", "Milk"]:
            fail("the list shows %r" % shown)
        wait_for(peer, "document.querySelector('[data-tovra-type=Input] input').value", "", "the field after sending")
        # The password field reports no value of its own.
        evaljs(peer, "(function(){var f=document.querySelectorAll('[data-tovra-type=Input] input')[1];"
                     "f.value='s3cret'; f.dispatchEvent(new Event('input')); return 'ok';})()")
        pw = [n for n in census(peer) if n["type"] == "Input"][1]
        if pw["text"] != "Code [hidden]" or "s3cret" in json.dumps(census(peer)):
            fail("the password field reads %r" % pw)

        # Typing keeps the element and its caret while the core echoes the writes.
        same = evaljs(peer, "(function(){var f=document.querySelector('[data-tovra-type=Input] input'); window.__f=f; f.focus();"
                            "f.value='Eg'; f.setSelectionRange(2,2); f.dispatchEvent(new Event('input')); return 'ok';})()")
        time.sleep(1.0)
        kept = evaljs(peer, "(function(){var f=document.querySelector('[data-tovra-type=Input] input');"
                            "return String(f===window.__f && document.activeElement===f && f.selectionStart===2 && f.value==='Eg');})()")
        if same != "ok" or kept != "true":
            fail("typing lost the field, its focus or its caret")

        # A row's delete removes that record (its id resolved from the row before sending).
        click(peer, ".tv-rows [data-tovra-type=HStack] button")
        wait_for(peer, "String(document.querySelectorAll('.tv-rows [data-tovra-type=Text]').length)", "1", "the list after a delete")

        # A tab switch shows the other panel.
        click(peer, "[data-tovra-key='ui.children[0].children[1].button']")
        wait_for(peer, "String(window.__tovra_census().some(function(n){return n.type==='Heading' && n.visible && n.text==='Other panel'}))",
                 "true", "the other panel after the switch")
        nodes = census(peer)
        md = [n for n in nodes if n["type"] == "Markdown"][0]
        if "<b>not markup</b>" not in md["text"] or evaljs(peer, "String(document.querySelectorAll('.tv-markdown b').length)") != "0":
            fail("markdown let markup in: %r" % md)
        icons = [n.get("icon") for n in nodes if n["type"] == "Icon"]
        if icons != ["star"]:
            fail("the icon draws %r" % icons)
        evaljs(peer, "(Array.from(document.querySelectorAll('a')).forEach(function(a){a.click()}), 'ok')")
        time.sleep(0.5)
        pwned = evaljs(peer, "String(window.__pwned) + ' ' + document.querySelectorAll('img[onerror], #tovra-root script, #tovra-root [onerror], #tovra-root [onclick]').length + ' ' + location.protocol")
        if pwned != "undefined 0 tovra:":
            fail("a hostile tovra reached the page: %s" % pwned)
        sel = [n for n in nodes if n["type"] == "Select"][0]
        if sel["text"] != "Pick Banana":
            fail("the select reads %r" % sel)
        if keep:
            os.makedirs(keep, exist_ok=True)
            peer.result("window.screenshot", {"app_id": "gallery-web", "out_path": os.path.join(keep, "web-gallery-more.png")})

        # A modal opens and its confirm runs its handler.
        click(peer, "[data-tovra-key='ui.children[1].trigger']")
        wait_for(peer, "String(!!document.querySelector('.tv-modal .tv-dialog'))", "true", "the modal")
        if keep:
            peer.result("window.screenshot", {"app_id": "gallery-web", "out_path": os.path.join(keep, "web-gallery-modal.png")})
        click(peer, "[data-tovra-key='ui.children[1].confirm']")
        wait_for(peer, "document.querySelector('[data-tovra-key=\"ui.children[2]\"]').textContent", "Count: 0", "the confirm's handler")
        wait_for(peer, "String(!!document.querySelector('.tv-modal'))", "false", "the modal closing")
        # The tab's badge follows the state it reads, without redrawing the tabs.
        wait_for(peer, "window.__tovra_census().filter(function(n){return n.type==='Tab'})[0].text", "Items 0", "the badge")
        # A script function runs with its params resolved, and its state write comes back.
        click(peer, "[data-tovra-key='ui.children[3]']")
        wait_for(peer, "document.querySelector('[data-tovra-key=\"ui.children[2]\"]').textContent", "Count: 10",
                 "the script's write")
        # A new load of the page starts from the manifest's state (5) and is brought to the
        # window's state as the core holds it.
        evaljs(peer, "(window.__before_reload = 1, setTimeout(function(){ location.reload(); }, 0), 'ok')")
        wait_for(peer, "String(window.__before_reload) + ' ' + document.querySelector('[data-tovra-key=\"ui.children[2]\"]').textContent",
                 "undefined Count: 10", "the reloaded page")
        click(peer, "[data-tovra-key='ui.children[0].children[0].button']")
        if keep:
            time.sleep(0.5)
            peer.result("window.screenshot", {"app_id": "gallery-web", "out_path": os.path.join(keep, "web-gallery-items.png")})
            evaljs(peer, "document.documentElement.setAttribute('data-theme','dark') || 'ok'")
            click(peer, "[data-tovra-key='ui.children[0].children[1].button']")
            time.sleep(0.5)
            peer.result("window.screenshot", {"app_id": "gallery-web", "out_path": os.path.join(keep, "web-gallery-dark.png")})
        every_component(peer, keep)
        app.stop()
        print("ok")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


main()
