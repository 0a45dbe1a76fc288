// Shared by the storage tests: a temporary data directory and a provider opened in it
// with one installed tovra.
#pragma once

#include "core/base/json.h"
#include "core/storage/provider.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tovra::storage::testing {

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/tovra-storage-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string file(const char *name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Collections: notes (persistent, fields title, n, flag, tags), cache (memory).
inline constexpr const char *kDemoPackage =
    R"({"manifest":{"id":"demo","name":"Demo","collections":{)"
    R"("notes":{"schema":{"title":{"type":"string"},"n":{"type":"number"},"flag":{"type":"boolean"},"tags":{"type":"array"},"id":{"type":"string"}}},)"
    R"("cache":{"storage":"memory","schema":{"title":{"type":"string"}}}}},"ui":{}})";

inline json::Value parseOrDie(Arena &a, std::string_view text) {
    auto v = json::parse(a, text);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? *v : json::Value();
}

class ProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto p = Provider::open(dir_.file("tovra.sqlite3"));
        ASSERT_TRUE(p.has_value()) << errorName(p.error());
        provider_ = std::move(*p);
        ASSERT_TRUE(provider_->putTovra("demo", kDemoPackage, 1).has_value());
    }

    void reopen() {
        provider_.reset();
        auto p = Provider::open(dir_.file("tovra.sqlite3"));
        ASSERT_TRUE(p.has_value());
        provider_ = std::move(*p);
    }

    int64_t count(const std::string &sql) {
        sqlite3_stmt *s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(provider_->db(), sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
        int64_t n = -1;
        if (sqlite3_step(s) == SQLITE_ROW)
            n = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        return n;
    }

    // The id member of a record JSON.
    std::string idOf(const std::string &record) {
        Arena a;
        json::Value v = parseOrDie(a, record);
        return std::string(v.stringOr("id", ""));
    }

    TempDir dir_;
    std::unique_ptr<Provider> provider_;
};

} // namespace tovra::storage::testing
