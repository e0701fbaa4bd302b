// Face landmark detection on camera-sized frames of real photographs: the fast pipeline
// (a downscaled full scan spread over six frames, searches near the known face) beside the
// naive one (full-size detection on every frame), each stage alone, model load time and
// the memory the model and a detector hold.
//
// Frames are 360 x 480, as the engine sees a 640 x 480 webcam (its portrait part), of a
// face that drifts, grows and tilts a little from frame to frame. Everything runs on the
// calling thread: OpenCV's own threads are turned off. For steady percentiles run it
// pinned to one core with a longer time per benchmark:
//   taskset -c 2 build/bench/bench_landmarks --benchmark_min_time=5
// (bench_frame_pipeline measures the engine's whole per-frame work.)
#include "KestrovanLive/platform/landmarks/DlibLandmarkDetector.h"
#include "KestrovanLive/platform/landmarks/DlibModel.h"
#include "KestrovanLive/platform/landmarks/GreyFrame.h"
#include "KestrovanLive/platform/landmarks/HeadPoseSolver.h"
#include "KestrovanLive/platform/landmarks/HogFaceScanner.h"
#include "KestrovanLive/platform/landmarks/LandmarkModel.h"
#include "KestrovanLive/platform/landmarks/ShapeCascade.h"
#include "KestrovanLive/platform/landmarks/ShapeObservation.h"
#include "../tests/landmarks/FacePhotos.h"

#include "Percentile.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using kestrovan::Bitmap;
using kestrovan::DlibLandmarkDetector;
using kestrovan::LandmarkModel;

struct Photo {
    const char* name;
    std::filesystem::path file;
    facephotos::FaceSpot spot;
};

// Two photographs of one face each: 120 frames of each.
std::vector<Bitmap> makeFrames() {
    const Photo photos[] = {
        {"astronaut", facephotos::astronautFile(), {221.5, 122, 90}},
        {"Tom_Cruise", facephotos::facesDir() / "Tom_Cruise_avp_2014_4.jpg", {270, 480, 400}},
    };
    std::vector<Bitmap> frames;
    for (const auto& photo : photos) {
        const Bitmap image = facephotos::load(photo.file);
        for (int k = 0; k < 120; ++k) {
            const double t = 2 * CV_PI * k / 120.0;
            frames.push_back(facephotos::frame(image, photo.spot,
                                               {.width = 360,
                                                .height = 480,
                                                .faceWidth = 0.42 + 0.05 * std::sin(2 * t),
                                                .centreX = 0.5 + 0.08 * std::sin(t),
                                                .centreY = 0.45 + 0.04 * std::cos(t),
                                                .rotation = 6 * std::sin(3 * t)}));
        }
    }
    return frames;
}

struct Fixture {
    std::shared_ptr<const LandmarkModel> model = LandmarkModel::load();
    std::vector<Bitmap> frames = makeFrames();
};

Fixture& fixture() {
    static Fixture f = [] {
        cv::setNumThreads(0);
        return Fixture{};
    }();
    return f;
}


// One frame per iteration through a detector; median and 99th percentile of the frame
// times as counters (milliseconds).
void runPipeline(benchmark::State& state, const DlibLandmarkDetector::Options& options) {
    auto& f = fixture();
    DlibLandmarkDetector detector(f.model, options);
    std::vector<double> ms;
    std::size_t i = 0;
    std::size_t faces = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto observations = detector.detect(f.frames[i]);
        const auto end = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        faces += observations ? observations->size() : 0;
        benchmark::DoNotOptimize(observations);
        i = (i + 1) % f.frames.size();
    }
    state.counters["median_ms"] = bench::percentile(ms, 0.5);
    state.counters["p99_ms"] = bench::percentile(ms, 0.99);
    state.counters["faces_per_frame"] = static_cast<double>(faces) / static_cast<double>(ms.size());
}

void BM_FramePipelineFast(benchmark::State& state) { runPipeline(state, DlibLandmarkDetector::Options{}); }
BENCHMARK(BM_FramePipelineFast)->Unit(benchmark::kMillisecond);

void BM_FramePipelineNaive(benchmark::State& state) { runPipeline(state, DlibLandmarkDetector::naive()); }
BENCHMARK(BM_FramePipelineNaive)->Unit(benchmark::kMillisecond);

// Both pipelines on the same frames, one after the other on each frame, so that both see
// the same machine: the speed-up is the ratio of their mean frame times.
void BM_FramePipelinesInTurn(benchmark::State& state) {
    auto& f = fixture();
    DlibLandmarkDetector fast(f.model, DlibLandmarkDetector::Options{});
    DlibLandmarkDetector naive(f.model, DlibLandmarkDetector::naive());
    std::vector<double> fastMs, naiveMs;
    std::size_t i = 0;
    const auto timed = [](DlibLandmarkDetector& detector, const Bitmap& frame, std::vector<double>& into) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(detector.detect(frame));
        into.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    };
    for (auto _ : state) {
        timed(fast, f.frames[i], fastMs);
        timed(naive, f.frames[i], naiveMs);
        i = (i + 1) % f.frames.size();
    }
    const auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (const double x : v) sum += x;
        return sum / static_cast<double>(v.size());
    };
    state.counters["fast_median_ms"] = bench::percentile(fastMs, 0.5);
    state.counters["fast_p99_ms"] = bench::percentile(fastMs, 0.99);
    state.counters["naive_median_ms"] = bench::percentile(naiveMs, 0.5);
    state.counters["naive_p99_ms"] = bench::percentile(naiveMs, 0.99);
    state.counters["speedup"] = mean(naiveMs) / mean(fastMs);
}
BENCHMARK(BM_FramePipelinesInTurn)->Unit(benchmark::kMillisecond);

// The stages one at a time, on the first frame.

void BM_StageConvertToGrey(benchmark::State& state) {
    const Bitmap& frame = fixture().frames[0];
    kestrovan::GreyFrame grey;
    for (auto _ : state) {
        grey.assign(frame);
        benchmark::DoNotOptimize(grey.picture().begin());
    }
}
BENCHMARK(BM_StageConvertToGrey)->Unit(benchmark::kMicrosecond);

struct Stages {
    kestrovan::GreyFrame grey;
    kestrovan::HogFaceScanner scanner;
    dlib::rectangle face;

    explicit Stages(int scanLongSide)
        : scanner(fixture().model->parts().faces, {.scanLongSide = scanLongSide}) {
        grey.assign(fixture().frames[0]);
        const auto faces = scanner.scan(grey);
        if (faces.empty()) std::abort();
        face = faces.front();
    }
};

void BM_StageFullScanDownscaled(benchmark::State& state) {
    Stages s(320);
    for (auto _ : state) benchmark::DoNotOptimize(s.scanner.scan(s.grey));
}
BENCHMARK(BM_StageFullScanDownscaled)->Unit(benchmark::kMillisecond);

void BM_StageFullScanFullSize(benchmark::State& state) {
    Stages s(0);
    for (auto _ : state) benchmark::DoNotOptimize(s.scanner.scan(s.grey));
}
BENCHMARK(BM_StageFullScanFullSize)->Unit(benchmark::kMillisecond);

// One frame's part of the full scan, for each of the six frames of a round.
void BM_StageScanPart(benchmark::State& state) {
    Stages s(320);
    const auto plan = s.scanner.plan(s.grey.width(), s.grey.height(), 6);
    const auto& parts = plan.slot(static_cast<int>(state.range(0)));
    double work = 0;
    for (const auto& part : parts) work += part.cost;
    const Bitmap& frame = fixture().frames[0];
    for (auto _ : state) {
        s.grey.assign(frame);  // a new frame: its halved copies are made again
        benchmark::DoNotOptimize(s.scanner.scan(s.grey, parts));
    }
    state.counters["share_of_the_scan"] = work / plan.totalCost();
}
BENCHMARK(BM_StageScanPart)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_StageSearchNearFace(benchmark::State& state) {
    Stages s(320);
    const Bitmap& frame = fixture().frames[0];
    for (auto _ : state) {
        s.grey.assign(frame);
        benchmark::DoNotOptimize(s.scanner.search(s.grey, s.face));
    }
}
BENCHMARK(BM_StageSearchNearFace)->Unit(benchmark::kMillisecond);

// The search of every frame after the first: the filter that found the face last runs first.
void BM_StageSearchNearFaceKnownFilter(benchmark::State& state) {
    Stages s(320);
    const Bitmap& frame = fixture().frames[0];
    const auto first = s.scanner.search(s.grey, s.face);
    if (!first) std::abort();
    for (auto _ : state) {
        s.grey.assign(frame);
        benchmark::DoNotOptimize(s.scanner.search(s.grey, first->box, first->filter));
    }
}
BENCHMARK(BM_StageSearchNearFaceKnownFilter)->Unit(benchmark::kMillisecond);

kestrovan::FaceShape shapeOf(const Stages& s) {
    return fixture().model->parts().shapes.locate(s.grey, s.face);
}

void BM_StageShapePrediction(benchmark::State& state) {
    Stages s(320);
    for (auto _ : state) benchmark::DoNotOptimize(shapeOf(s));
}
BENCHMARK(BM_StageShapePrediction)->Unit(benchmark::kMicrosecond);

void BM_StageHeadPose(benchmark::State& state) {
    Stages s(320);
    const auto shape = shapeOf(s);
    const kestrovan::HeadPoseSolver solver;
    for (auto _ : state) benchmark::DoNotOptimize(solver.solve(shape, s.grey.width(), s.grey.height()));
}
BENCHMARK(BM_StageHeadPose)->Unit(benchmark::kMicrosecond);

void BM_StageObservation(benchmark::State& state) {
    Stages s(320);
    const auto shape = shapeOf(s);
    const auto pose = kestrovan::HeadPoseSolver().solve(shape, s.grey.width(), s.grey.height());
    for (auto _ : state) benchmark::DoNotOptimize(kestrovan::observeShape(shape, s.grey.width(), s.grey.height(), pose));
}
BENCHMARK(BM_StageObservation)->Unit(benchmark::kMicrosecond);

// Resident memory of this process in MiB.
double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kib = 0;
            status >> kib;
            return kib / 1024.0;
        }
        std::getline(status, key);
    }
    return 0;
}

// Loading the model (what the first camera engine of a process waits for on its queue),
// and the resident memory the model and a detector that has seen a frame add to the
// process, as counters.
void BM_ModelLoad(benchmark::State& state) {
    const Bitmap& frame = fixture().frames[0];
    double added = 0;
    double loading = 0;
    for (auto _ : state) {
        const double before = residentMiB();
        const auto start = std::chrono::steady_clock::now();
        auto model = LandmarkModel::load();
        loading += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        auto detector = std::make_unique<DlibLandmarkDetector>(std::move(model), DlibLandmarkDetector::Options{});
        benchmark::DoNotOptimize(detector->detect(frame));
        // Later rounds reuse the memory the first one freed; the first shows the cost.
        added = std::max(added, residentMiB() - before);
        state.PauseTiming();
        detector.reset();
        state.ResumeTiming();
    }
    state.counters["model_and_detector_rss_mib"] = added;
    state.counters["load_only_ms"] = loading / static_cast<double>(state.iterations());
    state.counters["process_rss_mib"] = residentMiB();
}
BENCHMARK(BM_ModelLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

// A second engine's detector while another holds the process's model: no load, and only
// the detector's own memory.
void BM_SecondDetectorOnTheSharedModel(benchmark::State& state) {
    const Bitmap& frame = fixture().frames[0];
    const auto first = std::make_unique<DlibLandmarkDetector>(LandmarkModel::shared(), DlibLandmarkDetector::Options{});
    benchmark::DoNotOptimize(first->detect(frame));
    double added = 0;
    for (auto _ : state) {
        const double before = residentMiB();
        auto second = std::make_unique<DlibLandmarkDetector>(LandmarkModel::shared(), DlibLandmarkDetector::Options{});
        benchmark::DoNotOptimize(second->detect(frame));
        added = std::max(added, residentMiB() - before);
        state.PauseTiming();
        second.reset();
        state.ResumeTiming();
    }
    state.counters["detector_rss_mib"] = added;
}
BENCHMARK(BM_SecondDetectorOnTheSharedModel)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
