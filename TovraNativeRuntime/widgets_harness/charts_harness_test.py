#!/usr/bin/env python3
"""Runs tovra-native-harness on the chart views over scripted rows and checks the census
fields `chart`, `points` and `map`, and the wheel of a `scroll` over a map."""
import json
import os
import subprocess
import sys
import tempfile

from harness_support import check, entry, failures, run


def ok(**data):
    return {"ok": True, "data": data}


rows = [{"id": "a", "d": "2024-03-01", "v": 4, "lat": 10, "lng": 30, "name": "Start", "data": {"v": 0}},
        {"id": "b", "d": "2024-02-01", "v": "2", "lat": 15, "lng": 38, "data": {"v": 10}},
        {"id": "c", "d": "Mon", "v": "2 kg", "lat": 20, "lng": 40, "name": "End", "data": {"v": 5}}]
ui = {"type": "TestStack", "children": [
    {"type": "Chart", "props": {"collection": "r", "kind": "Bar", "xField": "d", "yField": "v"}},
    {"type": "Chart", "props": {"collection": "r", "stacked": True, "xField": "x",
                                "series": [{"field": "v", "color": "Danger"}, {"field": "lat"}]}},
    {"type": "Sparkline", "props": {"collection": "r", "field": "v"}},
    {"type": "Map", "props": {"collection": "r", "latField": "lat", "lngField": "lng", "labelField": "name",
                              "polyline": True}}]}
steps = run({"size": [100, 900], "ui": ui, "replies": {"data.list": [ok(items=rows)] * 4},
             "steps": [{"wait": 0}, {"scroll": ["ui.children[3]", 120]}]})
first, zoomed = steps

bar = entry(first, "ui.children[0]").get("chart")
check("bar kind", bar and bar["kind"] == "bar", bar)
check("bar in date order", bar and [p[1] for p in bar["series"][0]["points"]] == [2, 4], bar)
multi = entry(first, "ui.children[1]").get("chart")
check("stacked area", multi and multi["kind"] == "stackedArea", multi)
check("series colours", multi and [s["color"] for s in multi["series"]] == ["red", "orange"], multi)
check("missing plots as 0", multi and multi["series"][0]["points"][2] == [2, 0], multi)

spark = entry(first, "ui.children[2]")
w = spark["frame"][2]
check("sparkline points", spark.get("points") == [[0, 28], [w / 2, 0], [w, 14]], spark.get("points"))

m = entry(first, "ui.children[3]").get("map")
check("map fitted", m and m["center"] == [15, 35] and m["span"] == [14, 14], m)
check("map markers", m and m["markers"] == [["a", 10, 30, "Start"], ["b", 15, 38, "·"], ["c", 20, 40, "End"]], m)
check("map route", m and m["segments"] == 2, m)
z = entry(zoomed, "ui.children[3]").get("map")
check("wheel zooms in", z and abs(z["span"][0] - 14 / 1.25) < 1e-9 and z["center"] == [15, 35], z)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
