// Latency of the landmark engine: from a frame leaving the camera to its FaceState reaching
// the main loop, at 30 frames per second, with a detector of a chosen cost. A detector
// slower than the frame interval shows late frames being dropped rather than queued: the
// latency stays near one frame's work instead of growing.
//
// The camera is the fake V4L2 driver of the tests (640 x 480 YUYV); each frame carries its
// number in its rows, the detector reads it back and passes it on in the (unsmoothed)
// smile measure, so that the main loop knows which frame each state belongs to.

#include "KestrovanLive/capture/CameraController.h"
#include "KestrovanLive/capture/FaceObservationScript.h"
#include "KestrovanLive/platform/camera/CameraAuthorization.h"
#include "KestrovanLive/platform/camera/FrameConverter.h"
#include "KestrovanLive/platform/image/Jpeg.h"
#include "CameraFrames.h"
#include "KestrovanLive/platform/runtime/RunLoop.h"
#include "tests/camera/FakeV4l2.h"

#include "PacedCamera.h"
#include "Percentile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace kestrovan;
using Clock = std::chrono::steady_clock;

constexpr const char* kNode = "/dev/video0";
constexpr int kDigits = 5;       // base-8 digits of the frame number, one band of rows each
constexpr int kBandRows = 32;

/// YUYV grey bands: band i has level 16 + 32 x (digit i of the frame number).
std::vector<std::uint8_t> numberedFrame(std::uint32_t, int width, int height, std::uint64_t sequence) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2, 128);
    for (int y = 0; y < height; ++y) {
        const int band = y / kBandRows;
        const auto digit = band < kDigits ? (sequence >> (3 * band)) & 7 : 0;
        const auto level = static_cast<std::uint8_t>(16 + 32 * digit);
        std::uint8_t* row = bytes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 2;
        for (int x = 0; x < width; ++x) row[2 * x] = level;
    }
    return bytes;
}

/// The frame number the bands of a converted frame spell.
std::uint64_t numberOf(const Bitmap& frame) {
    std::uint64_t number = 0;
    for (int band = 0; band < kDigits; ++band) {
        const Bgra p = frame.pixel(frame.width() / 2, band * kBandRows + kBandRows / 2);
        const double y = 16 + p.g / 1.164;  // back from BT.601 full-swing RGB
        const auto digit = static_cast<std::uint64_t>(std::clamp(std::lround((y - 16) / 32), 0L, 7L));
        number |= digit << (3 * band);
    }
    return number;
}

/// Finds one face after spending `cost` of one core, and passes the frame number on.
class NumberingDetector final : public FaceLandmarkDetector {
public:
    explicit NumberingDetector(std::chrono::microseconds cost) : cost_(cost) {}

    std::optional<std::vector<FaceObservation>> detect(const Bitmap& frame) override {
        const auto until = Clock::now() + cost_;
        while (Clock::now() < until) {
        }
        FaceState face;
        face.present = true;
        face.coverage = 0.3f;
        face.smile = static_cast<float>(numberOf(frame)) / 1000.0f;
        return observationsShowing(face);
    }

private:
    std::chrono::microseconds cost_;
};


void BM_FrameToMainLoopLatency(benchmark::State& state) {
    const auto cost = std::chrono::microseconds(state.range(0) * 1000);
    constexpr int kFrames = 90;  // 3 s at 30 frames per second
    constexpr auto kInterval = std::chrono::microseconds(1'000'000 / 30);

    for (auto _ : state) {
        auto io = std::make_shared<camera_testing::FakeV4l2>();
        io->addNode(kNode);
        io->setContent(numberedFrame);
        RunLoop loop;
        CameraController::Options options;
        options.io = io;
        options.authorization = std::make_shared<ScriptedCameraAuthorization>();
        options.lifecycle = std::make_shared<HostLifecycle>();
        options.makeDetector = [cost] { return std::make_unique<NumberingDetector>(cost); };
        const auto engine = CameraController::create(loop, std::move(options));

        std::mutex lock;
        bench::Departures left;
        std::vector<double> latencies;
        engine->start([&](const FaceState& face) {
            const auto now = Clock::now();
            const auto number = static_cast<std::uint64_t>(std::lround(face.smile * 1000.0f));
            std::lock_guard guard(lock);
            const auto it = left.find(number);
            if (it != left.end()) latencies.push_back(std::chrono::duration<double, std::milli>(now - it->second).count());
        });
        loop.runUntil([] { return false; }, std::chrono::milliseconds(10));  // the configuration's jobs
        if (!io->waitFor([&] { return io->streaming(kNode); })) {
            state.SkipWithError("the camera did not start");
            break;
        }

        bench::feedAtCameraPace(loop, *io, kNode, kFrames, kInterval, lock, left, std::chrono::seconds(30));
        const auto dropped = engine->session().outputs().front()->droppedFrames();
        engine->stop();

        std::lock_guard guard(lock);
        state.counters["median_ms"] = bench::percentile(latencies, 0.5);
        state.counters["p99_ms"] = bench::percentile(latencies, 0.99);
        state.counters["max_ms"] = bench::percentile(latencies, 1.0);
        state.counters["delivered"] = static_cast<double>(latencies.size());
        state.counters["dropped"] = static_cast<double>(dropped);
    }
}
// The argument: the detector's cost per frame, in milliseconds.
BENCHMARK(BM_FrameToMainLoopLatency)->Arg(0)->Arg(6)->Arg(20)->Arg(45)->Iterations(1)->Unit(benchmark::kMillisecond);

/// One device frame to the engine's portrait, mirrored BGRA: YUYV at 640 x 480, MJPG at
/// 1280 x 720 (a webcam's two usual modes).
void BM_ConvertFrame(benchmark::State& state) {
    const bool mjpg = state.range(0) != 0;
    RawFrame frame;
    if (mjpg) {
        frame.fourcc = V4L2_PIX_FMT_MJPEG;
        frame.width = 1280;
        frame.height = 720;
        frame.bytes = *encodeJpeg(bench::cameraFrame(1280, 720), 0.8);
    } else {
        frame.fourcc = V4L2_PIX_FMT_YUYV;
        frame.width = 640;
        frame.height = 480;
        frame.bytesPerLine = 1280;
        frame.bytes = numberedFrame(0, 640, 480, 12345);
    }
    const FrameOrientation orientation{FrameRotation::none, true, true};
    for (auto _ : state) benchmark::DoNotOptimize(convertFrame(frame, orientation));
    state.SetLabel(mjpg ? "MJPG 1280x720" : "YUYV 640x480");
}
BENCHMARK(BM_ConvertFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
