#include "Tovra/StoreView/remote_picture.h"

#include "core/base/ascii.h"

namespace tovra::store {

bool isRemotePictureAddress(std::string_view url) {
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f)
            return false;
    std::string_view rest;
    if (startsWithNoCase(url, "https://"))
        rest = url.substr(8);
    else if (startsWithNoCase(url, "http://"))
        rest = url.substr(7);
    else
        return false;
    // The authority ends at the path, query or fragment; after any user info it needs a host.
    auto end = rest.find_first_of("/?#");
    auto authority = rest.substr(0, end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    return !authority.empty() && authority[0] != ':';
}

bool isPictureStatus(int status) { return status >= 200 && status < 300; }

bool pictureBodyFits(std::int64_t received, std::optional<std::int64_t> announced) {
    if (received > kMaxPictureBytes)
        return false;
    return !announced || *announced <= kMaxPictureBytes;
}

bool pictureSizeFits(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide;
}

} // namespace tovra::store
