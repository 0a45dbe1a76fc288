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
from app_test_support import Program, archive, fail, first_run_done, offscreen_env  # noqa: E402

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
            {"type": "EmptyState", "props": {"title": "Nothing here", "description": "Yet", "icon": "inbox"}}]}]},
    {"type": "Modal", "props": {"title": "Reset?", "description": "Sets the counter", "confirm": True,
                                "confirmLabel": "Reset", "onConfirm": {"action": "setState",
                                                                       "params": {"statePath": "/state/count", "value": 0}}},
     "trigger": {"type": "Button", "props": {"label": "Open modal"}}},
    {"type": "Text", "props": {"content": {"op": "template", "tpl": "Count: ${/state/count}"}}}]}

MANIFEST = {"id": "gallery-web", "version": "1.0.0", "name": "Gallery", "renderer": "web", "permissions": ["data:read", "data:write"],
            "state": {"count": 5, "on": True, "pick": "b", "seg": "w"},
            "collections": {"items": {"schema": {"title": {"type": "string"}}}}}


def wait_for(peer, js, want, what, timeout=20):
    deadline = time.time() + timeout
    last = None
    while time.time() < deadline:
        r = peer.result("window.eval", {"app_id": "gallery-web", "js": js})
        last = r.get("data", {}).get("result") if r.get("ok") else r
        if last == want:
            return last
        time.sleep(0.2)
    fail("%s: %s gave %r, wanted %r" % (what, js, last, want))


def evaljs(peer, js):
    r = peer.result("window.eval", {"app_id": "gallery-web", "js": js})
    if not r.get("ok"):
        fail("window.eval %s answered %r" % (js, r))
    return r["data"]["result"]


def census(peer):
    return json.loads(evaljs(peer, "JSON.stringify(window.__tovra_census())"))


def click(peer, selector):
    evaljs(peer, "(function(){var e=document.querySelector(%s); if(!e) return 'none'; e.click(); return 'ok';})()"
           % json.dumps(selector))


def rows_shown(peer):
    return evaljs(peer, "JSON.stringify(Array.from(document.querySelectorAll('.tv-rows [data-tovra-type=Text]')).map(function(e){return e.textContent}))")


def main():
    keep = os.environ.get("TOVRA_KEEP_PICTURES")
    tmp = tempfile.mkdtemp(prefix="tovra-web-page-")
    try:
        resources = os.path.join(tmp, "res")
        system = os.path.join(resources, "tovras", "system")
        os.makedirs(system)
        shutil.copytree(WEB, os.path.join(resources, "web"))
        with open(os.path.join(system, "gallery.tovra"), "wb") as f:
            f.write(archive(MANIFEST, UI))
        home = os.path.join(tmp, "home")
        first_run_done(home)
        data = os.path.join(tmp, "data")
        app = Program(APP, offscreen_env(TOVRA_DATA_DIR=data, TOVRA_RESOURCES_DIR=resources, HOME=home,
                                         XDG_CONFIG_HOME=os.path.join(tmp, "config")))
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
        click(peer, "[data-tovra-key='ui.children[0].children[0].button']")
        if keep:
            time.sleep(0.5)
            peer.result("window.screenshot", {"app_id": "gallery-web", "out_path": os.path.join(keep, "web-gallery-items.png")})
            evaljs(peer, "document.documentElement.setAttribute('data-theme','dark') || 'ok'")
            click(peer, "[data-tovra-key='ui.children[0].children[1].button']")
            time.sleep(0.5)
            peer.result("window.screenshot", {"app_id": "gallery-web", "out_path": os.path.join(keep, "web-gallery-dark.png")})
        app.stop()
        print("ok")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


main()
