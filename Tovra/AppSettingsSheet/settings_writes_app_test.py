#!/usr/bin/env python3
"""What the settings sheet and the login gate store, in the Qt program offscreen through the test
reach: a slider moved to a half step stores a whole number; Done stores the texts the user left
at their default or empty when nothing was stored for them yet, and keeps what the tovra stored
meanwhile; Connect stores the typed value and the empty text of a field never stored. And the
account menu of a tovra signed in before its window opens: there in the window's toolbar once
loaded, again after a close and reopen, pictured open, and its Sign out."""
import json
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "TovraApp"))
from app_test_support import fail  # noqa: E402
from settings_sheet_support import SheetProgram  # noqa: E402

APP = sys.argv[1]

PERMISSIONS = ["settings:read", "settings:write", "secrets:read", "secrets:write"]
SHEET = {
    "id": "wx", "version": "1.0.0", "name": "Weather", "renderer": "native", "permissions": PERMISSIONS,
    "settings": {"groups": [{"title": "Look", "fields": [
        {"key": "zoom", "type": "slider", "label": "Zoom", "min": 0, "max": 10, "step": 0.5},
        {"key": "accent", "type": "color", "label": "Accent", "default": "#ff8800"},
        {"key": "notes", "type": "textarea", "label": "Notes"},
        {"key": "city", "label": "City", "default": "Oslo"},
        {"key": "dark", "type": "bool", "label": "Dark"}]}]},
}
GATED = {
    "id": "gated", "version": "1.0.0", "name": "Gated", "renderer": "native", "permissions": PERMISSIONS,
    "auth": {"groups": [{"fields": [{"key": "user", "label": "User", "required": True},
                                    {"key": "sub", "label": "Subdomain"},
                                    {"key": "team", "label": "Team"}]}]},
}

# Signed in before its window opens: settings, the required secret and the OAuth bundle stored.
ACCOUNT = {
    "id": "acct", "version": "1.0.0", "name": "Account", "renderer": "native",
    "permissions": PERMISSIONS + ["oauth:connect", "oauth:token"], "requires": [{"plugin": "oauth"}],
    "auth": {"groups": [{"fields": [{"key": "token", "type": "secret", "label": "Token", "required": True},
                                    {"key": "gh", "type": "oauth", "label": "GitHub", "provider": "github",
                                     "clientId": "cid"}]}]},
    "settings": {"groups": [{"fields": [{"key": "theme", "label": "Theme"}]}]},
}
BUNDLE = {"access": "a-1", "refresh": "", "expiresAt": 0, "scope": "",
          "account": {"login": "ann", "name": "Ann Example", "html_url": "https://example.invalid/ann"}}


class App(SheetProgram):
    def __init__(self, tmp):
        super().__init__(APP, tmp, (SHEET, GATED, ACCOUNT))

    def open_sheet(self):
        p = self.peer
        p.call("window.open", {"app_id": "wx", "wait_ready": True})
        self.tap_when_there("wx", "toolbar.settings")

    def done(self):
        self.tap_when_there("wx", "sheet.done")
        self.until("the sheet to close", lambda: not self.tapped("wx", "sheet.done"))


def sheet(app):
    """Moved to 2.5 with a step of 0.5, the slider stores 3, as the tovra reads it. Done stores the
    colour left at its default and the empty notes, which had no stored value; the city the tovra
    stored while the sheet was open stays, and the untouched switch stays unset."""
    p = app.peer
    app.open_sheet()
    # The rows come once the sheet has loaded.
    app.until("the sheet's slider", lambda: app.fill("wx", "sheet.settings.zoom", "2.5"))
    app.until("the slider's write", lambda: app.setting("wx", "zoom") is not None)
    if app.setting("wx", "zoom") != "3":
        fail("the slider stored %r" % app.setting("wx", "zoom"))
    p.call("settings.set", {"app_id": "wx", "key": "city", "value": "Tromsø"})
    app.done()
    want = {"zoom": "3", "accent": "#ff8800", "notes": "", "city": "Tromsø", "dark": None}
    app.until("Done's writes", lambda: app.setting("wx", "notes") is not None)
    got = {k: app.setting("wx", k) for k in want}
    if got != want:
        fail("after Done: %r" % got)


def gate(app):
    """Connect stores the typed user and the empty subdomain, never stored before; the team the
    tovra stored stays."""
    p = app.peer
    p.call("settings.set", {"app_id": "gated", "key": "team", "value": "core"})
    p.call("window.open", {"app_id": "gated"})
    app.until("the gate", lambda: app.fill("gated", "gate.user", "bob"))
    app.tap_when_there("gated", "gate.connect")
    app.until("Connect's writes", lambda: app.setting("gated", "user") == "bob")
    app.until("the gate gone", lambda: not app.tapped("gated", "gate.connect"))
    got = {k: app.setting("gated", k) for k in ("user", "sub", "team")}
    if got != {"user": "bob", "sub": "", "team": "core"}:
        fail("after Connect: %r" % got)


def account(app, tmp):
    p = app.peer
    p.call("settings.set", {"app_id": "acct", "key": "theme", "value": "dark"})
    p.call("secrets.set", {"app_id": "acct", "key": "token", "value": "t-1"})
    p.call("secrets.set", {"app_id": "acct", "key": "oauth/github", "value": json.dumps(BUNDLE)})
    for round in ("first", "reopened"):
        p.call("window.open", {"app_id": "acct", "wait_ready": True})
        # The item is hidden until the account has loaded; then the toolbar's button opens it.
        app.until("the account button (%s)" % round, lambda: app.tapped("acct", "toolbar.account"))
        shot = os.path.join(tmp, "account_menu_%s.png" % round)
        if not p.result("window.screenshot", {"app_id": "acct", "out_path": shot}).get("ok"):
            fail("no picture of the window with its menu open")
        if os.environ.get("TOVRA_PICTURES"):
            shutil.copy(shot, os.environ["TOVRA_PICTURES"])
        p.call("window.close", {"app_id": "acct"})
        app.until("the window closed", lambda: not app.tapped("acct", "toolbar.account"))
    p.call("window.open", {"app_id": "acct", "wait_ready": True})
    app.tap_when_there("acct", "account.sign_out")
    app.until("the account button gone", lambda: not app.tapped("acct", "toolbar.account"))
    if p.call("oauth.status", {"app_id": "acct", "provider": "github"}).get("connected") is not False:
        fail("still connected after Sign out")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        app = App(tmp)
        sheet(app)
        gate(app)
        account(app, tmp)
        app.stop()
    print("ok")


main()
