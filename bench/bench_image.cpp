// The image work done per camera frame and per proof grab.
#include "KestrovanLive/platform/image/Bitmap.h"
#include "KestrovanLive/platform/image/CropAndScale.h"
#include "KestrovanLive/platform/image/GreyThumbnail.h"
#include "KestrovanLive/platform/image/Jpeg.h"
#include "KestrovanLive/platform/value/Base64.h"
#include "CameraFrames.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using kestrovan::Bitmap;


void BM_ProofFrameGrab(benchmark::State& state) {
    const Bitmap source = bench::cameraFrame(1080, 1920);
    for (auto _ : state) {
        const Bitmap proof = kestrovan::cropAndScale(source, 540, 720);
        auto jpeg = kestrovan::encodeJpeg(proof, 0.85);
        benchmark::DoNotOptimize(jpeg);
    }
}
BENCHMARK(BM_ProofFrameGrab)->Unit(benchmark::kMillisecond);

void BM_CropAndScale(benchmark::State& state) {
    const Bitmap source = bench::cameraFrame(1080, 1920);
    for (auto _ : state) {
        Bitmap proof = kestrovan::cropAndScale(source, 540, 720);
        benchmark::DoNotOptimize(proof);
    }
}
BENCHMARK(BM_CropAndScale)->Unit(benchmark::kMillisecond);

void BM_EncodeJpeg540x720(benchmark::State& state) {
    const Bitmap source = bench::cameraFrame(540, 720);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto jpeg = kestrovan::encodeJpeg(source, 0.85);
        bytes = jpeg ? jpeg->size() : 0;
        benchmark::DoNotOptimize(jpeg);
    }
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeJpeg540x720)->Unit(benchmark::kMillisecond);

// Arguments: frame width, frame height, thumbnail side.
void thumbnailArgs(benchmark::internal::Benchmark* b) {
    for (const int side : {48, 64}) {
        b->Args({640, 480, side});
        b->Args({1080, 1920, side});
    }
}

void BM_GreyThumbnail(benchmark::State& state) {
    const Bitmap source = bench::cameraFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int side = static_cast<int>(state.range(2));
    for (auto _ : state) {
        auto thumb = kestrovan::greyThumbnail(source, side, side);
        benchmark::DoNotOptimize(thumb);
    }
}
BENCHMARK(BM_GreyThumbnail)->Apply(thumbnailArgs)->Unit(benchmark::kMicrosecond);

// The obvious OpenCV route: area resize of the colour frame, then colour to grey.
void BM_OpenCvAreaThenGrey(benchmark::State& state) {
    const Bitmap source = bench::cameraFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int side = static_cast<int>(state.range(2));
    const cv::Mat mat(source.height(), source.width(), CV_8UC4, const_cast<std::uint8_t*>(source.data()),
                      source.stride());
    cv::Mat small;
    cv::Mat grey;
    for (auto _ : state) {
        cv::resize(mat, small, cv::Size(side, side), 0.0, 0.0, cv::INTER_AREA);
        cv::cvtColor(small, grey, cv::COLOR_BGRA2GRAY);
        benchmark::DoNotOptimize(grey.data);
    }
}
BENCHMARK(BM_OpenCvAreaThenGrey)->Apply(thumbnailArgs)->Unit(benchmark::kMicrosecond);

void BM_Base64Jpeg100k(benchmark::State& state) {
    // Base64 cost depends only on the length: a real JPEG, cut or padded to 100 kB.
    auto jpeg = kestrovan::encodeJpeg(bench::cameraFrame(540, 720), 0.95).value_or(std::vector<std::uint8_t>{});
    jpeg.resize(100'000, 0);
    for (auto _ : state) {
        auto text = kestrovan::base64Encode(jpeg);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(jpeg.size()));
}
BENCHMARK(BM_Base64Jpeg100k)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
