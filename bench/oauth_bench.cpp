// The OAuth plugin against its floors:
//  - `token` with a current bundle against one secrets get through the host adapters;
//  - a refresh against the fake provider against one raw libcurl POST of a form to it.
#include "core/api/host_adapters.h"
#include "core/plugins/builtin/oauth.h"
#include "core/plugins/builtin/oauth_test_support.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

using namespace tovra;
using namespace tovra::plugins;
using oauth::testing::FakeProvider;
using oauth::testing::SecretsHost;

namespace {

struct Setup {
    api::Core core;
    SecretsHost host;
    runtime::SecretHooks secrets;
    FakeProvider provider;
    oauth::State state;
    Setup() {
        core.hostHook.set(&SecretsHost::invoke, &host);
        secrets = oauth::testing::adapterSecrets(core);
        provider.set("/token", {200, R"({"access_token":"new","refresh_token":"r2","expires_in":3600,"scope":"s"})", ""});
    }
    Result<std::string> call(std::string_view action, std::string_view params) {
        runtime::PluginCall c{"app", "default", "oauth", "", action, params};
        c.secrets = &secrets;
        return oauth::dispatch(&state, action, params, PluginHost{"app", "default", &c});
    }
};

const std::string kCurrent = R"({"access":"a","refresh":"r","expiresAt":0,"scope":"s","account":{"id":1}})";
const std::string kExpired = R"({"access":"a","refresh":"r","expiresAt":1,"scope":"s","account":{"id":1}})";

void BM_OAuthTokenCurrent(benchmark::State &st) {
    Setup s;
    s.host.put("app/oauth/p", kCurrent);
    for (auto _ : st) {
        auto r = s.call("token", R"({"provider":"p"})");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_OAuthTokenCurrent);

void BM_SecretsGetThroughAdapters(benchmark::State &st) {
    Setup s;
    s.host.put("app/oauth/p", kCurrent);
    for (auto _ : st) {
        auto r = api::secretsGet(s.core, "app", "oauth/p");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_SecretsGetThroughAdapters);

void BM_OAuthRefresh(benchmark::State &st) {
    Setup s;
    std::string params = R"({"provider":"p","clientId":"c","tokenEndpoint":")" + s.provider.url("/token") + "\"}";
    for (auto _ : st) {
        s.host.put("app/oauth/p", kExpired);
        auto r = s.call("token", params);
        if (!r || r->find("\"new\"") == std::string::npos)
            st.SkipWithError("refresh failed");
    }
}
BENCHMARK(BM_OAuthRefresh)->UseRealTime();

size_t sink(char *, size_t size, size_t n, void *out) {
    static_cast<std::string *>(out)->append(size * n, 'x');
    return size * n;
}

void BM_RawCurlFormPost(benchmark::State &st) {
    Setup s;
    std::string url = s.provider.url("/token");
    const std::string form = "client_id=c&grant_type=refresh_token&refresh_token=r";
    for (auto _ : st) {
        CURL *h = curl_easy_init();
        std::string body;
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, form.c_str());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, sink);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
        if (curl_easy_perform(h) != CURLE_OK)
            st.SkipWithError("post failed");
        curl_easy_cleanup(h);
    }
}
BENCHMARK(BM_RawCurlFormPost)->UseRealTime();

} // namespace
