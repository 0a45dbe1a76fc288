"""What the settings sheet's program tests share: the Qt program offscreen through the test reach
with tovras of the given manifests bundled, and the settings and fields it reads and fills."""
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "TovraApp"))
from app_test_support import Program, archive, bundle, hello_page, reach_env  # noqa: E402


class SheetProgram(Program):
    def __init__(self, app, tmp, manifests, display=None):
        """display: an X display to draw on (geometry that the screen bounds), else offscreen."""
        self.data = os.path.join(tmp, "data")
        self.tmp = tmp
        bundle(tmp, {m["id"]: archive(m, hello_page()) for m in manifests})
        env = reach_env(tmp, TOVRA_LOCALE="en")
        if display:
            env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb")
        super().__init__(app, env)
        self.connect(self.data)

    def setting(self, app_id, key):
        return self.peer.call("settings.get", {"app_id": app_id, "key": key}).get("value")

    def fill(self, window, path, value):
        return self.peer.call("window.fill", {"app_id": window, "path": path, "value": value}).get("filled")

    def picture(self, window, name):
        shot = os.path.join(self.tmp, name)
        self.until("a picture of %s" % window,
                   lambda: self.peer.result("window.screenshot", {"app_id": window, "out_path": shot}).get("ok"))
        if os.environ.get("TOVRA_PICTURES"):
            shutil.copy(shot, os.environ["TOVRA_PICTURES"])
        return shot

    def open_sheet(self, app_id, first_row):
        self.peer.call("window.open", {"app_id": app_id, "wait_ready": True})
        self.tap_when_there(app_id, "toolbar.settings")
        # A tap in a text row changes nothing; it is there once the sheet has loaded.
        self.until("the sheet's rows", lambda: self.tapped(app_id, first_row))

    def done(self, app_id):
        self.tap_when_there(app_id, "sheet.done")
        self.until("the sheet to close", lambda: not self.tapped(app_id, "sheet.done"))
