// The toolkit-free pieces of window capture: which encoding a format string asks for, the
// page background colour, the flat-colour test over five samples and the writing of the file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::host::capture {

enum class ImageFormat { png, jpeg, webp };

// "jpeg" and "jpg" are JPEG, "webp" WebP, anything else (other letter cases too) PNG.
ImageFormat imageFormatFor(std::string_view format);

// "#rgb" or "#rrggbb" with blanks or tabs around it, as 0xRRGGBB; anything else: nothing.
std::optional<uint32_t> colorFromHex(std::string_view text);

struct Rgb {
    double r, g, b; // 0 to 1
};
// Whether a capture is one flat colour: its four corners and its centre agree within 0.01 on
// red, green and blue. Images under 10 pixels a side, and samples that cannot be read, are
// never flat. Reads five pixels only.
bool isUniformColor(int width, int height, const std::function<std::optional<Rgb>(int x, int y)> &pixel);

// Writes the whole file through a temporary file in the same directory and a rename, readable
// by the user alone. Refused (false, with a log line): a relative path, a path whose last part
// is a symbolic link or anything but a regular file, and a directory inside one of the
// forbidden ones (the data directories).
bool writeImageFile(const std::string &path, std::string_view bytes, const std::vector<std::string> &forbiddenDirs);

} // namespace tovra::host::capture
