// A registry tree for tests, written to a directory and served over HTTP alike.
#pragma once

#include "core/packages/archive.h"
#include "core/packages/digest.h"
#include "core/net/test_http_server.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

namespace tovra::packages::testing {

using net::testing::TestHttpServer;

class RegistryTree {
public:
    // tag names the directory: a parameterized test's name ("Name/0") is folded into one level,
    // so that the directory removed at the end is the whole tree.
    explicit RegistryTree(std::string tag)
        : dir_(std::filesystem::temp_directory_path() /
               ("tovra-registry-" + std::to_string(::getpid()) + "-" + flat(std::move(tag)))) {
        std::filesystem::remove_all(dir_);
    }
    ~RegistryTree() { std::filesystem::remove_all(dir_); }

    void put(const std::string &rel, const std::string &bytes) {
        std::filesystem::path p = dir_ / rel;
        (void)makeDirs(p.parent_path().string());
        (void)writeWholeFile(p.string(), bytes);
        server_.set("/" + rel, {200, bytes, "", false});
    }

    std::string dir() const { return dir_.string(); }
    TestHttpServer &server() { return server_; }

private:
    static std::string flat(std::string tag) {
        std::replace(tag.begin(), tag.end(), '/', '-');
        return tag;
    }

    std::filesystem::path dir_;
    TestHttpServer server_;
};

// One entry of meta.json's versions with a correct digest of bytes.
inline std::string versionEntry(const std::string &version, const std::string &file, const std::string &bytes) {
    return R"({"version":")" + version + R"(","file":")" + file + R"(","sha256":")" + sha256Hex(bytes) + R"("})";
}

} // namespace tovra::packages::testing
