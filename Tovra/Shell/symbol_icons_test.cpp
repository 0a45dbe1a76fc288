#include "Tovra/Shell/symbol_icons.h"

#include "Tovra/Runtime/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tovra::host {
namespace {

TEST(SymbolIcons, OnlyPlainNamesOfExistingFilesHaveIcons) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir.path + "/icons/dir.svg");
    std::ofstream(dir.path + "/icons/square.grid.2x2.svg") << "<svg/>";
    std::ofstream(dir.path + "/secret.svg") << "<svg/>";
    EXPECT_EQ(symbolIconPath(dir.path, "square.grid.2x2"), dir.path + "/icons/square.grid.2x2.svg");
    for (const char *name : {"unknown", "", "../secret", "..", ".hidden", "a..b", "a/b", "Square.grid.2x2",
                             "square.grid.2x2.", "dir", "a b"})
        EXPECT_EQ(symbolIconPath(dir.path, name), std::nullopt) << name;
    EXPECT_EQ(symbolIconPath("", "square.grid.2x2"), std::nullopt);
}

} // namespace
} // namespace tovra::host
