#include "Tovra/StoreView/remote_picture.h"

#include <gtest/gtest.h>

#include <string>

namespace tovra::store {
namespace {

TEST(RemotePicture, OnlyAbsoluteWebAddressesTakenAsGiven) {
    struct Case {
        std::string url;
        bool fetchable;
    } cases[] = {
        {"https://registry.example/icons/a.png", true},
        {"http://127.0.0.1:8080/a.webp", true},
        {"HTTPS://Example.org", true},
        {"https://user@host/x", true},
        {"screenshots/1.png", false},   // relative: no base is applied
        {"/icons/a.png", false},
        {"//host/a.png", false},
        {"file:///tmp/a.png", false},
        {"ftp://host/a.png", false},
        {"data:image/png;base64,AAAA", false},
        {"javascript:alert(1)", false},
        {" https://host/a.png", false},  // no trimming
        {"https://host/a.png\n", false},
        {"https://host/a b.png", false},
        {"https://", false},
        {"https:///path", false},
        {"https://:80/x", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isRemotePictureAddress(c.url), c.fetchable) << c.url;
}

TEST(RemotePicture, StatusBodyAndSizeLimits) {
    EXPECT_FALSE(isPictureStatus(199));
    EXPECT_TRUE(isPictureStatus(200));
    EXPECT_TRUE(isPictureStatus(299));
    EXPECT_FALSE(isPictureStatus(300));
    EXPECT_FALSE(isPictureStatus(404));
    EXPECT_FALSE(isPictureStatus(0));

    EXPECT_TRUE(pictureBodyFits(kMaxPictureBytes));
    EXPECT_FALSE(pictureBodyFits(kMaxPictureBytes + 1));
    EXPECT_TRUE(pictureBodyFits(0, kMaxPictureBytes));
    EXPECT_FALSE(pictureBodyFits(0, kMaxPictureBytes + 1)); // refused on the announcement alone

    EXPECT_TRUE(pictureSizeFits(8192, 8192));
    EXPECT_TRUE(pictureSizeFits(1, 1));
    EXPECT_FALSE(pictureSizeFits(8193, 1));
    EXPECT_FALSE(pictureSizeFits(1, 8193));
    EXPECT_FALSE(pictureSizeFits(0, 10));
}

} // namespace
} // namespace tovra::store
