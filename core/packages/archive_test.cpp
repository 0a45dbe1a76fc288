#include "core/packages/archive.h"
#include "core/packages/test_archive_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace tovra;
using namespace tovra::packages;
using namespace tovra::packages::testing;

namespace {

std::string unpackOrError(std::string_view archive) {
    auto r = unpackArchive(archive);
    return r ? *r : "error:" + std::string(errorName(r.error()));
}

std::string errorOf(const Status &s) { return s ? "ok" : std::string(errorName(s.error())); }

const char *kApp = R"({"id":"demo","version":"1.0.0"})";
const char *kUi = R"({"type":"Text"})";

} // namespace

TEST(PackageArchive, BuildsThePackageJsonFromTheMembers) {
    struct Case {
        const char *what;
        std::string archive;
        const char *want;
    } cases[] = {
        {"only app.json and ui.json", packageArchive(kApp, kUi),
         R"({"manifest":{"id":"demo","version":"1.0.0"},"ui":{"type":"Text"}})"},
        {"empty styles.css", packageArchive(kApp, kUi, ""),
         R"({"manifest":{"id":"demo","version":"1.0.0"},"ui":{"type":"Text"},"css":""})"},
        {"script into an existing scripts object",
         packageArchive(R"({"id":"a","scripts":{"entry":"main"},"z":1})", "{}", "p{}", "let x = \"q\";\n"),
         R"({"manifest":{"id":"a","scripts":{"entry":"main","js":"let x = \"q\";\n"},"z":1},"ui":{},"css":"p{}"})"},
        {"script replaces js in place",
         packageArchive(R"({"scripts":{"js":"old","entry":"m"}})", "{}", nullptr, "new"),
         R"({"manifest":{"scripts":{"js":"new","entry":"m"}},"ui":{}})"},
        {"script dropped when scripts is not an object", packageArchive(R"({"scripts":"x"})", "{}", nullptr, "js"),
         R"({"manifest":{"scripts":"x"},"ui":{}})"},
        {"script appended as the last member", packageArchive(R"({"id":"a","b":2})", "[]", nullptr, "js"),
         R"({"manifest":{"id":"a","b":2,"scripts":{"js":"js"}},"ui":[]})"},
        {"script dropped when the manifest is not an object", packageArchive("[1]", "{}", nullptr, "js"),
         R"({"manifest":[1],"ui":{}})"},
        {"UTF-8 stays unescaped, control bytes escaped", packageArchive(R"({"n":"h\u00e9"})", "{}", "a\tb\x01"),
         "{\"manifest\":{\"n\":\"h\xc3\xa9\"},\"ui\":{},\"css\":\"a\\tb\\u0001\"}"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(unpackOrError(c.archive), c.want) << c.what;
}

TEST(PackageArchive, MembersAreWholeRegularFileNames) {
    struct Case {
        const char *what;
        std::vector<TarFile> files;
        const char *want;
    } cases[] = {
        {"./app.json is not the manifest", {{"./app.json", kApp}, {"dir/ui.json", kUi}}, "error:MissingManifest"},
        {"no ui.json", {{"app.json", kApp}, {"README", "x"}}, "error:MissingUi"},
        {"neither", {{"other", "x"}}, "error:MissingManifest"},
        {"a directory named app.json", {{"app.json", "", '5'}, {"ui.json", kUi}}, "error:MissingManifest"},
        {"a symlink named app.json", {{"app.json", "", '2', 0777, "real.json"}, {"real.json", kApp}, {"ui.json", kUi}},
         "error:MissingManifest"},
        {"two manifests", {{"app.json", "{\"v\":1}"}, {"ui.json", kUi}, {"app.json", "{\"v\":2}"}},
         "error:DuplicateEntry"},
        {"two files of a name not read", {{"app.json", kApp}, {"ui.json", kUi}, {"a/x", "1"}, {"a/x", "2"}},
         "error:DuplicateEntry"},
        // tar -x writes each of these over its plain spelling, so they are one name.
        {"./app.json beside app.json", {{"app.json", kApp}, {"ui.json", kUi}, {"./app.json", "{\"v\":2}"}},
         "error:DuplicateEntry"},
        {"ui.json beside .//ui.json", {{".//ui.json", kUi}, {"app.json", kApp}, {"ui.json", kUi}},
         "error:DuplicateEntry"},
        {"d//x beside d/./x/", {{"app.json", kApp}, {"ui.json", kUi}, {"d//x", "1"}, {"d/./x/", "2"}},
         "error:DuplicateEntry"},
        {"a repeated member name", {{"app.json", R"({"a":1,"a":2})"}, {"ui.json", kUi}}, "error:DuplicateField"},
        {"app.json not JSON", {{"app.json", "{"}, {"ui.json", kUi}}, "error:SyntaxError"},
        {"ui.json not JSON", {{"app.json", kApp}, {"ui.json", "nope"}}, "error:SyntaxError"},
        {"a hard link", {{"app.json", kApp}, {"link", "", '1', 0644, "app.json"}}, "error:TarUnsupportedHeader"},
        {"a FIFO", {{"fifo", "", '6'}}, "error:TarUnsupportedHeader"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(unpackOrError(gzipOf(tarOf(c.files))), c.want) << c.what;
}

TEST(PackageArchive, HonoursPaxAndGnuNames) {
    std::string tar;
    appendEntry(tar, {"PaxHeader", paxRecord("path", "app.json") + paxRecord("mtime", "1.5"), 'x'});
    appendEntry(tar, {"a-very-short-name", kApp});
    appendEntry(tar, {"././@LongLink", std::string("ui.json") + '\0', 'L'});
    appendEntry(tar, {"truncated-name", kUi});
    appendEntry(tar, {"pax_global_header", paxRecord("comment", "ignored"), 'g'});
    tar.append(1024, '\0');
    EXPECT_EQ(unpackOrError(gzipOf(tar)), R"({"manifest":{"id":"demo","version":"1.0.0"},"ui":{"type":"Text"}})");

    std::string longName;
    appendEntry(longName, {"PaxHeader", paxRecord("path", std::string(1025, 'n')), 'x'});
    appendEntry(longName, {"x", "y"});
    EXPECT_EQ(unpackOrError(gzipOf(longName)), "error:TarInsufficientBuffer");

    std::string badPax;
    appendEntry(badPax, {"PaxHeader", "99 path=x\n", 'x'});
    EXPECT_EQ(unpackOrError(gzipOf(badPax)), "error:TarHeader");
}

TEST(PackageArchive, ReportsBrokenContainers) {
    std::string good = packageArchive(kApp, kUi);
    std::string tar = tarOf({{"app.json", kApp}, {"ui.json", kUi}});

    std::string badChecksum = tar;
    badChecksum[0] = 'b'; // name changed, checksum left
    std::string cutHeader = tar.substr(0, 700);
    std::string cutContent = tar.substr(0, 512 + 10);
    std::string crc = good, size = good, header = good, deflate = good;
    crc[crc.size() - 8] ^= 1;
    size[size.size() - 1] ^= 1;
    header[2] = 7;
    deflate[12] ^= 0x55;
    std::string noTrailer = good.substr(0, good.size() - 4);

    struct Case {
        const char *what;
        std::string archive;
        const char *want;
    } cases[] = {
        {"empty input", "", "error:UnexpectedEndOfStream"},
        {"not gzip", "plain text, not gzip", "error:BadGzipHeader"},
        {"bad compression method", header, "error:BadGzipHeader"},
        {"truncated deflate data", good.substr(0, good.size() / 2), "error:UnexpectedEndOfStream"},
        {"truncated trailer", noTrailer, "error:UnexpectedEndOfStream"},
        {"wrong CRC", crc, "error:WrongGzipChecksum"},
        {"wrong size", size, "error:WrongGzipSize"},
        {"corrupt deflate data", deflate, "error:BadDeflateData"},
        {"bad tar checksum", gzipOf(badChecksum), "error:TarHeaderChksum"},
        {"header cut short", gzipOf(cutHeader), "error:UnexpectedEndOfStream"},
        {"content cut short", gzipOf(cutContent), "error:UnexpectedEndOfStream"},
        {"ends on a block boundary without zero blocks", gzipOf(tarOf({{"app.json", kApp}, {"ui.json", kUi}}, false)),
         R"({"manifest":{"id":"demo","version":"1.0.0"},"ui":{"type":"Text"}})"},
    };
    for (const Case &c : cases) {
        std::string got = unpackOrError(c.archive);
        // A corrupt deflate block may also surface as a checksum mismatch; both are refusals.
        if (std::string_view(c.what) == "corrupt deflate data" && got == "error:WrongGzipChecksum")
            continue;
        EXPECT_EQ(got, c.want) << c.what;
    }
}

TEST(PackageArchive, CapsInflatedOutput) {
    Arena arena;
    // A few kilobytes of gzip that inflate to 5 MiB of zeros.
    std::string bomb = gzipOf(tarOf({{"app.json", kApp}, {"ui.json", kUi}, {"pad", std::string(5 << 20, '\0')}}));
    ASSERT_LT(bomb.size(), 64u << 10);
    auto total = unpackPackage(arena, bomb, ArchiveLimits{1 << 20, 4 << 20});
    ASSERT_FALSE(total);
    EXPECT_EQ(total.error(), Error::ResourceTooLarge);

    std::string bigManifest = "{\"pad\":\"" + std::string(2 << 20, 'a') + "\"}";
    auto entry = unpackPackage(arena, packageArchive(bigManifest, kUi), ArchiveLimits{1 << 20, 64 << 20});
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error(), Error::ResourceTooLarge);

    // Entries that are not members stream through without being kept.
    EXPECT_TRUE(unpackPackage(arena, bomb, ArchiveLimits{1 << 20, 8 << 20}));
}

TEST(PackageArchive, ReadsTheManifestAlone) {
    auto m = readArchiveManifest(gzipOf(tarOf({{"x/app.json", "no"}, {"app.json", kApp}, {"app.json", "later"}})));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->value_or("none"), kApp);
    auto none = readArchiveManifest(gzipOf(tarOf({{"ui.json", kUi}})));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
}

class PluginArchive : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tovra-plugin-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string read(const std::string &rel) {
        std::ifstream in(dir_ / rel);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path dir_;
};

TEST_F(PluginArchive, WritesFilesWithModesAndSkipsResourceForks) {
    std::string dest = (dir_ / "acme" / "1.0.0").string();
    auto archive = gzipOf(tarOf({{"tplugin.json", "{}"},
                                 {"bin/", "", '5', 0755},
                                 {"bin/tool", "#!/bin/sh\n", '0', 0755},
                                 {"bin/._tool", "fork"},
                                 {"lib/deep/data.txt", "d", '0', 0600},
                                 {"link", "", '2', 0777, "/etc/passwd"}}));
    ASSERT_EQ(errorOf(unpackPlugin(archive, dest)), "ok");
    struct stat st;
    ASSERT_EQ(::stat((dir_ / "acme/1.0.0/bin/tool").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(read("acme/1.0.0/bin/tool"), "#!/bin/sh\n");
    EXPECT_EQ(read("acme/1.0.0/lib/deep/data.txt"), "d");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "acme/1.0.0/bin/._tool"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "acme/1.0.0/link"));

    // A second unpack overwrites same-named files and leaves the others.
    ASSERT_EQ(errorOf(unpackPlugin(gzipOf(tarOf({{"tplugin.json", "{\"v\":2}"}})), dest)), "ok");
    EXPECT_EQ(read("acme/1.0.0/tplugin.json"), "{\"v\":2}");
    EXPECT_EQ(read("acme/1.0.0/lib/deep/data.txt"), "d");
}

TEST_F(PluginArchive, RefusesNamesThatLeaveTheDirectory) {
    std::string dest = (dir_ / "p").string();
    for (const char *name : {"../x", "a/../b", "a..b", "/etc/x", ".."}) {
        EXPECT_EQ(errorOf(unpackPlugin(gzipOf(tarOf({{name, "x"}})), dest)), "UnsafePath") << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));
    EXPECT_EQ(errorOf(unpackPlugin("not gzip", dest)), "BadGzipHeader");
    // A second file of one name would overwrite the first.
    EXPECT_EQ(errorOf(unpackPlugin(gzipOf(tarOf({{"bin/p", "1"}, {"bin/p", "2"}})), dest)), "DuplicateEntry");
    // So would the same name spelt another way.
    for (const char *other : {"./bin/p", "bin//p", "bin/./p", "./bin/./p"})
        EXPECT_EQ(errorOf(unpackPlugin(gzipOf(tarOf({{"bin/p", "1"}, {other, "2"}})), dest)), "DuplicateEntry") << other;
    EXPECT_EQ(errorOf(unpackPlugin(gzipOf(tarOf({{"./", "x"}})), dest)), "UnsafePath");
    // A name spelt with "./" or "//" lands where its plain spelling would.
    ASSERT_EQ(errorOf(unpackPlugin(gzipOf(tarOf({{"./lib//q.txt", "q"}})), dest)), "ok");
    EXPECT_TRUE(std::filesystem::exists(dir_ / "p" / "lib" / "q.txt"));
}
