// Views that follow the interface language. observeLocaleChange calls rebuild after every
// change while owner lives (for views whose texts come from L10n::t); localeAware also
// gives the widget the locale of the effective language, so dates and numbers follow.
#pragma once

#include <QObject>
#include <QWidget>

#include <functional>

namespace tovra::host {

void observeLocaleChange(QObject *owner, std::function<void()> rebuild);
void localeAware(QWidget *widget);

} // namespace tovra::host
