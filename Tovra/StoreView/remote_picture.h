// What a remote picture may be before it is shown: an absolute http or https address taken as
// given (no trimming, no base), a 2xx answer, a body of at most 10 MiB and at most 8192 pixels a
// side. The loader (remote_image_qt.h) asks these questions; they are toolkit-free so they test
// headless.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovra::store {

inline constexpr std::int64_t kMaxPictureBytes = 10 * 1024 * 1024;
inline constexpr int kMaxPictureSide = 8192;
// A transfer that receives nothing for this long fails, so a stalled server neither keeps its
// spinner turning nor holds one of the few connections to its host.
inline constexpr int kPictureStallMs = 30000;

// True for "http://host..." or "https://host..." (scheme in any case) with a host and no
// whitespace or control character anywhere; relative references and other schemes are false.
bool isRemotePictureAddress(std::string_view url);

// The status a picture's answer must have: 200 to 299.
bool isPictureStatus(int status);

// A body may be read on while what was received, and the announced length when there is one,
// stay within kMaxPictureBytes.
bool pictureBodyFits(std::int64_t received, std::optional<std::int64_t> announced = std::nullopt);

// The picture's header size, before decoding: both sides positive and at most kMaxPictureSide.
bool pictureSizeFits(int width, int height);

} // namespace tovra::store
