// The toolkit-free rules of the display components: icon names, colour texts and value bands,
// bar fractions, skeleton and avatar geometry, initials, and which URLs a view may load or
// open. All pure and never failing; any thread.
#pragma once

#include "TovraNativeRuntime/core/theme.h"
#include "TovraNativeRuntime/core/value.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovra::native {

// The symbol of a UI icon name, matched exactly; "circle" for any other name, "" included.
std::string_view sfSymbol(std::string_view name);
// The 137 UI icon names of the table, in table order.
std::span<const std::string_view> iconNames();

// "#RRGGBB" or "#RRGGBBAA" (a leading "+" or "-" counting as a digit place); none otherwise.
std::optional<Rgba> colorFromHex(std::string_view text);
// A hex colour, else a semantic name's theme token, else the label colour.
DynamicColor badgeColor(std::string_view text);
// The fill of a confirm button under its white caption: badgeColor of a hex colour or a
// semantic name, the accent for any other text ("red", the empty text). The label colour would
// fill it black in the light appearance and white, under a white caption, in the dark one.
DynamicColor confirmTint(std::string_view text);
// The colour text of the first bounded band at or above value, else of the last catch-all
// band, else fallback; fallback too when "bands" is not a list of objects.
std::string bandColorToken(double value, const Object &props, std::string_view fallback);

// An Icon's colour word, lower-cased first; none leaves the surrounding colour.
std::optional<DynamicColor> iconColor(const std::optional<std::string> &word);
// An Icon's size word, lower-cased first: 12, 16, 20 or 24 px.
int iconPixelSize(std::string_view size);
// The default icon name of an alert colour.
std::string_view defaultAlertIcon(std::string_view color);

// Progress: value over max within 0 and 1 (0 for max <= 0 and for NaN).
double progressFraction(double value, double max);
// The fraction as a whole percentage, halves away from zero.
int64_t progressPercent(double fraction);
// Meter: the value's place in min ... max(min, max) within 0 and 1.
double meterFraction(double value, double min, double max);

// Skeleton: lines truncated, at least 1 and at most kMaxSkeletonBars (NaN gives 1).
inline constexpr int kMaxSkeletonBars = 100;
int skeletonBars(double lines);

// Avatar: 24, 36 or 56 px by size word; initials of the first two space-separated words, one
// grapheme cluster each, "?" when there are none.
int avatarSide(std::string_view size);
std::string avatarInitials(std::string_view name);

// The scheme of a URL text, lower-cased, when the text is one (RFC 3986 scheme, ":", no white
// space or control characters); none otherwise.
std::optional<std::string> urlScheme(std::string_view text);
// Views load and open only URLs that have a scheme.
inline bool isLoadableURL(std::string_view text) {
    return urlScheme(text).has_value();
}
// Links open only web and mail addresses: a file: or custom-scheme href from record data or a
// plugin must not open a local file or start another program.
bool mayOpenURL(std::string_view text);
// A Link's href is external when it begins with "http://" or "https://", exactly.
bool isExternalHref(std::string_view href);

// Where a picture may come from: a regular file of at most kMaxPictureBytes, or http(s).
inline constexpr int64_t kMaxPictureBytes = 32 * 1024 * 1024;
struct PictureSource {
    enum class Kind { none, file, web } kind = Kind::none;
    std::string path; // the local path of a file source
};
// Reads the file system for a file: URL (without following it into a FIFO or a device).
PictureSource pictureSource(std::string_view src);
// The bytes of a picture file, read without blocking and only while it is a regular file of at
// most kMaxPictureBytes; none otherwise. A file that grows while read is cut at its checked size.
std::optional<std::string> readPictureFile(const std::string &path);

} // namespace tovra::native
