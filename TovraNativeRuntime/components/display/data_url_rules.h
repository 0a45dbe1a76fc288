// The bytes a data: URL holds, read without the toolkit: the pictures of Image and Avatar come
// this way from a tovra, so the reading is bounded by the picture cap before anything is copied.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovra::native {

// The bytes a data: URL holds (percent escapes decoded, then base64 when its header ends in
// ";base64", padding optional, any other character refused); none for another URL, a malformed
// one, an empty one or one of more than kMaxPictureBytes. A URL longer than twice the cap is
// refused unread.
std::optional<std::string> dataURLPayload(std::string_view url);

} // namespace tovra::native
