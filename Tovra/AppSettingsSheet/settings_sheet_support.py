"""What the settings sheet's program tests share: the Qt program offscreen through the test reach
with tovras of the given manifests bundled, and the settings and fields it reads and fills."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "TovraApp"))
from app_test_support import Program, archive, bundle, hello_page, reach_env  # noqa: E402


class SheetProgram(Program):
    def __init__(self, app, tmp, manifests):
        self.data = os.path.join(tmp, "data")
        bundle(tmp, {m["id"]: archive(m, hello_page()) for m in manifests})
        super().__init__(app, reach_env(tmp, TOVRA_LOCALE="en"))
        self.connect(self.data)

    def setting(self, app_id, key):
        return self.peer.call("settings.get", {"app_id": app_id, "key": key}).get("value")

    def fill(self, window, path, value):
        return self.peer.call("window.fill", {"app_id": window, "path": path, "value": value}).get("filled")
