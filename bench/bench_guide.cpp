// Loading the embedded guide animation: what the first draw of a guide view pays once.
#include "KestrovanLive/guide/GuideData.h"
#include "KestrovanLive/guide/GuideFrames.h"
#include "KestrovanLive/platform/compression/RawDeflate.h"
#include "KestrovanLive/platform/value/Base64.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using kestrovan::GuideFrames;

// Join, base64, inflate and parse: GuideFrames::init() as the shared instance runs it.
void BM_GuideLoad(benchmark::State& state) {
    for (auto _ : state) {
        auto frames = GuideFrames::init();
        if (!frames) state.SkipWithError("the embedded guide does not load");
        benchmark::DoNotOptimize(frames);
    }
}
BENCHMARK(BM_GuideLoad)->Unit(benchmark::kMillisecond);

// The parse alone, over the inflated bytes.
void BM_GuideParse(benchmark::State& state) {
    std::string text;
    for (const std::string_view chunk : kestrovan::guideDataChunks()) text += chunk;
    const auto bytes = kestrovan::inflateRaw(kestrovan::base64Decode(text).value()).value();
    for (auto _ : state) {
        auto frames = GuideFrames::parse(bytes);
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_GuideParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
