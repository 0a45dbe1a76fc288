// The text rules of the number field and the date picker, on Qt's locale and date types.
#pragma once

#include "TovraNativeRuntime/components/controls/field_rules.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>
#include <string_view>

namespace tovra::native {

// A typed number in the locale (then in the C locale, so "4.5" reads in every locale); none
// for empty, unreadable or non-finite text ("1e999").
std::optional<double> readLocaleNumber(const QString &text, const QLocale &locale);
// The shortest text of a number in the locale, without group separators.
QString localeNumberText(double x, const QLocale &locale);

// A stored text of the mode as a local date and time (a time falls on today); none when the
// value is no non-empty string or does not read in the mode's pattern as a real date.
std::optional<QDateTime> parseStoredDate(const std::optional<Value> &stored, std::string_view mode);
// The text a pick stores in the mode's pattern.
QString storedDateText(const QDateTime &dt, std::string_view mode);

} // namespace tovra::native
