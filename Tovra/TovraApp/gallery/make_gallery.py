"""The gallery tovras of the program tests: one node of every component row, each with the props
a user sets first; a window form ("gallery") and a tray form ("gallery-tray")."""
import json


def n(type_, props=None, children=None, **slots):
    node = {"type": type_}
    if props:
        node["props"] = props
    if children is not None:
        node["children"] = children
    node.update(slots)
    return node


def text(content, **props):
    return n("Text", dict(content=content, **props))


def button(label, on_click=None, **props):
    p = dict(label=label, **props)
    if on_click is not None:
        p["onClick"] = on_click
    return n("Button", p)


NOTES = "notes"
CREATE = {"action": "data.create",
          "params": {"collection": NOTES, "data": {"title": {"op": "state", "path": "/form/title"}, "count": 4}}}
DELETE = {"action": "data.delete", "params": {"collection": NOTES, "id": {"op": "bind_item", "field": "id"}}}
CONFIRMED = {"action": "data.create", "params": {"collection": NOTES, "data": {"title": "Confirmed", "count": 1}}}


def created(title):
    return {"action": "data.create", "params": {"collection": NOTES, "data": {"title": title, "count": 1}}}


# The host's own confirm card, asked for by a button.
ASK = {"action": "app.confirm", "params": {"title": "Really add?", "confirmLabel": "Add it", "onConfirm": created("Asked")}}
# Where the modal stands in the tree: its own buttons are addressed under it.
MODAL_PATH = "ui.children[6].children[0].children[0]"

WINDOW_UI = n("Page", {"title": "Gallery"}, [
    n("Heading", {"content": "Component gallery", "level": 1}),
    text("Every row of the component table"),
    n("Section", {"title": "Display"}, [
        n("HStack", {"gap": 8}, [
            n("Badge", {"content": "New", "color": "primary"}),
            n("Tag", {"label": "Tagged"}),
            n("Avatar", {"name": "Ada Lovelace"}),
            n("Icon", {"symbol": "star"}),
        ]),
        n("VStack", {"gap": 8}, [
            n("Alert", {"title": "Heads up", "description": "An alert's description"}),
            n("Progress", {"value": 40, "max": 100, "label": "Progress label"}),
            n("Meter", {"value": 3, "min": 0, "max": 10, "label": "Meter label"}),
            n("Skeleton", {"lines": 2, "width": 160}),
        ]),
        n("Grid", {"cols": 2, "gap": 8}, [
            n("Card", {"title": "Card title", "description": "Card description"}, [text("Card body")]),
            n("EmptyState", {"title": "Nothing here", "description": "Empty description", "icon": "inbox"}),
        ]),
        n("Spacer", {"size": "sm"}),
        n("Divider"),
        n("Markdown", {"source": "Some **markdown** source"}),
        n("CodeBlock", {"code": "let x = 1", "lang": "js"}),
        n("Image", {"src": "https://example.invalid/picture.png", "alt": "A picture"}),
        n("Link", {"label": "A link", "href": "https://example.com"}),
        n("Breadcrumb", {}, [n("BreadcrumbItem", {"label": "Home"}), n("BreadcrumbItem", {"label": "Here"})]),
    ]),
    n("Section", {"title": "Navigation"}, [
        n("Tabs", {"id": "gtabs", "defaultValue": "one"}, [
            n("Tab", {"value": "one", "label": "Tab one"}, [text("First tab body")]),
            n("Tab", {"value": "two", "label": "Tab two"}, [text("Second tab body")]),
        ]),
        n("Accordion", {"id": "gacc", "defaultOpen": ["a1"]}, [
            n("AccordionItem", {"header": "Accordion header", "value": "a1"}, [text("Accordion body")]),
        ]),
        n("Show", {"when": True}, [text("Shown text")]),
        n("Router", {"initial": "/home"}, [n("Page", {"path": "/home"}, [text("Routed page")])]),
    ]),
    n("Section", {"title": "Form"}, [
        n("DataForm", {"collection": NOTES}, [
            n("Input", {"name": "title", "label": "Title", "placeholder": "New note"}),
            n("Textarea", {"name": "body", "label": "Body", "placeholder": "Write here"}),
            n("Checkbox", {"name": "done", "label": "Done"}),
            n("Switch", {"name": "pinned", "label": "Pinned"}),
            n("Select", {"name": "kind", "label": "Kind", "placeholder": "Pick a kind"},
              [n("Option", {"value": "a", "label": "Kind A"}), n("Option", {"value": "b", "label": "Kind B"})]),
            n("Combobox", {"name": "tag", "label": "Tag", "placeholder": "Find a tag"},
              [n("Option", {"value": "x", "label": "Tag X"})]),
            n("NumberField", {"name": "count", "label": "Count"}),
            n("DatePicker", {"name": "due", "label": "Due"}),
            n("RadioGroup", {"name": "size", "label": "Size"},
              [n("Radio", {"value": "s", "label": "Small"}), n("Radio", {"value": "l", "label": "Large"})]),
            n("Slider", {"name": "level", "label": "Level", "min": 0, "max": 10, "step": 1}),
            n("SegmentedControl", {"name": "mode", "label": "Mode",
                                   "options": [{"value": "list", "label": "List"}, {"value": "grid", "label": "Grid"}]}),
            button("Add note", CREATE, **{"color": "primary"}),
        ]),
    ]),
    n("Section", {"title": "Data"}, [
        n("DataList", {"collection": NOTES},
          item=n("HStack", {"gap": 8}, [n("Text", {"content": {"op": "bind_item", "field": "title"}}), button("Delete", DELETE)])),
        n("Pagination", {"collection": NOTES, "pageSize": 10}),
        n("For", {"collection": NOTES}, [n("Text", {"content": {"op": "bind_item", "field": "title"}})]),
        n("DataScope", {"alias": "latest", "collection": NOTES, "latest": True}, [text("Latest note scope")]),
        n("Table", {"collection": NOTES}, [n("Column", {"key": "title", "label": "Title column"})]),
        n("Chart", {"collection": NOTES, "kind": "Bar", "xField": "title", "yField": "count", "height": 160}),
        n("Sparkline", {"collection": NOTES, "field": "count"}),
        n("Map", {"collection": NOTES, "latField": "lat", "lngField": "lng", "labelField": "title", "height": 160}),
    ]),
    n("Section", {"title": "Overlays"}, [
        n("HStack", {"gap": 8}, [
            n("Modal", {"title": "Gallery modal", "onConfirm": CONFIRMED}, [text("Modal body")], trigger=button("Open modal")),
            n("Drawer", {"id": "gdrawer", "title": "Gallery drawer"}, [text("Drawer body")],
              trigger=button("Open drawer")),
            n("Menu", {"id": "gmenu"}, [n("MenuItem", {"label": "Menu item", "onClick": created("Menu picked")})],
              trigger=button("Open menu")),
            n("Popover", {"id": "gpop"}, [text("Popover body")], trigger=button("Open popover")),
            n("Tooltip", {"content": "Tooltip text"}, [button("Hover me")]),
            button("Ask first", ASK),
        ]),
    ]),
])

TRAY_UI = n("Tray", {"id": "gtray"},
            label=n("TrayLabel", {}, [n("Icon", {"symbol": "star"}), text("Gallery tray")]),
            popover=n("TrayPopover", {}, [
                n("Heading", {"content": "Tray gallery", "level": 2}),
                text("In the popover"),
                n("Badge", {"content": "3"}),
                button("Tray button", created("Tray pressed")),
            ]))

# What views draw inside themselves, read back through the census: symbols drawn by their own
# labels and buttons, texts of their own.
CENSUS_UI = n("Page", {"title": "Census"}, [
    n("Alert", {"title": "Heads up", "description": "Alert text", "color": "warning"}),
    n("EmptyState", {"title": "Nothing", "description": "Empty", "icon": "inbox"}),
    n("Badge", {"content": "Badge text"}),
    n("Card", {"title": "Card title", "description": "Card description"}, [text("Card body")]),
    n("Markdown", {"source": "Some **md** source"}),
    n("Combobox", {"bind": "/state/tag", "label": "Tag", "placeholder": "Find"}, [n("Option", {"value": "x", "label": "Tag X"})]),
    n("Popover", {"id": "cpop"}, [text("Pop body")]),
    n("Menu", {"id": "cmenu"}, [n("MenuItem", {"label": "Item"})]),
    n("Link", {"label": "Out", "href": "https://example.com"}),
    # Controls a person cannot press: an agent's press must be refused too.
    button("Disabled button", created("Disabled pressed"), disabled=True),
    n("Accordion", {"id": "cacc"}, [
        n("AccordionItem", {"header": "Disabled header", "value": "d", "disabled": True}, [text("Disabled body")])]),
])
COMBOBOX_PATH = "ui.children[5]"
DISABLED_PATHS = ["ui.children[9]", "ui.children[10].children[0]"]

# A change of the clipboard leaves a record behind.
SCRIPT = """
export function clipSeen() { tovra.data.create("gallery", "clips", { at: "changed" }); return {}; }
"""


# The rows of the component table; the tray's three are drawn by the tray form.
ALL_TYPES = [
    "Page", "Router", "Section", "Card", "DataForm", "HStack", "VStack", "Grid", "Spacer", "Divider", "Heading",
    "Text", "Markdown", "CodeBlock", "Chart", "Map", "EmptyState", "Image", "Badge", "Tag", "Alert", "Avatar",
    "Skeleton", "Meter", "Progress", "Tabs", "Tab", "Accordion", "AccordionItem", "Show", "Breadcrumb",
    "BreadcrumbItem", "Pagination", "Button", "Link", "Input", "Textarea", "Checkbox", "Switch", "Select",
    "Combobox", "Option", "NumberField", "DatePicker", "RadioGroup", "Radio", "Slider", "SegmentedControl",
    "Modal", "Drawer", "Menu", "MenuItem", "Popover", "Tooltip", "DataList", "For", "DataScope", "Table",
    "Column", "Tray", "TrayLabel", "TrayPopover", "Icon", "Sparkline"]
TRAY_TYPES = {"Tray", "TrayLabel", "TrayPopover"}


def manifest(app_id, name, **extra):
    m = {"id": app_id, "version": "1.0.0", "name": name, "renderer": "native",
         "permissions": ["data:read", "data:write", "clipboard:read", "clipboard:write", "fs:read"],
         "requires": [{"plugin": "clipboard"}, {"plugin": "fs"}],
         "collections": {NOTES: {"schema": {"title": {"type": "string", "required": True},
                                            "count": {"type": "number"}, "lat": {"type": "number"},
                                            "lng": {"type": "number"}}},
                         "clips": {"schema": {"at": {"type": "string"}}}}}
    m.update(extra)
    return m


def window_form():
    return (manifest("gallery", "Gallery", window={"width": 900, "height": 1400, "style": "desktop"},
                     jobs=[{"id": "clip", "run": "clipSeen", "on": "clipboard.changed", "while": "always"}]),
            WINDOW_UI, SCRIPT)


def census_form(app_id, renderer):
    return manifest(app_id, "Census", renderer=renderer), CENSUS_UI, None


def tray_form():
    return manifest("gallery-tray", "Gallery tray"), TRAY_UI, None


if __name__ == "__main__":
    print(json.dumps(WINDOW_UI, indent=1))
