// The clip recorder's per-frame cost on a full-HD portrait camera frame.
#include "KestrovanLive/capture/ClipRecorder.h"
#include "KestrovanLive/platform/image/Bitmap.h"
#include "CameraFrames.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

using kestrovan::Bitmap;
using kestrovan::ClipRecorder;


// One written append: drawing, queueing and, once the queue is full, waiting for the
// encoder. The clock steps 0.1 s per append, so every append is written; a new recorder
// replaces the old one when its 5 s are used up.
void BM_ClipAppend(benchmark::State& state) {
    const Bitmap source = bench::cameraFrame(1080, 1920);
    auto clock = std::make_shared<double>(0.0);
    const auto fresh = [&] {
        *clock = 0.0;
        ClipRecorder::Options options;
        options.clock = [clock] { return *clock; };
        options.realTime = false;
        auto recorder = ClipRecorder::create(std::move(options));
        if (!recorder) std::abort();
        return recorder;
    };
    auto recorder = fresh();
    std::int64_t written = 0;
    for (auto _ : state) {
        if (*clock > ClipRecorder::maxDuration) {
            state.PauseTiming();
            written += recorder->frames();
            recorder->cancel();
            recorder = fresh();
            state.ResumeTiming();
        }
        recorder->append(source);
        *clock += ClipRecorder::minInterval;
    }
    written += recorder->frames();
    recorder->cancel();
    state.counters["written"] = benchmark::Counter(static_cast<double>(written));
}
BENCHMARK(BM_ClipAppend)->Unit(benchmark::kMillisecond);

// The aspect-fill draw of one frame alone.
void BM_ClipDraw(benchmark::State& state) {
    const Bitmap source = bench::cameraFrame(1080, 1920);
    const std::size_t stride = static_cast<std::size_t>(ClipRecorder::w) * 4;
    std::vector<std::uint8_t> frame(stride * ClipRecorder::h);
    for (auto _ : state) {
        ClipRecorder::draw(source, frame.data(), stride);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ClipDraw)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
