// The harness's step and census fields for the chart views: per entry `chart` (what a chart
// plots), `points` (a sparkline's polyline in its own pixels) and `map` (the camera, markers
// and route segments of a map); a `scroll` over a map turns its wheel, zooming as the user
// would.
#pragma once

#include "TovraNativeRuntime/core/value.h"

#include <functional>
#include <string>

class QWidget;

namespace tovra::native::harness {

// Runs `scroll` [key, dy] when the key names a map: dy in wheel units (120 a notch, up zooms
// in) at the map's centre. False otherwise, so the scroll areas take it.
bool runChartStep(const std::function<QWidget *(const std::string &)> &find, const std::string &name,
                  const Value &arg);
void addChartFields(QWidget *w, Object &entry);

} // namespace tovra::native::harness
