// The store's costs against their floors: opening over a 1,000-entry catalogue (the verb through
// the user client, decoding, filtering to this platform, sorting) against the core's verb alone;
// a keystroke's filter pass and `matches` against a plain lower-case substring scan of the
// names; and the derived values (installed, updates, sidebar, counts) for 1,000 entries with 200
// installed.
#include "Tovra/Runtime/local_runtime.h"
#include "Tovra/StoreView/store_catalog.h"
#include "Tovra/StoreView/store_listing.h"
#include "Tovra/StoreView/store_text.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace tovra;
using namespace tovra::store;

namespace {

std::string entry(int i) {
    std::string id = "tovra-" + std::to_string(i);
    const char *categories[] = {"productivity", "data", "media", "utilities", "social"};
    return R"({"id":")" + id + R"(","name":{"default":"Tovra )" + std::to_string((i * 7919) % 1000) +
           R"(","zh":"应用"},"description":"A small tovra number )" + std::to_string(i) +
           R"( that keeps notes, tracks weather and more.","author":{"name":"Maker )" + std::to_string(i % 37) +
           R"(","url":"https://maker.example"},"category":")" + categories[i % 5] +
           R"(","keywords":["notes","weather","café"],"latest":"1.)" + std::to_string(i % 20) +
           R"(.0","icon":"https://icons.example/)" + id + R"(.png","platforms":["apple","linux"],)" +
           R"("screenshots":[{"url":"https://s.example/1.png","theme":"dark"},{"url":"https://s.example/2.png"}]})";
}

std::string indexText(int n) {
    std::string out = R"({"generated_at":"2026-01-01T00:00:00Z","tovras":[)";
    for (int i = 0; i < n; ++i)
        out += (i ? "," : "") + entry(i);
    return out + "]}";
}

struct Registry {
    std::string dir;
    void *core = nullptr;
    Registry() {
        char tmpl[] = "/tmp/tovra-storebench-XXXXXX";
        dir = ::mkdtemp(tmpl);
        std::filesystem::create_directories(dir + "/registry/tovras");
        std::filesystem::create_directories(dir + "/registry/plugins");
        std::ofstream(dir + "/registry/tovras/index.json") << indexText(1000);
        std::ofstream(dir + "/registry/plugins/index.json") << R"({"plugins":[]})";
        ::setenv("TOVRA_REGISTRY_DIR", (dir + "/registry").c_str(), 1);
        core = tovra_open((dir + "/data").c_str());
    }
    ~Registry() {
        tovra_close(core);
        std::filesystem::remove_all(dir);
    }
};

Registry &registry() {
    static Registry r;
    return r;
}

const std::string kIndexRequest = StoreCatalog::envelope("tovra.registry_index", "{}");

void BM_RegistryIndexVerbAlone(benchmark::State &state) {
    void *core = registry().core;
    for (auto _ : state) {
        char *reply = tovra_dispatch_inproc(core, kIndexRequest.data(), kIndexRequest.size());
        benchmark::DoNotOptimize(reply);
        tovra_free_string(reply);
    }
}
BENCHMARK(BM_RegistryIndexVerbAlone)->Unit(benchmark::kMillisecond);

// What a refresh does for the list: the verb through the user client, decoding, the platform
// filter and the sort with one collator, and the derived values and rows of the first list.
// (The search texts are made at the first keystroke, not for the first paint.)
void BM_StoreOpen(benchmark::State &state) {
    host::LocalTovraClient client(registry().core);
    std::vector<host::TovraEntry> none;
    for (auto _ : state) {
        auto catalogue = StoreCatalog::catalogueFromReply(client.dispatchInproc(kIndexRequest), StoreCatalog::defaultNameKey(), "en");
        StoreCatalog::State s;
        s.apps = std::move(*catalogue.apps);
        StoreListing listing(s, none);
        benchmark::DoNotOptimize(listing.filtered(CategoryFilter::all(), ""));
    }
}
BENCHMARK(BM_StoreOpen)->Unit(benchmark::kMillisecond);

StoreCatalog::State &catalogue() {
    static StoreCatalog::State s = [] {
        StoreCatalog::State st;
        st.apps = StoreCatalog::listed(decodeIndexJson(indexText(1000))->tovras, StoreCatalog::defaultNameKey(), "en");
        st.pluginLatest = {{"maps", "2.0.0"}};
        return st;
    }();
    return s;
}

std::vector<host::TovraEntry> installedList(int n) {
    std::vector<host::TovraEntry> out;
    for (int i = 0; i < n; ++i) {
        host::TovraEntry e;
        e.id = "tovra-" + std::to_string(i * 5);
        e.name = e.id;
        e.version = "1.0.0";
        e.requires_ = std::vector<host::TovraEntry::PluginRequire>{{"maps", "^2.0.0"}};
        out.push_back(e);
    }
    return out;
}

// A keystroke: the derived values and the filtered list for the query.
void BM_SearchKeystroke(benchmark::State &state) {
    auto &s = catalogue();
    SearchIndex search;
    search.rebuild(s.apps);
    auto installed = installedList(200);
    for (auto _ : state) {
        StoreListing listing(s, installed);
        benchmark::DoNotOptimize(listing.filtered(CategoryFilter::all(), "Weath", &search));
    }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMicrosecond);

void BM_MatchesOverTheCatalogue(benchmark::State &state) {
    auto &s = catalogue();
    SearchIndex search;
    search.rebuild(s.apps);
    for (auto _ : state) {
        std::string q = foldForSearch("Tovra 99");
        size_t hits = 0;
        for (size_t i = 0; i < s.apps.size(); ++i)
            hits += search.matches(i, q);
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_MatchesOverTheCatalogue)->Unit(benchmark::kMicrosecond);

// The floor: lower-case each display name (ASCII) and look for the query.
void BM_PlainLowerCaseNameScan(benchmark::State &state) {
    auto &s = catalogue();
    for (auto _ : state) {
        size_t hits = 0;
        for (const auto &app : s.apps) {
            std::string name = app.displayName();
            for (char &c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            hits += name.find("tovra 99") != std::string::npos;
        }
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_PlainLowerCaseNameScan)->Unit(benchmark::kMicrosecond);

void BM_DerivedValues(benchmark::State &state) {
    auto &s = catalogue();
    auto installed = installedList(200);
    for (auto _ : state) {
        StoreListing listing(s, installed);
        size_t updates = 0;
        for (const auto &app : s.apps)
            updates += listing.updateAvailable(app);
        for (const auto &f : listing.sidebar())
            updates += listing.count(f);
        benchmark::DoNotOptimize(updates);
    }
}
BENCHMARK(BM_DerivedValues)->Unit(benchmark::kMicrosecond);

} // namespace


BENCHMARK_MAIN();
