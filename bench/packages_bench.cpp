// The package road against its floors: unpacking a 256 KiB package against inflating it
// alone and against `gzip -dc | tar -x`, SHA-256 against OpenSSL's digest alone, and an
// install end to end against its steps measured one by one.
#include "core/packages/archive.h"
#include "core/packages/digest.h"
#include "core/packages/install_pipeline.h"
#include "core/packages/test_archive_util.h"
#include "core/packages/validator.h"
#include "core/runtime/runtime.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

tovra::packages::InstallOptions trustedInstall() {
    tovra::packages::InstallOptions o;
    o.trusted = true;
    return o;
}

using namespace tovra;
using namespace tovra::packages;

// Words from a small vocabulary, so the archive compresses as real text does.
std::string words(std::mt19937 &rng, size_t bytes) {
    static const char *vocab[] = {"alpha", "beta", "gamma", "delta", "note", "task", "list", "item", "color",
                                  "margin", "padding", "flex", "grid", "border", "value", "state", "render"};
    std::string out;
    while (out.size() < bytes) {
        out += vocab[rng() % (sizeof vocab / sizeof *vocab)];
        out += (rng() % 7 == 0) ? '\n' : ' ';
    }
    return out;
}

struct Fixture {
    std::string archive, packageText;
    Fixture() {
        std::mt19937 rng(7);
        std::string ui = R"({"type":"Page","children":[)";
        for (int i = 0; i < 600; ++i)
            ui += std::string(i ? "," : "") + R"({"type":"Text","props":{"content":")" + words(rng, 40) + "\"}}";
        ui += "]}";
        for (char &c : ui)
            if (c == '\n')
                c = ' ';
        std::string app = R"({"id":"bench","version":"1.0.0","name":"Bench","permissions":["data:read"],)"
                          R"("collections":{"notes":{"schema":{"title":{"type":"string"}}}},"scripts":{"entry":"main"}})";
        std::string css, js = words(rng, 30000);
        for (char &c : js)
            if (c == '\n')
                c = ';';
        css = words(rng, 256000 - ui.size() - app.size() - js.size());
        archive = testing::packageArchive(app, ui, css.c_str(), js.c_str());
        packageText = *unpackArchive(archive);
    }
};

const Fixture &fixture() {
    static Fixture f;
    return f;
}

void BM_Unpack(benchmark::State &state) {
    const Fixture &f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(unpackArchive(f.archive));
    state.counters["package_bytes"] = double(f.packageText.size());
    state.counters["archive_bytes"] = double(f.archive.size());
}
BENCHMARK(BM_Unpack);

// zlib alone: inflate the gzip member into one buffer.
void BM_InflateFloor(benchmark::State &state) {
    const Fixture &f = fixture();
    std::string out(4 << 20, '\0');
    for (auto _ : state) {
        z_stream s{};
        inflateInit2(&s, 15 + 16);
        s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(f.archive.data()));
        s.avail_in = uInt(f.archive.size());
        s.next_out = reinterpret_cast<Bytef *>(out.data());
        s.avail_out = uInt(out.size());
        inflate(&s, Z_FINISH);
        benchmark::DoNotOptimize(s.total_out);
        inflateEnd(&s);
    }
}
BENCHMARK(BM_InflateFloor);

// The command-line floor the archive is held against, process start-up included.
void BM_GzipTarCommand(benchmark::State &state) {
    const Fixture &f = fixture();
    char tmpl[] = "/tmp/tovra-bench-tar-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    (void)writeWholeFile(dir + "/p.tovra", f.archive);
    std::string cmd = "gzip -dc " + dir + "/p.tovra | tar -x -C " + dir;
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(cmd.c_str()));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_GzipTarCommand)->Unit(benchmark::kMillisecond);

void BM_Sha256Hex(benchmark::State &state) {
    const Fixture &f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(sha256Hex(f.archive));
    state.SetBytesProcessed(int64_t(state.iterations() * f.archive.size()));
}
BENCHMARK(BM_Sha256Hex);

void BM_Sha256Floor(benchmark::State &state) {
    const Fixture &f = fixture();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    for (auto _ : state) {
        EVP_Digest(f.archive.data(), f.archive.size(), md, &len, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(md);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * f.archive.size()));
}
BENCHMARK(BM_Sha256Floor);

struct Store {
    std::string dir;
    std::unique_ptr<storage::Provider> provider;
    Store() {
        char tmpl[] = "/tmp/tovra-bench-install-XXXXXX";
        dir = ::mkdtemp(tmpl);
        provider = std::move(*storage::Provider::open(dir + "/tovra.sqlite3"));
        provider->setBroadcastHook({});
    }
    ~Store() {
        provider.reset();
        std::filesystem::remove_all(dir);
    }
};

void BM_Validate(benchmark::State &state) {
    const Fixture &f = fixture();
    for (auto _ : state) {
        Arena arena;
        benchmark::DoNotOptimize(validator::validatePackageJsonFull(arena, f.packageText));
    }
}
BENCHMARK(BM_Validate);

void BM_Store(benchmark::State &state) {
    const Fixture &f = fixture();
    Store s;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.provider->putTovra("bench", f.packageText, 1));
}
BENCHMARK(BM_Store);

// The runtime's install step as a real handle wires it: the validator as its validation
// hook, then its own parse and record build.
runtime::RuntimeOptions handleRuntimeOptions() {
    runtime::RuntimeOptions o;
    o.hooks.validatePackage = [](std::string_view text) -> Status {
        Arena arena;
        auto v = validator::validatePackageJsonFull(arena, text);
        return v ? Status{} : Status(fail(v.error()));
    };
    return o;
}

void BM_Load(benchmark::State &state) {
    const Fixture &f = fixture();
    runtime::Runtime rt(handleRuntimeOptions());
    for (auto _ : state)
        benchmark::DoNotOptimize(rt.installTovra(f.packageText));
}
BENCHMARK(BM_Load);

// The load step of an install: the pipeline has validated the text, the runtime only parses it.
void BM_LoadValidated(benchmark::State &state) {
    const Fixture &f = fixture();
    runtime::Runtime rt(handleRuntimeOptions());
    for (auto _ : state)
        benchmark::DoNotOptimize(rt.installValidatedTovra(f.packageText));
}
BENCHMARK(BM_LoadValidated);

void BM_InstallEndToEnd(benchmark::State &state) {
    const Fixture &f = fixture();
    Store s;
    runtime::Runtime rt(handleRuntimeOptions());
    InstallContext ctx;
    ctx.provider = s.provider.get();
    ctx.load = [&rt](std::string_view text) { return rt.installValidatedTovra(text); };
    for (auto _ : state)
        benchmark::DoNotOptimize(installBytes(ctx, f.archive, trustedInstall()));
}
BENCHMARK(BM_InstallEndToEnd);

void BM_InstallUntrusted(benchmark::State &state) {
    const Fixture &f = fixture();
    Store s;
    InstallContext ctx;
    ctx.provider = s.provider.get();
    ctx.confirm = [](const json::Value &) -> Result<std::string> { return std::string(R"({"ok":true,"data":{"approve":true}})"); };
    for (auto _ : state)
        benchmark::DoNotOptimize(installBytes(ctx, f.archive));
}
BENCHMARK(BM_InstallUntrusted);

} // namespace
