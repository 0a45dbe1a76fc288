// The rules of the chart, sparkline and map views, toolkit-free: reading points from a
// collection's rows, the series' colours, the sparkline's query and polyline, and the map's
// fitted region.
#pragma once

#include "TovraNativeRuntime/core/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::native::charts {

// The number the whole text spells as strtod reads it in the C locale, whatever the user's
// locale: no white space before or after, nothing left over.
std::optional<double> wholeNumber(std::string_view text);
// A JSON number, or a string that is wholly a number; nothing else.
std::optional<double> numberValue(const Value *v);
// The local midnight of a "yyyy-MM-dd" text read whole, in seconds since 1970; none for any
// other text or a day that does not exist.
std::optional<double> dayInstant(std::string_view text);

struct ChartPoint {
    int64_t id = 0;
    double x = 0, y = 0;
    std::string xLabel;
    bool operator==(const ChartPoint &) const = default;
};

// The single series: rows with a numeric y, x a number, a date or the row's position, sorted
// stably by x.
std::vector<ChartPoint> extractPoints(const std::vector<Value> &rows, std::string_view xField,
                                      std::string_view yField);
// The sparkline's points: the same, numbered again 0, 1, 2 ... in sorted order.
void renumber(std::vector<ChartPoint> &points);

struct MultiPoint {
    int64_t id = 0;
    double x = 0, y = 0;
    std::string series;
    bool operator==(const MultiPoint &) const = default;
};

// One point per row and field, in row order: x the numeric x or the row's position, a
// missing or non-numeric value 0.
std::vector<MultiPoint> extractMulti(const std::vector<Value> &rows, std::string_view xField,
                                     const std::vector<std::string> &fields, const std::vector<std::string> &labels);

// A series' colour word: "blue", "orange", "green", "red", "yellow" or "cyan"; a name that
// is none of them takes the palette's colour at the position.
std::string seriesColor(const std::optional<std::string> &name, size_t position);

struct SeriesSpec {
    std::string field, label, color;
};
// The series of a "series" list: elements without a string field left out, their positions
// still counting for the palette.
std::vector<SeriesSpec> seriesList(const Value *series);

// "bar", "line" or "sparkline"; for several series "stackedBar", "groupedBar", "lines" or
// "stackedArea".
std::string chartKind(std::string_view kind, bool sparkline, bool multi, bool stacked);

// ---- sparkline ----

// The limit prop: truncated toward zero; absent, non-finite or beyond 64 bits gives 60.
int64_t sparklineLimit(const std::optional<double> &limit);
// The query with "orderBy" ascending "ts" and "limit" added where it has none.
Object sparklineQuery(const std::optional<Object> &query, const std::optional<double> &limit);
// The numbers under field in each row's "data" object, in row order; rows without one skipped.
std::vector<double> sparklineValues(const std::vector<Value> &rows, std::string_view field);
// "green", "yellow", "red", "blue", "secondary" or "accent".
std::string sparklineColor(const std::optional<std::string> &word);

struct PathPoint {
    double x = 0, y = 0;
    bool operator==(const PathPoint &) const = default;
};
// The polyline in a w × h area: the largest value at the top, the smallest at the bottom,
// first and last at the edges; empty under two values.
std::vector<PathPoint> sparklinePath(const std::vector<double> &values, double w, double h);

// ---- map ----

struct MapPoint {
    std::string id;
    double lat = 0, lng = 0;
    std::string label;
    bool operator==(const MapPoint &) const = default;
};

// Rows with finite coordinates inside ±90 and ±180, in row order; id the row's string "id"
// or "row#" and its position.
std::vector<MapPoint> extractMapPoints(const std::vector<Value> &rows, std::string_view latField,
                                       std::string_view lngField, std::string_view labelField);

struct Region {
    double lat = 0, lng = 0;          // centre
    double latSpan = 0, lngSpan = 0;  // degrees
    bool operator==(const Region &) const = default;
};
// The bounding box enlarged by 1.4, at least 0.01° and at most 180° by 360°; none without
// points.
std::optional<Region> fit(const std::vector<MapPoint> &points);

// The marker's title: its label, or "·" when empty.
std::string markerTitle(const MapPoint &p);

} // namespace tovra::native::charts
