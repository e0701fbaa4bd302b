// The image work done per camera frame and per proof grab.
#include "KestrovanLive/capture/FaceCameraBase.h"
#include "KestrovanLive/platform/image/Bitmap.h"
#include "KestrovanLive/platform/image/CropAndScale.h"
#include "KestrovanLive/platform/image/GreyThumbnail.h"
#include "KestrovanLive/platform/image/Jpeg.h"
#include "KestrovanLive/platform/value/Base64.h"
#include "KestrovanLive/shared/FrameSpec.h"
#include "CameraFrames.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace {

using kestrovan::Bitmap;


// ---- proof-frame grabs ----
//
// Arguments: camera frame width and height, then 0 for the selfie spec (540 x 720 at 0.85)
// or 1 for the action spec (480 x 640 at 0.7). BM_Grab is the whole grab (cut, scale, JPEG,
// base64); BM_GrabJpegOnly encodes the grab's scaled image alone, the baseline the grab is
// held to; BM_GrabOpenCvResize is the grab with the cut scaled by cv::resize (INTER_AREA),
// the route the grabs took before.

kestrovan::FrameSpec grabSpec(std::int64_t which) {
    return which == 0 ? kestrovan::FrameSpec(540, 720, 0.85) : kestrovan::FrameSpec(480, 640, 0.7);
}

void grabArgs(benchmark::internal::Benchmark* b) {
    for (const auto& [w, h] : {std::pair{640, 480}, std::pair{1280, 720}, std::pair{720, 1280},
                               std::pair{1920, 1080}, std::pair{1080, 1920}}) {
        b->Args({w, h, 0});
        b->Args({w, h, 1});
    }
}

Bitmap grabSource(const benchmark::State& state) {
    return bench::cameraFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}

void BM_Grab(benchmark::State& state) {
    const Bitmap source = grabSource(state);
    const kestrovan::FrameSpec spec = grabSpec(state.range(2));
    for (auto _ : state) {
        auto proof = kestrovan::FaceCameraBase::makeProof(source, spec, std::nullopt);
        benchmark::DoNotOptimize(proof);
    }
}
BENCHMARK(BM_Grab)->Apply(grabArgs)->Unit(benchmark::kMicrosecond);

void BM_GrabJpegOnly(benchmark::State& state) {
    const kestrovan::FrameSpec spec = grabSpec(state.range(2));
    const Bitmap scaled = kestrovan::cropAndScale(grabSource(state), spec.width(), spec.height());
    for (auto _ : state) {
        auto jpeg = kestrovan::encodeJpeg(scaled, spec.quality());
        benchmark::DoNotOptimize(jpeg);
    }
}
BENCHMARK(BM_GrabJpegOnly)->Apply(grabArgs)->Unit(benchmark::kMicrosecond);

void BM_GrabOpenCvResize(benchmark::State& state) {
    const Bitmap source = grabSource(state);
    const kestrovan::FrameSpec spec = grabSpec(state.range(2));
    const auto rect = kestrovan::aspectCrop(source.width(), source.height(), spec.width(), spec.height());
    const Bitmap cut = *source.cropped(rect->x, rect->y, rect->width, rect->height);
    const cv::Mat mat(cut.height(), cut.width(), CV_8UC4, const_cast<std::uint8_t*>(cut.data()), cut.stride());
    const bool shrinking = spec.width() <= cut.width() && spec.height() <= cut.height();
    for (auto _ : state) {
        auto scaled = Bitmap::create(spec.width(), spec.height(), [&](std::uint8_t* out, std::size_t stride) {
            cv::Mat target(spec.height(), spec.width(), CV_8UC4, out, stride);
            cv::resize(mat, target, target.size(), 0.0, 0.0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
            return true;
        });
        auto jpeg = kestrovan::encodeJpeg(*scaled, spec.quality());
        auto text = kestrovan::base64Encode(*jpeg);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_GrabOpenCvResize)->Apply(grabArgs)->Unit(benchmark::kMicrosecond);

// The grab and its baseline side by side: each iteration runs the grab, the grab by the
// bitmap route it replaced (scaled BGRA into the encoder, which converts it) and the bare
// JPEG encode of the grab's scaled image, each timed on its own. The counters are mean
// microseconds and the two ratios to the bare encode, so that a machine whose speed drifts
// between benchmarks still compares like with like.
void BM_GrabBesideJpeg(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const Bitmap source = grabSource(state);
    const kestrovan::FrameSpec spec = grabSpec(state.range(2));
    const Bitmap scaled = kestrovan::cropAndScale(source, spec.width(), spec.height());
    Clock::duration grab{}, bitmapRoute{}, jpeg{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto proof = kestrovan::FaceCameraBase::makeProof(source, spec, std::nullopt);
        const auto t1 = Clock::now();
        auto old = kestrovan::encodeJpeg(kestrovan::cropAndScale(source, spec.width(), spec.height()), spec.quality());
        auto oldText = kestrovan::base64Encode(*old);
        const auto t2 = Clock::now();
        auto bare = kestrovan::encodeJpeg(scaled, spec.quality());
        const auto t3 = Clock::now();
        benchmark::DoNotOptimize(proof);
        benchmark::DoNotOptimize(oldText);
        benchmark::DoNotOptimize(bare);
        grab += t1 - t0;
        bitmapRoute += t2 - t1;
        jpeg += t3 - t2;
    }
    const auto us = [&](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(state.iterations());
    };
    state.counters["grab_us"] = us(grab);
    state.counters["bitmap_route_us"] = us(bitmapRoute);
    state.counters["jpeg_us"] = us(jpeg);
    state.counters["grab_x"] = us(grab) / us(jpeg);
    state.counters["bitmap_route_x"] = us(bitmapRoute) / us(jpeg);
}
BENCHMARK(BM_GrabBesideJpeg)->Apply(grabArgs)->Unit(benchmark::kMicrosecond);

// The scaling step alone, ours and OpenCV's area resize, from a full-HD portrait frame.
void BM_CropAndScale(benchmark::State& state) {
    const Bitmap source = grabSource(state);
    const kestrovan::FrameSpec spec = grabSpec(state.range(2));
    for (auto _ : state) {
        Bitmap proof = kestrovan::cropAndScale(source, spec.width(), spec.height());
        benchmark::DoNotOptimize(proof);
    }
}
BENCHMARK(BM_CropAndScale)->Apply(grabArgs)->Unit(benchmark::kMicrosecond);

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

}  // namespace

BENCHMARK_MAIN();
