// The plugin host against its floors:
//  - encoding.encodeHex of 32 bytes through tovra_bridge_dispatch_session against
//    tovra.getManifest through the same entry (both pay the loop round trip);
//  - the plugin path alone (registry lookup, entry lock, params text, re-wrap of the reply)
//    against the encoding dispatch called directly;
//  - Base58 at its bound against hex of the same bytes.
#include "core/tovra.h"

#include "core/api/core_open.h"
#include "core/api/runtime_adapter.h"
#include "core/base/envelope.h"
#include "core/base/json.h"
#include "core/packages/digest.h"
#include "core/packages/test_archive_util.h"
#include "core/plugins/builtin/builtin_plugins.h"
#include "core/plugins/builtin/codecs.h"
#include "core/plugins/builtin/encoding.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

using namespace tovra;
using namespace tovra::api;

namespace {

const std::string kBytes32 = packages::encodeBase64(std::string(32, '\x5a'));

struct EncodingCore {
    std::string dir;
    void *handle = nullptr;
    EncodingCore() {
        char tmpl[] = "/tmp/tovra-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        handle = tovra_open(dir.c_str());
        std::string archive = packages::testing::packageArchive(
            R"({"id":"enc","version":"1.0.0","name":"E","requires":[{"plugin":"encoding"}]})", R"({"type":"Page"})");
        std::string req = R"({"id":"i","action":"tovra.install","params":{"trusted":true,"bytes_b64":")" +
                          packages::encodeBase64(archive) + "\"}}";
        tovra_free_string(tovra_dispatch_inproc(handle, req.data(), req.size()));
    }
    ~EncodingCore() {
        tovra_close(handle);
        std::filesystem::remove_all(dir);
    }
    void run(benchmark::State &state, const std::string &request) {
        char *first = tovra_bridge_dispatch_session(handle, 0, "enc", request.c_str());
        if (first == nullptr || std::string_view(first).find("\"ok\":true") == std::string_view::npos)
            state.SkipWithError(first ? first : "no reply");
        tovra_free_string(first);
        for (auto _ : state) {
            char *reply = tovra_bridge_dispatch_session(handle, 0, "enc", request.c_str());
            benchmark::DoNotOptimize(reply);
            tovra_free_string(reply);
        }
    }
};

void BM_BridgeEncodeHex32(benchmark::State &state) {
    EncodingCore c;
    c.run(state, R"({"id":"b","action":"encoding.encodeHex","params":{"bytes_b64":")" + kBytes32 + "\"}}");
}
BENCHMARK(BM_BridgeEncodeHex32)->UseRealTime();

void BM_BridgeGetManifest(benchmark::State &state) {
    EncodingCore c;
    c.run(state, R"({"id":"b","action":"tovra.getManifest","params":{}})");
}
BENCHMARK(BM_BridgeGetManifest)->UseRealTime();

// What the bridge does around a plugin call: the params written as text, the registry's
// lookup and entry lock, and the reply re-wrapped with the request's id.
void BM_PluginPathEncodeHex32(benchmark::State &state) {
    plugins::Registry registry;
    auto states = plugins::builtin::registerStatic(registry);
    Arena arena;
    json::Value params = *json::parse(arena, R"({"bytes_b64":")" + kBytes32 + "\"}");
    for (auto _ : state) {
        std::string paramsJson = json::toString(params);
        runtime::PluginCall call{"enc", "default", "encoding", "", "encodeHex", paramsJson};
        auto reply = registry.dispatch(call);
        std::string out = rewrapEnvelope("b", *reply);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_PluginPathEncodeHex32);

void BM_EncodingDirectEncodeHex32(benchmark::State &state) {
    std::string paramsJson = R"({"bytes_b64":")" + kBytes32 + "\"}";
    for (auto _ : state) {
        auto reply = plugins::encoding::dispatch(nullptr, "encodeHex", paramsJson, plugins::PluginHost{});
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_EncodingDirectEncodeHex32);

const std::string kBound(plugins::codecs::kBase58MaxBytes, '\xa7');

void BM_Base58EncodeAtBound(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(plugins::codecs::encodeBase58(kBound));
}
BENCHMARK(BM_Base58EncodeAtBound)->Unit(benchmark::kMillisecond);

void BM_Base58DecodeAtBound(benchmark::State &state) {
    std::string text(plugins::codecs::kBase58MaxChars, 'z');
    for (auto _ : state)
        benchmark::DoNotOptimize(plugins::codecs::decodeBase58(text));
}
BENCHMARK(BM_Base58DecodeAtBound)->Unit(benchmark::kMillisecond);

void BM_HexEncodeSameBytes(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(plugins::codecs::encodeHex(kBound));
}
BENCHMARK(BM_HexEncodeSameBytes)->Unit(benchmark::kMillisecond);

} // namespace
