#include "Tovra/Automation/capture_support.h"
#include "Tovra/Automation/webp_shim.h"
#include "Tovra/Runtime/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace tovra::host::capture {
namespace {

using testing::LogCapture;
using testing::TempDir;
namespace fs = std::filesystem;

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CaptureSupport, FormatStringsAndPageColours) {
    EXPECT_EQ(imageFormatFor("jpg"), ImageFormat::jpeg);
    EXPECT_EQ(imageFormatFor("jpeg"), ImageFormat::jpeg);
    EXPECT_EQ(imageFormatFor("webp"), ImageFormat::webp);
    for (const char *f : {"JPG", "Jpeg", "WEBP", "png", "", "gif"})
        EXPECT_EQ(imageFormatFor(f), ImageFormat::png) << f;
    struct Case {
        const char *text;
        std::optional<uint32_t> rgb;
    } cases[] = {
        {"#fff", 0xffffff},       {" \t#0a66d8 ", 0x0a66d8}, {"#A1F", 0xaa11ff}, {"ffffff", std::nullopt},
        {"#fffff", std::nullopt}, {"#ggg", std::nullopt},    {"#12345z", std::nullopt}, {"", std::nullopt},
        {"#", std::nullopt},      {"#-12345", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(colorFromHex(c.text), c.rgb) << "'" << c.text << "'";
}

TEST(CaptureSupport, FlatCapturesAreToldByFiveSamples) {
    auto flat = [](int, int) { return std::optional<Rgb>(Rgb{0.5, 0.5, 0.5}); };
    EXPECT_TRUE(isUniformColor(10, 10, flat));
    EXPECT_FALSE(isUniformColor(9, 100, flat));
    EXPECT_FALSE(isUniformColor(100, 9, flat));
    // Within 0.01 on every channel is flat; a centre 0.01 off is not.
    EXPECT_TRUE(isUniformColor(20, 20, [](int x, int y) {
        return std::optional<Rgb>(Rgb{0.5 + (x == 10 ? 0.009 : 0), 0.5, 0.5});
    }));
    EXPECT_FALSE(isUniformColor(20, 20, [](int x, int y) {
        return std::optional<Rgb>(Rgb{0.5, 0.5, 0.5 + (x == 10 && y == 10 ? 0.011 : 0)});
    }));
    int reads = 0;
    EXPECT_FALSE(isUniformColor(20, 20, [&](int x, int) {
        ++reads;
        return x == 19 ? std::nullopt : std::optional<Rgb>(Rgb{0, 0, 0});
    }));
    EXPECT_LE(reads, 5);
}

TEST(CaptureSupport, WebPShimEncodesStraightRgbaAndFailsCleanly) {
    size_t len = 99;
    EXPECT_EQ(tovra_webp_encode(nullptr, 4, 4, 16, &len, 92.f), nullptr);
    EXPECT_EQ(len, 0u);
    std::vector<uint8_t> px(16 * 16 * 4, 0);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = 200;
        px[i + 3] = 128; // half transparent, not premultiplied
    }
    uint8_t *lossless = tovra_webp_encode(px.data(), 16, 16, 64, &len, -1.f);
    ASSERT_NE(lossless, nullptr);
    std::string head(reinterpret_cast<char *>(lossless), 16);
    EXPECT_EQ(head.substr(0, 4), "RIFF");
    EXPECT_EQ(head.substr(8, 8), "WEBPVP8L");
    tovra_webp_free(lossless);
    uint8_t *lossy = tovra_webp_encode(px.data(), 16, 16, 64, &len, 92.f);
    ASSERT_NE(lossy, nullptr);
    EXPECT_GT(len, 0u);
    tovra_webp_free(lossy);
    EXPECT_EQ(tovra_webp_encode(px.data(), 16, 16, 64, &len, 150.f), nullptr);
    EXPECT_EQ(len, 0u);
    tovra_webp_free(nullptr);
}

TEST(CaptureSupport, ImageFilesAreWrittenWholeAndNeverThroughLinksOrIntoDataDirectories) {
    TempDir tmp;
    LogCapture log;
    std::string data = tmp.path + "/data";
    fs::create_directories(data + "/sub");
    std::string target = tmp.path + "/shot.png";
    std::ofstream(target) << "old";
    ASSERT_TRUE(writeImageFile(target, "new bytes", {data}));
    EXPECT_EQ(slurp(target), "new bytes");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string victim = tmp.path + "/victim";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, tmp.path + "/link.png");
    fs::create_directory_symlink(data, tmp.path + "/datalink");
    ASSERT_EQ(::mkfifo((tmp.path + "/fifo.png").c_str(), 0600), 0);
    fs::create_directory(tmp.path + "/dir.png");
    for (const std::string &bad :
         {tmp.path + "/link.png", tmp.path + "/fifo.png", tmp.path + "/dir.png", data + "/a.png",
          data + "/sub/a.png", tmp.path + "/datalink/a.png", std::string("relative.png"), tmp.path + "/nodir/a.png",
          tmp.path + "/"})
        EXPECT_FALSE(writeImageFile(bad, "x", {data})) << bad;
    EXPECT_EQ(slurp(victim), "keep");
    EXPECT_TRUE(fs::is_symlink(tmp.path + "/link.png"));
    EXPECT_FALSE(fs::exists(data + "/a.png"));
    EXPECT_TRUE(log.has("[tovra-screenshot] not written to " + tmp.path + "/link.png: not a regular file"));
    // Nothing but the files made above is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(tmp.path))
        ++entries;
    EXPECT_EQ(entries, 7);
}

} // namespace
} // namespace tovra::host::capture
