#!/usr/bin/env python3
"""The Qt program offscreen with a web tovra and a native one: "window.open" waits for the web
page's first paint, "window.eval" runs scripts in the page and fails on a native window, and
"window.screenshot" writes pictures of both windows (left in the temporary directory named on
standard output when TOVRA_KEEP_PICTURES is set)."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "TovraApp"))
from app_test_support import archive, fail, program_in, web_resources  # noqa: E402

APP = sys.argv[1]
WEB = sys.argv[2]


def package(app_id, ui, **manifest):
    app = {"id": app_id, "version": "1.0.0", "name": app_id.upper()}
    app.update(manifest)
    return archive(app, ui)


def main():
    keep = os.environ.get("TOVRA_KEEP_PICTURES")
    tmp = tempfile.mkdtemp(prefix="tovra-web-app-")
    try:
        page = {"type": "Page", "children": [
            {"type": "Heading", "props": {"content": "Web tovra", "level": 1}},
            {"type": "Text", "props": {"content": "Drawn in the program's web view."}},
            {"type": "Button", "props": {"label": "Go"}}]}
        resources = web_resources(tmp, WEB, {
            "web.tovra": package("shipped-web", page, renderer="web"),
            "nat.tovra": package("shipped-nat", {"type": "Page", "children": [
                {"type": "Text", "props": {"content": "native hello"}}]}, renderer="native")})
        app, data = program_in(tmp, APP, resources)
        peer = app.connect(data)
        for app_id in ("shipped-web", "shipped-nat"):
            r = peer.result("window.open", {"app_id": app_id, "wait_ready": True})
            if r.get("data") != {"opened": True, "ready": True}:
                fail("window.open %s answered %r" % (app_id, r))
        for js, want in (("window.__TOVRA_APP_ID", "shipped-web"), ("String(window.__TOVRA_NATIVE)", "true"),
                         ("1+1", "2")):
            r = peer.result("window.eval", {"app_id": "shipped-web", "js": js})
            if not r.get("ok") or r.get("data") != {"result": want}:
                fail("window.eval %s answered %r" % (js, r))
        r = peer.result("window.eval", {"app_id": "shipped-nat", "js": "1+1"})
        if r.get("error") != {"code": "INTERNAL", "message": "eval failed —— 无 webview（非 web runtime / 窗口没开）或超时"}:
            fail("window.eval on a native window answered %r" % r)
        for app_id, fmt in (("shipped-web", "png"), ("shipped-nat", "png"), ("shipped-web", "webp")):
            out = os.path.join(tmp, "%s.%s" % (app_id, fmt))
            r = peer.result("window.screenshot", {"app_id": app_id, "out_path": out, "format": fmt})
            if not r.get("ok") or r.get("data") != {"path": out}:
                fail("window.screenshot %s answered %r" % (app_id, r))
            head = open(out, "rb").read(16)
            if (fmt == "png" and head[1:4] != b"PNG") or (fmt == "webp" and head[8:12] != b"WEBP"):
                fail("%s is no %s: %r" % (out, fmt, head))
        # Into the data directory: refused.
        r = peer.result("window.screenshot", {"app_id": "shipped-web", "out_path": os.path.join(data, "x.png")})
        if r.get("error", {}).get("message") != "screenshot failed" or os.path.exists(os.path.join(data, "x.png")):
            fail("a capture into the data directory answered %r" % r)
        app.stop()
        if keep:
            print("pictures in", tmp)
        print("ok")
    finally:
        if not keep:
            shutil.rmtree(tmp, ignore_errors=True)


main()
