// The host's icon set: one SVG file per symbol name ("square.grid.2x2") in the icons folder
// of the resources. Names come from tovras' UI trees too, so only lower-case letters, digits
// and inner dots make a name; anything else, like an unknown name, has no icon.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovra::host {

std::optional<std::string> symbolIconPath(const std::string &resourcesDir, std::string_view symbol);

} // namespace tovra::host
