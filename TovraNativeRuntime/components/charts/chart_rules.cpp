#include "TovraNativeRuntime/components/charts/chart_rules.h"

#include "TovraNativeRuntime/components/collections/collection_rules.h"
#include "TovraNativeRuntime/core/value.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <locale.h>
#include <stdlib.h>

namespace tovra::native::charts {

namespace {

locale_t cLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

const Value *member(const Value &row, std::string_view name) {
    return row.isObject() ? row.asObject().find(name) : nullptr;
}

std::string numberText(double v) {
    Value n = (std::floor(v) == v && std::fabs(v) < 9.0e15) ? Value(int64_t(v)) : Value(v);
    std::string out;
    if (!writeJSON(n, out))
        out = std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf";
    return out;
}

} // namespace

std::optional<double> wholeNumber(std::string_view text) {
    // strtod skips leading white space and needs a terminated string.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())) || text.size() > 512)
        return std::nullopt;
    const std::string s(text);
    char *end = nullptr;
    const double v = strtod_l(s.c_str(), &end, cLocale());
    if (end != s.c_str() + s.size())
        return std::nullopt;
    return v;
}

std::optional<double> numberValue(const Value *v) {
    if (!v)
        return std::nullopt;
    if (v->isNumber())
        return v->asDouble();
    if (v->isString())
        return wholeNumber(v->asString());
    return std::nullopt;
}

std::optional<double> dayInstant(std::string_view t) {
    if (t.size() != 10 || t[4] != '-' || t[7] != '-')
        return std::nullopt;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!std::isdigit(static_cast<unsigned char>(t[i])))
            return std::nullopt;
    auto num = [&](size_t at, size_t n) {
        int v = 0;
        for (size_t i = at; i < at + n; ++i)
            v = v * 10 + (t[i] - '0');
        return v;
    };
    const int y = num(0, 4), m = num(5, 2), d = num(8, 2);
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (y == 0 || m < 1 || m > 12 || d < 1 || d > days[m - 1] + (m == 2 && leap))
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_isdst = -1;
    const std::time_t at = std::mktime(&tm);
    if (at == std::time_t(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31))
        return std::nullopt;
    return double(at);
}

std::vector<ChartPoint> extractPoints(const std::vector<Value> &rows, std::string_view xField,
                                      std::string_view yField) {
    std::vector<ChartPoint> points;
    points.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Value &row = rows[i];
        if (!row.isObject())
            continue;
        const std::optional<double> y = numberValue(member(row, yField));
        if (!y)
            continue;
        ChartPoint p{int64_t(i), double(i), *y, {}};
        const Value *x = member(row, xField);
        if (x && x->isNumber()) {
            p.x = x->asDouble();
            p.xLabel = numberText(p.x);
        } else if (x && x->isString()) {
            p.xLabel = x->asString();
            if (auto at = dayInstant(p.xLabel))
                p.x = *at;
        } else {
            p.xLabel = std::to_string(i);
        }
        points.push_back(std::move(p));
    }
    std::stable_sort(points.begin(), points.end(), [](const ChartPoint &a, const ChartPoint &b) { return a.x < b.x; });
    return points;
}

void renumber(std::vector<ChartPoint> &points) {
    for (size_t k = 0; k < points.size(); ++k) {
        points[k].id = int64_t(k);
        points[k].x = double(k);
    }
}

std::vector<MultiPoint> extractMulti(const std::vector<Value> &rows, std::string_view xField,
                                     const std::vector<std::string> &fields, const std::vector<std::string> &labels) {
    std::vector<MultiPoint> points;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Value &row = rows[i];
        if (!row.isObject())
            continue;
        const Value *xv = member(row, xField);
        const double x = xv && xv->isNumber() ? xv->asDouble() : double(i);
        for (size_t j = 0; j < fields.size(); ++j) {
            const double y = numberValue(member(row, fields[j])).value_or(0.0);
            points.push_back(MultiPoint{int64_t(points.size()), x, y, j < labels.size() ? labels[j] : fields[j]});
        }
    }
    return points;
}

std::string seriesColor(const std::optional<std::string> &name, size_t position) {
    static constexpr const char *palette[] = {"blue", "orange", "green", "red", "yellow", "cyan"};
    if (name) {
        const std::string n = lower(*name);
        if (n == "blue" || n == "accent" || n == "primary")
            return "blue";
        if (n == "orange" || n == "warning")
            return "orange";
        if (n == "green" || n == "success")
            return "green";
        if (n == "red" || n == "danger" || n == "error")
            return "red";
        if (n == "yellow")
            return "yellow";
        if (n == "info")
            return "cyan";
    }
    return palette[position % 6];
}

std::vector<SeriesSpec> seriesList(const Value *series) {
    std::vector<SeriesSpec> out;
    if (!series || !series->isList())
        return out;
    const List &list = series->asList();
    for (size_t i = 0; i < list.size(); ++i) {
        const Value *field = list[i].find("field");
        if (!field || !field->isString() || field->asString().empty())
            continue;
        const Value *label = list[i].find("label");
        const Value *color = list[i].find("color");
        out.push_back(SeriesSpec{field->asString(), label && label->isString() ? label->asString() : field->asString(),
                                 seriesColor(color && color->isString() ? std::optional(color->asString())
                                                                        : std::nullopt,
                                             i)});
    }
    return out;
}

std::string chartKind(std::string_view kind, bool sparkline, bool multi, bool stacked) {
    const bool bar = lower(kind) == "bar";
    if (multi)
        return bar ? (stacked ? "stackedBar" : "groupedBar") : (stacked ? "stackedArea" : "lines");
    if (sparkline)
        return "sparkline";
    return bar ? "bar" : "line";
}

int64_t sparklineLimit(const std::optional<double> &limit) {
    // 2^63 is the first double beyond the range of int64_t.
    if (!limit || !std::isfinite(*limit) || std::trunc(*limit) >= 9223372036854775808.0 ||
        std::trunc(*limit) < -9223372036854775808.0)
        return 60;
    return int64_t(std::trunc(*limit));
}

Object sparklineQuery(const std::optional<Object> &query, const std::optional<double> &limit) {
    Object q = query.value_or(Object{});
    if (!q.find("orderBy")) {
        Object by;
        by.append("field", Value("ts"));
        by.append("direction", Value("asc"));
        q.append("orderBy", Value(List{Value(std::move(by))}));
    }
    if (!q.find("limit"))
        q.append("limit", Value(sparklineLimit(limit)));
    return q;
}

std::vector<double> sparklineValues(const std::vector<Value> &rows, std::string_view field) {
    std::vector<double> values;
    for (const Value &row : rows) {
        const Value *data = member(row, "data");
        const Value *v = data ? member(*data, field) : nullptr;
        if (v && v->isNumber())
            values.push_back(v->asDouble());
    }
    return values;
}

std::string sparklineColor(const std::optional<std::string> &word) {
    const std::string w = lower(word.value_or(""));
    if (w == "success" || w == "green")
        return "green";
    if (w == "warning" || w == "yellow")
        return "yellow";
    if (w == "danger" || w == "error" || w == "red")
        return "red";
    if (w == "info" || w == "blue")
        return "blue";
    if (w == "muted" || w == "secondary")
        return "secondary";
    return "accent";
}

std::vector<PathPoint> sparklinePath(const std::vector<double> &values, double w, double h) {
    std::vector<PathPoint> out;
    if (values.size() < 2)
        return out;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    const double range = std::max(*hi - *lo, 0.0001);
    const double dx = w / double(values.size() - 1);
    out.reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        out.push_back(PathPoint{double(i) * dx, h - ((values[i] - *lo) / range) * h});
    return out;
}

std::vector<MapPoint> extractMapPoints(const std::vector<Value> &rows, std::string_view latField,
                                       std::string_view lngField, std::string_view labelField) {
    std::vector<MapPoint> points;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Value &row = rows[i];
        if (!row.isObject())
            continue;
        const std::optional<double> lat = numberValue(member(row, latField));
        const std::optional<double> lng = numberValue(member(row, lngField));
        // Coordinates off the globe would fit a region beyond the world.
        if (!lat || !lng || !std::isfinite(*lat) || !std::isfinite(*lng) || std::fabs(*lat) > 90 ||
            std::fabs(*lng) > 180)
            continue;
        const Value *label = labelField.empty() ? nullptr : member(row, labelField);
        points.push_back(MapPoint{collections::rowId(row, i), *lat, *lng,
                                  label && label->isString() ? label->asString() : std::string()});
    }
    return points;
}

std::optional<Region> fit(const std::vector<MapPoint> &points) {
    if (points.empty())
        return std::nullopt;
    double minLat = points[0].lat, maxLat = minLat, minLng = points[0].lng, maxLng = minLng;
    for (const MapPoint &p : points) {
        minLat = std::min(minLat, p.lat);
        maxLat = std::max(maxLat, p.lat);
        minLng = std::min(minLng, p.lng);
        maxLng = std::max(maxLng, p.lng);
    }
    return Region{(minLat + maxLat) * 0.5, (minLng + maxLng) * 0.5,
                  std::clamp((maxLat - minLat) * 1.4, 0.01, 180.0), std::clamp((maxLng - minLng) * 1.4, 0.01, 360.0)};
}

std::string markerTitle(const MapPoint &p) {
    return p.label.empty() ? std::string("\u00b7") : p.label;
}

} // namespace tovra::native::charts
