// The filter that takes out what loads from elsewhere, over hostile style sheets of 1 and 8 MiB
// (nested functions by the million, escaped names and imports, NUL-hidden url tokens, comment
// and string tricks) against its floor, a scan of the same bytes for "(": its time grows with
// the sheet's size alone.
#include "Tovra/Web/web_content_policy.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace {

std::string hostileSheet(size_t size, bool deep) {
    std::string css;
    if (deep) {
        size_t depth = size * 4 / 10;
        css = ".p{background:image-set(" + std::string(depth, '(') + "\"http://h/deep.png\"" +
              std::string(depth, ')') + " 1x)}\n";
    }
    const std::string tricks = ".a{background:u\\72 l(http://h/e.png)}@\\69mport 'h/i.css';u@import 'x';rl(http://h/j)"
                               "/@import 'y';* \"*/ url(http://h/c)\"" +
                               std::string(".d{background:x\0url(data:image/png,(url(http://h/n)))}", 54) +
                               ".e{background:image-set([ ) \"http://h/b\" ] 1x)}/* url(http://h/k) */"
                               ".f{background:url(data:image/png;base64,AAAA)}";
    while (css.size() + tricks.size() <= size)
        css += tricks;
    css.resize(size, ' ');
    return css;
}

void BM_FilterHostileSheet(benchmark::State &state) {
    const std::string css = hostileSheet(size_t(state.range(0)) << 20, state.range(1) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(tovra::host::web::withoutRemoteReferences(css));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(css.size()));
}
BENCHMARK(BM_FilterHostileSheet)->ArgsProduct({{1, 8}, {0, 1}})->ArgNames({"MiB", "deep"})->Unit(benchmark::kMillisecond);

void BM_ScanSheetFloor(benchmark::State &state) {
    const std::string css = hostileSheet(size_t(state.range(0)) << 20, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(std::count(css.begin(), css.end(), '('));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(css.size()));
}
BENCHMARK(BM_ScanSheetFloor)->Arg(1)->Arg(8)->ArgName("MiB")->Unit(benchmark::kMillisecond);

} // namespace
