// What the settings views' benchmarks share: a core in a temporary directory with one tovra
// installed from its manifest (trusted, in process), and the in-process client over it.
#pragma once

#include "Tovra/Runtime/local_runtime.h"
#include "core/packages/test_archive_util.h"
#include "core/tovra.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace tovra::bench {

struct InstalledCore {
    std::string dir;
    void *handle = nullptr;
    std::shared_ptr<host::LocalTovraClient> client;

    explicit InstalledCore(const std::string &manifest) {
        char tmpl[] = "/tmp/tovra-settingsbench-XXXXXX";
        dir = ::mkdtemp(tmpl);
        handle = tovra_open((dir + "/data").c_str());
        std::string b64 = packages::testing::base64Of(packages::testing::packageArchive(manifest, R"({"type":"Page"})"));
        std::string req = R"({"id":"i","action":"tovra.install","params":{"bytes_b64":")" + b64 + R"(","trusted":true}})";
        tovra_free_string(tovra_dispatch_inproc(handle, req.data(), req.size()));
        client = std::make_shared<host::LocalTovraClient>(handle);
    }
    void removeDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

} // namespace tovra::bench
