// The landmark engine's whole per-frame work on one core: a 640 x 480 YUYV webcam frame
// converted to the engine's portrait, mirrored BGRA, then CameraController's own per-frame
// entry (the latest frame, the analysers on every sixth frame, detection, landmarks and
// pose, the face state, smoothing, the hand-over to the main loop), beside the same work
// with the naive detector (full-size HOG detection on every frame, then landmarks and pose).
//
// The frames are a real photograph (scikit-image's astronaut) moving, growing and tilting a
// little from frame to frame, as a face in front of a webcam does. The program pins itself
// to one core first (KV_BENCH_CPU, else the core it starts on) and turns OpenCV's threads
// off, so everything runs on that core. Times are per frame, in milliseconds: wall time,
// and the thread's CPU time (which leaves out the time other processes took the core).
// By default the program runs each benchmark for 12 s (a few hundred frames), or as
// --benchmark_min_time says.
#include "KestrovanLive/capture/CameraController.h"
#include "KestrovanLive/platform/camera/FrameConverter.h"
#include "KestrovanLive/platform/landmarks/DlibLandmarkDetector.h"
#include "KestrovanLive/platform/landmarks/LandmarkModel.h"
#include "KestrovanLive/platform/camera/CameraAuthorization.h"
#include "KestrovanLive/platform/host/HostLifecycle.h"
#include "KestrovanLive/platform/runtime/RunLoop.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "../tests/camera/FakeV4l2.h"
#include "../tests/landmarks/FacePhotos.h"
#include "../tests/landmarks/PhotoFaces.h"

#include "PacedCamera.h"
#include "Percentile.h"

#include <benchmark/benchmark.h>
#include <linux/videodev2.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace kestrovan;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kDistinctFrames = 120;  // one period of the face's movement: 4 s at 30 fps

/// A BGRA picture as the YUYV a webcam sends (BT.601, chroma averaged over pixel pairs).
RawFrame yuyvOf(const Bitmap& picture, std::uint64_t sequence) {
    cv::Mat bgr;
    cv::cvtColor(facephotos::view(picture), bgr, cv::COLOR_BGRA2BGR);
    cv::Mat yuv;
    cv::cvtColor(bgr, yuv, cv::COLOR_BGR2YUV);
    RawFrame frame;
    frame.fourcc = V4L2_PIX_FMT_YUYV;
    frame.width = picture.width();
    frame.height = picture.height();
    frame.bytesPerLine = static_cast<std::size_t>(frame.width) * 2;
    frame.bytes.resize(frame.bytesPerLine * static_cast<std::size_t>(frame.height));
    frame.sequence = sequence;
    for (int y = 0; y < frame.height; ++y) {
        const auto* in = yuv.ptr<cv::Vec3b>(y);
        std::uint8_t* out = frame.bytes.data() + static_cast<std::size_t>(y) * frame.bytesPerLine;
        for (int x = 0; x + 1 < frame.width; x += 2, out += 4) {
            out[0] = in[x][0];
            out[1] = static_cast<std::uint8_t>((in[x][1] + in[x + 1][1] + 1) / 2);
            out[2] = in[x + 1][0];
            out[3] = static_cast<std::uint8_t>((in[x][2] + in[x + 1][2] + 1) / 2);
        }
    }
    return frame;
}

/// The webcam's frames: the astronaut's face in the middle of the portrait part of the
/// picture, drifting, growing and tilting over one period.
const std::vector<RawFrame>& cameraFrames() {
    static const std::vector<RawFrame> frames = [] {
        const auto face = facephotos::astronaut();
        const Bitmap photo = facephotos::load(face.file);
        std::vector<RawFrame> made;
        made.reserve(kDistinctFrames);
        for (int k = 0; k < kDistinctFrames; ++k) {
            const double t = 2 * CV_PI * k / kDistinctFrames;
            // The portrait part is the middle 360 of the 640 columns: the face is about 0.42
            // of its width.
            const Bitmap picture = facephotos::frame(photo, face.spot,
                                                     {.width = kWidth,
                                                      .height = kHeight,
                                                      .faceWidth = 0.236 + 0.02 * std::sin(2 * t),
                                                      .centreX = 0.5 + 0.03 * std::sin(t),
                                                      .centreY = 0.45 + 0.04 * std::cos(t),
                                                      .rotation = 6 * std::sin(3 * t)});
            made.push_back(yuyvOf(picture, static_cast<std::uint64_t>(k)));
        }
        return made;
    }();
    return frames;
}

/// When the engine's detector ran, for the stage times.
struct DetectionTimes {
    Clock::time_point start;
    Clock::time_point end;
};

/// The engine's detector, timed.
class TimedDetector final : public FaceLandmarkDetector {
public:
    TimedDetector(std::unique_ptr<FaceLandmarkDetector> inner, std::shared_ptr<DetectionTimes> times)
        : inner_(std::move(inner)), times_(std::move(times)) {}

    std::optional<std::vector<FaceObservation>> detect(const Bitmap& frame) override {
        times_->start = Clock::now();
        auto found = inner_->detect(frame);
        times_->end = Clock::now();
        return found;
    }
    void reset() override { inner_->reset(); }

private:
    std::unique_ptr<FaceLandmarkDetector> inner_;
    std::shared_ptr<DetectionTimes> times_;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}


double mean(const std::vector<double>& values) {
    double sum = 0;
    for (const double v : values) sum += v;
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

/// One engine and the times of each stage of each frame through it.
class Pipeline {
public:
    Pipeline(MainLoop& loop, DlibLandmarkDetector::Options options) : times_(std::make_shared<DetectionTimes>()) {
        CameraController::Options engineOptions;
        engineOptions.makeDetector = [times = times_, options]() -> std::unique_ptr<FaceLandmarkDetector> {
            return std::make_unique<TimedDetector>(
                std::make_unique<DlibLandmarkDetector>(LandmarkModel::shared(), options), times);
        };
        engine_ = CameraController::create(loop, std::move(engineOptions));
        // Delivered faces go to the main loop; the handler only counts them.
        engine_->start([this](const FaceState& face) { faces_ += face.present ? 1 : 0; });
    }

    ~Pipeline() { engine_->stop(); }

    /// One device frame through conversion and the engine's per-frame entry.
    void run(const RawFrame& raw) {
        const double cpuStart = threadCpuMs();
        const auto start = Clock::now();
        VideoSample sample;
        sample.pixelBuffer = convertFrame(raw, {FrameRotation::none, true, true});
        sample.sequence = raw.sequence;
        const auto converted = Clock::now();
        engine_->captureOutput(sample);
        const auto end = Clock::now();
        const double cpuEnd = threadCpuMs();

        const bool analysed = engine_->framesDelivered() % FaceCameraBase::analysisInterval == 0;
        convert_.push_back(ms(converted - start));
        (analysed ? analysedFrame_ : plainFrame_).push_back(ms(times_->start - converted));
        detect_.push_back(ms(times_->end - times_->start));
        measure_.push_back(ms(end - times_->end));
        total_.push_back(ms(end - start));
        cpu_.push_back(cpuEnd - cpuStart);
    }

    /// The stage times as counters named `prefix`_...
    void report(benchmark::State& state, const std::string& prefix, bool stages) const {
        state.counters[prefix + "_median_ms"] = bench::percentile(total_, 0.5);
        state.counters[prefix + "_p99_ms"] = bench::percentile(total_, 0.99);
        state.counters[prefix + "_max_ms"] = bench::percentile(total_, 1.0);
        state.counters[prefix + "_cpu_median_ms"] = bench::percentile(cpu_, 0.5);
        state.counters[prefix + "_cpu_p99_ms"] = bench::percentile(cpu_, 0.99);
        if (!stages) return;
        const auto stage = [&](const char* name, const std::vector<double>& values) {
            state.counters[prefix + "_" + name + "_median_ms"] = bench::percentile(values, 0.5);
            state.counters[prefix + "_" + name + "_p99_ms"] = bench::percentile(values, 0.99);
        };
        stage("convert", convert_);
        stage("accept", plainFrame_);
        stage("accept_analysers", analysedFrame_);
        stage("detect", detect_);
        stage("measure_smooth_deliver", measure_);
        state.counters[prefix + "_faces_per_frame"] =
            static_cast<double>(faces_) / static_cast<double>(std::max<std::size_t>(1, total_.size()));
    }

    double meanMs() const { return mean(total_); }

private:
    std::shared_ptr<DetectionTimes> times_;
    std::shared_ptr<CameraController> engine_;
    std::size_t faces_ = 0;
    std::vector<double> convert_, plainFrame_, analysedFrame_, detect_, measure_, total_, cpu_;
};

/// The model, loaded before any benchmark times anything.
const std::shared_ptr<const LandmarkModel>& model() {
    static const auto loaded = LandmarkModel::shared();
    return loaded;
}

// The engine's pipeline alone.
void BM_PerFrameAlgorithm(benchmark::State& state) {
    model();
    const auto& frames = cameraFrames();
    VirtualLoop loop;
    Pipeline fast(loop, {});
    std::size_t i = 0;
    for (auto _ : state) {
        fast.run(frames[i]);
        i = (i + 1) % frames.size();
        state.PauseTiming();
        loop.runReady();  // the main loop takes the faces
        state.ResumeTiming();
    }
    fast.report(state, "fast", true);
}
BENCHMARK(BM_PerFrameAlgorithm)->Unit(benchmark::kMillisecond);

// The engine's pipeline and the naive one in turn, one period of frames (4 s of video) each,
// so that both see the same machine while each runs as it does in an engine, its own data
// warm in the caches (alternating every frame, each would find the other's in them). The
// speed-up is the ratio of their mean frame times. One iteration is a period through each.
void BM_PerFrameAlgorithmBesideNaive(benchmark::State& state) {
    model();
    const auto& frames = cameraFrames();
    VirtualLoop loop;
    Pipeline fast(loop, {});
    Pipeline naive(loop, DlibLandmarkDetector::naive());
    for (auto _ : state) {
        for (auto* pipeline : {&fast, &naive}) {
            for (const auto& frame : frames) {
                pipeline->run(frame);
                loop.runReady();
            }
        }
    }
    fast.report(state, "fast", false);
    naive.report(state, "naive", true);
    state.counters["speedup"] = naive.meanMs() / fast.meanMs();
}
BENCHMARK(BM_PerFrameAlgorithmBesideNaive)->Unit(benchmark::kSecond);

// Latency from a frame leaving the camera to its FaceState reaching the main loop, with the
// real detector: the fake V4L2 driver of the tests delivers the webcam frames above at 30
// frames per second to an engine on its own queue, and a RunLoop on this thread is the main
// loop. Each frame carries its number in a strip of blocks along its bottom edge (inside
// the portrait part, below the face); the detector reads it before detecting, and since
// every detected frame gives one FaceState, in order, the main loop knows which frame each
// state belongs to. Frames that arrive while the engine is busy are dropped ("dropped").
constexpr int kStripRows = 16;
constexpr int kStripDigits = 5;  // base-8 digits of the frame number
constexpr int kStripBlock = 40;  // portrait columns per digit

/// Columns of the portrait part of a 640-wide frame (FrameConverter's cut).
constexpr int kPortraitLeft = 140;
constexpr int kPortraitWidth = 360;

std::vector<std::uint8_t> numberedCameraFrame(std::uint32_t, int width, int height, std::uint64_t sequence) {
    const RawFrame& picture = cameraFrames()[sequence % cameraFrames().size()];
    std::vector<std::uint8_t> bytes = picture.bytes;
    if (width != picture.width || height != picture.height) return bytes;
    for (int y = height - kStripRows; y < height; ++y) {
        std::uint8_t* row = bytes.data() + static_cast<std::size_t>(y) * picture.bytesPerLine;
        for (int x = kPortraitLeft; x < kPortraitLeft + kPortraitWidth; ++x) {
            const int shown = kPortraitWidth - 1 - (x - kPortraitLeft);  // the picture is mirrored
            const int digit = shown / kStripBlock;
            if (digit >= kStripDigits) continue;
            const auto value = (sequence >> (3 * digit)) & 7;
            row[2 * x] = static_cast<std::uint8_t>(16 + 32 * value);
            row[2 * x + 1] = 128;  // no colour
        }
    }
    return bytes;
}

std::uint64_t numberOf(const Bitmap& frame) {
    std::uint64_t number = 0;
    for (int digit = 0; digit < kStripDigits; ++digit) {
        const Bgra p = frame.pixel(digit * kStripBlock + kStripBlock / 2, frame.height() - kStripRows / 2);
        const double y = 16 + p.g / 1.164;  // back from BT.601 full-swing RGB
        number |= static_cast<std::uint64_t>(std::clamp(std::lround((y - 16) / 32), 0L, 7L)) << (3 * digit);
    }
    return number;
}

/// The engine's detector, noting the number of each frame it is given.
class NumberingDetector final : public FaceLandmarkDetector {
public:
    NumberingDetector(std::unique_ptr<FaceLandmarkDetector> inner, std::mutex& lock, std::deque<std::uint64_t>& numbers)
        : inner_(std::move(inner)), lock_(lock), numbers_(numbers) {}

    std::optional<std::vector<FaceObservation>> detect(const Bitmap& frame) override {
        {
            std::lock_guard guard(lock_);
            numbers_.push_back(numberOf(frame));
        }
        return inner_->detect(frame);
    }
    void reset() override { inner_->reset(); }

private:
    std::unique_ptr<FaceLandmarkDetector> inner_;
    std::mutex& lock_;
    std::deque<std::uint64_t>& numbers_;
};

void BM_FrameToMainLoopLatency(benchmark::State& state) {
    model();
    cameraFrames();
    constexpr int kFrames = 150;  // 5 s at 30 frames per second
    constexpr auto kInterval = std::chrono::microseconds(1'000'000 / 30);
    const char* node = "/dev/video0";

    for (auto _ : state) {
        auto io = std::make_shared<camera_testing::FakeV4l2>();
        io->addNode(node);
        io->setContent(numberedCameraFrame);
        RunLoop loop;
        std::mutex lock;
        std::deque<std::uint64_t> detected;               // frame numbers, in the order detected
        bench::Departures left;
        std::vector<double> latencies;
        std::size_t faces = 0;

        CameraController::Options options;
        options.io = io;
        options.authorization = std::make_shared<ScriptedCameraAuthorization>();
        options.lifecycle = std::make_shared<HostLifecycle>();
        options.makeDetector = [&] {
            return std::make_unique<NumberingDetector>(std::make_unique<DlibLandmarkDetector>(model(), DlibLandmarkDetector::Options{}),
                                                       lock, detected);
        };
        const auto engine = CameraController::create(loop, std::move(options));
        engine->start([&](const FaceState& face) {
            const auto now = Clock::now();
            std::lock_guard guard(lock);
            if (detected.empty()) return;
            const auto it = left.find(detected.front());
            detected.pop_front();
            if (it != left.end()) latencies.push_back(ms(now - it->second));
            faces += face.present ? 1 : 0;
        });
        loop.runUntil([] { return false; }, std::chrono::milliseconds(10));  // the configuration's jobs
        if (!io->waitFor([&] { return io->streaming(node); })) {
            state.SkipWithError("the camera did not start");
            break;
        }

        bench::feedAtCameraPace(loop, *io, node, kFrames, kInterval, lock, left, std::chrono::seconds(60));
        const auto dropped = engine->session().outputs().front()->droppedFrames();
        engine->stop();

        std::lock_guard guard(lock);
        state.counters["median_ms"] = bench::percentile(latencies, 0.5);
        state.counters["p99_ms"] = bench::percentile(latencies, 0.99);
        state.counters["max_ms"] = bench::percentile(latencies, 1.0);
        state.counters["delivered"] = static_cast<double>(latencies.size());
        state.counters["with_face"] = static_cast<double>(faces);
        state.counters["dropped"] = static_cast<double>(dropped);
    }
}
BENCHMARK(BM_FrameToMainLoopLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

/// Pins the process to one core: KV_BENCH_CPU, else the one it runs on now.
int pinToOneCore() {
    int cpu = sched_getcpu();
    if (const char* chosen = std::getenv("KV_BENCH_CPU")) cpu = std::atoi(chosen);
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
        std::perror("sched_setaffinity");
        return -1;
    }
    return cpu;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
    const int cpu = pinToOneCore();  // before any thread starts: they all inherit it
    cv::setNumThreads(0);
    std::vector<char*> args(argv, argv + argc);
    std::string minTime = "--benchmark_min_time=12";
    const bool timeGiven = std::any_of(args.begin(), args.end(), [](const char* a) {
        return std::string_view(a).starts_with("--benchmark_min_time");
    });
    if (!timeGiven) args.push_back(minTime.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::AddCustomContext("pinned_cpu", std::to_string(cpu));
    benchmark::AddCustomContext("load_average_at_start", loadAverage());
    benchmark::AddCustomContext("cpus_online", std::to_string(std::thread::hardware_concurrency()));
    benchmark::RunSpecifiedBenchmarks();
    std::fprintf(stderr, "load average at the end: %s\n", loadAverage().c_str());
    benchmark::Shutdown();
    return 0;
}
