// A script evaluated in a tovra's web view, waited for on the main thread by running its loop
// in short slices: the result as text (a string as it is, any other value as its text), or none
// when the script threw, gave nothing or took longer than the time-out.
#pragma once

#include <optional>
#include <string>

class QWebEngineView;

namespace tovra::host {

std::optional<std::string> evalWebView(QWebEngineView *view, const std::string &js, double timeoutSeconds = 5.0);

} // namespace tovra::host
