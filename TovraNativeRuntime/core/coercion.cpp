#include "TovraNativeRuntime/core/coercion.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace tovra::native {

bool truthy(const std::optional<Value> &v) {
    if (!v)
        return false;
    switch (v->kind()) {
    case Value::Kind::Null: return false;
    case Value::Kind::Bool: return v->asBool();
    case Value::Kind::Int:
    case Value::Kind::Float: return v->asDouble() != 0;
    case Value::Kind::String: return !v->asString().empty();
    case Value::Kind::List: return !v->asList().empty();
    case Value::Kind::Object: return !v->asObject().empty();
    }
    return true;
}

namespace {

// strtod in the C locale whatever the process locale is.
double strtodC(const char *s, char **end) {
    static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(s, end, c);
}

} // namespace

double toNumber(const std::optional<Value> &v) {
    if (!v)
        return 0;
    switch (v->kind()) {
    case Value::Kind::Bool: return v->asBool() ? 1 : 0;
    case Value::Kind::Int:
    case Value::Kind::Float: return v->asDouble();
    case Value::Kind::String: {
        const std::string &s = v->asString();
        if (s.empty() || std::strchr(" \t\n\v\f\r", s[0]) || s[0] == '\0')
            return 0;
        char *end = nullptr;
        double d = strtodC(s.c_str(), &end);
        // An embedded NUL ends the C text early: that is a leftover too.
        if (end != s.c_str() + s.size())
            return 0;
        return d;
    }
    default: return 0;
    }
}

std::string doubleText(double d) {
    if (std::isnan(d))
        return "nan";
    if (std::isinf(d))
        return d < 0 ? "-inf" : "inf";
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

std::string stringify(const std::optional<Value> &v) {
    if (!v || v->isNull())
        return "";
    switch (v->kind()) {
    case Value::Kind::String: return v->asString();
    case Value::Kind::Bool: return v->asBool() ? "true" : "false";
    case Value::Kind::Int:
    case Value::Kind::Float: {
        double d = v->asDouble();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e16)
            return std::to_string(int64_t(d));
        return doubleText(d);
    }
    case Value::Kind::List:
    case Value::Kind::Object: {
        std::string out;
        if (writeJSON(*v, out))
            return out;
        // Not a JSON value (a non-finite number inside): a description of our own.
        return "<value>";
    }
    default: return "";
    }
}

std::string BuiltinL10n::text(std::string_view key, std::string_view locale) {
    struct Entry {
        std::string_view key, en, zh, ja;
    };
    static constexpr Entry kTable[] = {
        {"noData", "No data", "暂无数据", "データなし"},
        {"noLocations", "No locations", "暂无地点", "場所がありません"},
    };
    std::string_view lang = locale.substr(0, locale.find_first_of("_-.@"));
    for (const Entry &e : kTable) {
        if (e.key != key)
            continue;
        if (lang == "zh")
            return std::string(e.zh);
        if (lang == "ja")
            return std::string(e.ja);
        return std::string(e.en);
    }
    return std::string(key);
}

} // namespace tovra::native
