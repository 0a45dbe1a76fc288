// A registry tree for tests, written to a directory and served over HTTP alike.
#pragma once

#include "core/packages/archive.h"
#include "core/packages/digest.h"
#include "core/net/test_http_server.h"

#include <filesystem>
#include <map>
#include <string>

namespace tovra::packages::testing {

using net::testing::TestHttpServer;

class RegistryTree {
public:
    explicit RegistryTree(const std::string &tag)
        : dir_(std::filesystem::temp_directory_path() / ("tovra-registry-" + std::to_string(::getpid()) + "-" + tag)) {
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
    std::filesystem::path dir_;
    TestHttpServer server_;
};

// One entry of meta.json's versions with a correct digest of bytes.
inline std::string versionEntry(const std::string &version, const std::string &file, const std::string &bytes) {
    return R"({"version":")" + version + R"(","file":")" + file + R"(","sha256":")" + sha256Hex(bytes) + R"("})";
}

} // namespace tovra::packages::testing
