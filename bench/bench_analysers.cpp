// Cost of the per-frame analysers and of the frame-freshness hash.
#include "KestrovanLive/capture/FrameFreshness.h"
#include "KestrovanLive/capture/LightingAnalyzer.h"
#include "KestrovanLive/capture/PadAnalyzer.h"
#include "KestrovanLive/platform/image/GreyThumbnail.h"
#include "KestrovanLive/platform/image/Jpeg.h"
#include "KestrovanLive/platform/value/Base64.h"
#include "CameraFrames.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using kestrovan::Bitmap;


// Each pair is width then height, which the benchmarks read back as range(0) and range(1): a
// landscape 640 x 480 frame and a portrait 1080 x 1920 one, about 6.75 times as many pixels.
void sizeArgs(benchmark::internal::Benchmark* b) {
    b->Args({640, 480})->Args({1080, 1920})->Unit(benchmark::kMicrosecond);
}

void BM_LightingAnalyze(benchmark::State& state) {
    const Bitmap image = bench::cameraFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 1);
    const kestrovan::LightingAnalyzer lighting;
    for (auto _ : state) benchmark::DoNotOptimize(lighting.analyze(image, 0.5f, 0.46f));
}
BENCHMARK(BM_LightingAnalyze)->Apply(sizeArgs);

void BM_PadAnalyze(benchmark::State& state) {
    const Bitmap image = bench::cameraFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 2);
    // One analyser serves the whole run, so each iteration carries on from the state the last one
    // left; reading ema() afterwards keeps the result in use.
    kestrovan::PadAnalyzer pad;
    for (auto _ : state) {
        pad.analyze(image);
        benchmark::DoNotOptimize(pad.ema());
    }
}
BENCHMARK(BM_PadAnalyze)->Apply(sizeArgs);

// The thumbnail step alone, ours against OpenCV's area resize followed by grey conversion
// (single-threaded, like ours).
void BM_GreyThumbnail64(benchmark::State& state) {
    const Bitmap image = bench::cameraFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 3);
    for (auto _ : state) benchmark::DoNotOptimize(kestrovan::greyThumbnail(image, 64, 64));
}
BENCHMARK(BM_GreyThumbnail64)->Apply(sizeArgs);

void BM_OpenCvResizeCvtColor64(benchmark::State& state) {
    // The same size and last argument as in BM_GreyThumbnail64, so both routes shrink the same
    // picture.
    const Bitmap image = bench::cameraFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 3);
    // Wraps the bitmap's pixels without copying them, so image must outlive source. The const_cast
    // is there because cv::Mat takes a mutable pointer; the loop only reads through it.
    const cv::Mat source(image.height(), image.width(), CV_8UC4, const_cast<std::uint8_t*>(image.data()), image.stride());
    // Declared outside the loop so that OpenCV allocates them on the first pass and reuses them
    // after.
    cv::Mat small;
    cv::Mat grey;
    cv::setNumThreads(1);  // the analysers run on one camera queue
    for (auto _ : state) {
        cv::resize(source, small, cv::Size(64, 64), 0, 0, cv::INTER_AREA);
        cv::cvtColor(small, grey, cv::COLOR_BGRA2GRAY);
        benchmark::DoNotOptimize(grey.data);
    }
}
BENCHMARK(BM_OpenCvResizeCvtColor64)->Apply(sizeArgs);

// The last argument runs from 10 to 17, one value per frame. Callers build the set before their
// timed loop, so encoding is not counted.
std::vector<std::string> eightFrames() {
    std::vector<std::string> frames;
    for (unsigned k = 0; k < 8; ++k) frames.push_back(kestrovan::base64Encode(*kestrovan::encodeJpeg(bench::cameraFrame(480, 640, 10 + k), 0.7)));
    return frames;
}

void BM_FrameDHashScaled8(benchmark::State& state) {
    const auto frames = eightFrames();
    for (auto _ : state) {
        // One iteration hashes all eight frames, so divide the reported time by 8 for one frame.
        for (const auto& f : frames) benchmark::DoNotOptimize(kestrovan::frameDHash(f));
    }
}
BENCHMARK(BM_FrameDHashScaled8)->Unit(benchmark::kMicrosecond);

// The same hash with a full-size decode, to show what the reduced scale saves.
void BM_FrameDHashFullDecode8(benchmark::State& state) {
    const auto frames = eightFrames();
    for (auto _ : state) {
        for (const auto& f : frames) {
            const auto bytes = kestrovan::base64Decode(f);
            const auto image = kestrovan::decodeJpeg(*bytes);
            // Nine columns give eight left-right neighbour pairs in each of the 8 rows: 64
            // comparisons, one per bit.
            const auto thumb = kestrovan::greyThumbnail(*image, 9, 8);
            std::uint64_t hash = 0;
            for (int r = 0; r < 8; ++r) {
                for (int c = 0; c < 8; ++c) {
                    // A bit is set where the right neighbour is brighter: r = 2, c = 3 sets bit
                    // 19, and the last pair, columns 7 and 8 of row 7, sets bit 63. The shifted 1
                    // must be 64 bits wide to reach it.
                    if (thumb->at(c, r) < thumb->at(c + 1, r)) hash |= std::uint64_t{1} << (r * 8 + c);
                }
            }
            benchmark::DoNotOptimize(hash);
        }
    }
}
BENCHMARK(BM_FrameDHashFullDecode8)->Unit(benchmark::kMicrosecond);

void BM_AnalyzeFrameFreshness8(benchmark::State& state) {
    const auto frames = eightFrames();
    // Takes the whole set in one call, so this time too is for eight frames.
    for (auto _ : state) benchmark::DoNotOptimize(kestrovan::analyzeFrameFreshness(frames));
}
BENCHMARK(BM_AnalyzeFrameFreshness8)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
