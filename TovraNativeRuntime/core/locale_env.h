// The user's locale and time zone as the environment gives them: LC_ALL, then LANG (the
// encoding and modifier cut off); "en_US" when neither names one. The time zone is TZ, read
// by the C library's localtime_r and mktime.
#pragma once

#include <string>

namespace tovra::native {

std::string currentLocale();

} // namespace tovra::native
