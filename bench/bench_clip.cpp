// The clip recorder's per-frame cost on a full-HD portrait camera frame.
#include "KestrovanLive/capture/ClipRecorder.h"
#include "KestrovanLive/platform/image/Bitmap.h"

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

// Camera-like content: smooth shading with a little sensor noise.
Bitmap cameraFrame(int width, int height) {
    std::mt19937 rng(7);
    auto image = Bitmap::create(width, height, [&](std::uint8_t* data, std::size_t stride) {
        for (int y = 0; y < height; ++y) {
            std::uint8_t* px = data + static_cast<std::size_t>(y) * stride;
            for (int x = 0; x < width; ++x, px += 4) {
                const int noise = static_cast<int>(rng() % 9) - 4;
                px[0] = static_cast<std::uint8_t>(std::clamp(60 + 120 * x / width + noise, 0, 255));
                px[1] = static_cast<std::uint8_t>(std::clamp(80 + 100 * y / height + noise, 0, 255));
                px[2] = static_cast<std::uint8_t>(std::clamp(140 + 60 * (x + y) / (width + height) + noise, 0, 255));
                px[3] = 255;
            }
        }
        return true;
    });
    if (!image) std::abort();
    return *image;
}

// One written append: drawing, queueing and, once the queue is full, waiting for the
// encoder. The clock steps 0.1 s per append, so every append is written; a new recorder
// replaces the old one when its 5 s are used up.
void BM_ClipAppend(benchmark::State& state) {
    const Bitmap source = cameraFrame(1080, 1920);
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
    const Bitmap source = cameraFrame(1080, 1920);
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
