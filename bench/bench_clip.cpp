// The clip recorder's per-frame cost on a full-HD portrait camera frame. The /process_time
// variants count the CPU time of every thread (the encoder's streaming thread, OpenCV's
// pool), which is what a frame costs the device. A pipeline starts and ends on threads of its
// own, so the recorder benchmarks time whole clips, finished, rather than pausing the timer
// around a recorder's replacement. BM_ClipBgraPipeline is the route frames took before:
// drawn as BGRA with cv::warpAffine and converted to I420 by videoconvert.
#include "KestrovanLive/capture/ClipFile.h"
#include "KestrovanLive/capture/ClipRecorder.h"
#include "KestrovanLive/capture/ClipWriter.h"
#include "KestrovanLive/platform/gstreamer/GstHandle.h"
#include "KestrovanLive/platform/image/I420.h"
#include "KestrovanLive/platform/image/Bitmap.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "CameraFrames.h"

#include <benchmark/benchmark.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

using kestrovan::Bitmap;
using kestrovan::ClipRecorder;


/// CPU seconds of every thread of the process so far.
double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

/// The camera frames of a clip, by index.
using Frames = std::function<Bitmap(int)>;

/// A still full-HD portrait camera frame, the same every time.
Frames stillScene() {
    return [frame = bench::cameraFrame(1080, 1920)](int) { return frame; };
}

/// A full-HD portrait view panning over a larger scene, two pixels across and one down a
/// frame and back again, so that the encoder has motion to code.
Frames movingScene() {
    constexpr int kSteps = 24;
    return [scene = bench::cameraFrame(1080 + 2 * kSteps, 1920 + kSteps)](int i) {
        const int step = i % (2 * kSteps) < kSteps ? i % (2 * kSteps) : 2 * kSteps - i % (2 * kSteps);
        return *scene.cropped(2 * step, step, 1080, 1920);
    };
}

/// Records one clip of `frames` appends of `source`, 0.1 s apart on the media clock so that
/// every append is written: makes the recorder, appends and finishes it (the file completed
/// and read back, the pipeline stopped). Everything a clip costs is done when it returns.
/// Gives the clip's size in bytes.
std::size_t recordClip(const Frames& source, int frames) {
    auto clock = std::make_shared<double>(0.0);
    ClipRecorder::Options options;
    options.clock = [clock] { return *clock; };
    options.realTime = false;
    auto recorder = ClipRecorder::create(std::move(options));
    if (!recorder) std::abort();
    for (int i = 0; i < frames; ++i) {
        recorder->append(source(i));
        *clock += ClipRecorder::minInterval;
    }
    kestrovan::VirtualLoop loop;
    const auto bytes = kestrovan::runTask(loop, recorder->finish(), std::chrono::hours(1), std::chrono::seconds(60));
    if (!bytes || recorder->frames() != frames) std::abort();
    return bytes->size();
}

/// Frames of a whole clip: 5 s at ten frames per second.
constexpr int kClipFrames = 50;

// A whole clip per iteration, amortised over its frames ("per_frame"): making the recorder
// and its pipeline, every append (drawing, queueing and, once the queue is full, waiting for
// the encoder) and finishing the file. Still camera frames, then a panning view.
void clipAppend(benchmark::State& state, const Frames& source) {
    std::size_t bytes = 0;
    for (auto _ : state) bytes = recordClip(source, kClipFrames);
    state.counters["per_frame"] = benchmark::Counter(static_cast<double>(kClipFrames),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
    state.counters["clip_kB"] = benchmark::Counter(static_cast<double>(bytes) / 1000.0);
}
void BM_ClipAppend(benchmark::State& state) { clipAppend(state, stillScene()); }
BENCHMARK(BM_ClipAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipAppend)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
void BM_ClipAppendMoving(benchmark::State& state) { clipAppend(state, movingScene()); }
BENCHMARK(BM_ClipAppendMoving)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// A frame's steady cost, CPU of every thread: a clip of 50 frames less one of 10, over the 40
// frames between, so that starting and finishing the clip (and its first, key frame) drop out.
void clipAppendSteady(benchmark::State& state, const Frames& source) {
    constexpr int kShort = 10;
    for (auto _ : state) {
        const double t0 = processSeconds();
        recordClip(source, kClipFrames);
        const double t1 = processSeconds();
        recordClip(source, kShort);
        const double t2 = processSeconds();
        state.SetIterationTime(std::max(0.0, (t1 - t0) - (t2 - t1)) / (kClipFrames - kShort));
    }
}
void BM_ClipAppendSteady(benchmark::State& state) { clipAppendSteady(state, stillScene()); }
BENCHMARK(BM_ClipAppendSteady)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);
void BM_ClipAppendSteadyMoving(benchmark::State& state) { clipAppendSteady(state, movingScene()); }
BENCHMARK(BM_ClipAppendSteadyMoving)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);

// What a clip costs beyond its frames: making the recorder and its pipeline, one frame (the
// encoder starts on the first) and finishing the file, CPU of every thread.
void BM_ClipStartAndFinish(benchmark::State& state) {
    const Frames source = stillScene();
    for (auto _ : state) recordClip(source, 1);
}
BENCHMARK(BM_ClipStartAndFinish)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The old route, in a pipeline of its own: warpAffine into a BGRA buffer, videoconvert to
// I420, then the same encoder and muxer into a fake sink; appsrc blocks when it is full.
void BM_ClipBgraPipeline(benchmark::State& state) {
    if (!kestrovan::ensureGstreamer()) {
        state.SkipWithError("no GStreamer");
        return;
    }
    const Bitmap source = bench::cameraFrame(1080, 1920);
    constexpr int w = ClipRecorder::w;
    constexpr int h = ClipRecorder::h;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(
        "appsrc name=src format=time is-live=true block=true max-bytes=6912000 "
        "caps=video/x-raw,format=BGRA,width=360,height=480,framerate=10/1 ! videoconvert ! video/x-raw,format=I420 "
        "! openh264enc rate-control=bitrate bitrate=700000 ! h264parse ! mp4mux ! fakesink sync=false",
        &error);
    if (error) g_error_free(error);
    if (!pipeline) {
        state.SkipWithError("no pipeline");
        return;
    }
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const double inv = std::min(1080.0 / w, 1920.0 / h);
    const double x0 = (w - 1080.0 / inv) / 2.0;
    const double y0 = (h - 1920.0 / inv) / 2.0;
    const cv::Matx23d toImage(inv, 0.0, (0.5 - x0) * inv - 0.5, 0.0, inv, (0.5 - y0) * inv - 0.5);
    const cv::Mat image(source.height(), source.width(), CV_8UC4, const_cast<std::uint8_t*>(source.data()),
                        source.stride());
    std::int64_t ticks = 0;
    for (auto _ : state) {
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, static_cast<gsize>(w) * h * 4, nullptr);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_WRITE);
        cv::Mat target(h, w, CV_8UC4, map.data, static_cast<std::size_t>(w) * 4);
        cv::warpAffine(image, target, toImage, target.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                       cv::BORDER_REPLICATE);
        gst_buffer_unmap(buffer, &map);
        GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(ticks) * GST_SECOND / 10;
        GST_BUFFER_DURATION(buffer) = GST_SECOND / 10;
        ++ticks;
        gst_app_src_push_buffer(reinterpret_cast<GstAppSrc*>(src), buffer);
    }
    gst_app_src_end_of_stream(reinterpret_cast<GstAppSrc*>(src));
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* end = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND,
                                                 static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (end) gst_message_unref(end);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(src);
    gst_object_unref(pipeline);
}
BENCHMARK(BM_ClipBgraPipeline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipBgraPipeline)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The pipeline's own share: a frame already drawn and converted, copied into each buffer. A
// whole clip per iteration, its file completed, amortised over its frames ("per_frame").
void BM_ClipPipelineOnly(benchmark::State& state) {
    const Bitmap drawn = *ClipRecorder::draw(bench::cameraFrame(1080, 1920));
    std::vector<std::uint8_t> y(ClipRecorder::w * ClipRecorder::h), u(y.size() / 4), v(y.size() / 4);
    kestrovan::convertToI420(drawn, {y.data(), ClipRecorder::w, u.data(), ClipRecorder::w / 2, v.data(),
                                     ClipRecorder::w / 2});
    const kestrovan::ClipWriter::Settings settings{ClipRecorder::w, ClipRecorder::h, ClipRecorder::averageBitRate,
                                                   ClipRecorder::timeScale, 10, false};
    for (auto _ : state) {
        auto writer =
            kestrovan::ClipWriter::open(*kestrovan::ClipFile::create(std::filesystem::temp_directory_path()), settings);
        if (!writer) std::abort();
        for (int i = 0; i < kClipFrames; ++i) {
            auto frame = writer->nextFrame();
            const kestrovan::I420Planes& planes = frame->planes();
            for (int row = 0; row < ClipRecorder::h; ++row) {
                std::copy_n(y.data() + row * ClipRecorder::w, ClipRecorder::w, planes.y + row * planes.yStride);
            }
            for (int row = 0; row < ClipRecorder::h / 2; ++row) {
                std::copy_n(u.data() + row * ClipRecorder::w / 2, ClipRecorder::w / 2, planes.u + row * planes.uStride);
                std::copy_n(v.data() + row * ClipRecorder::w / 2, ClipRecorder::w / 2, planes.v + row * planes.vStride);
            }
            writer->push(std::move(*frame), std::int64_t{60} * i, 60);
        }
        if (!writer->finish(std::chrono::seconds(60))) std::abort();
    }
    state.counters["per_frame"] = benchmark::Counter(static_cast<double>(kClipFrames),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_ClipPipelineOnly)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// Drawing's and conversion's share, on the calling thread.
void BM_ClipConvertI420(benchmark::State& state) {
    const Bitmap drawn = *ClipRecorder::draw(bench::cameraFrame(1080, 1920));
    std::vector<std::uint8_t> y(ClipRecorder::w * ClipRecorder::h), u(y.size() / 4), v(y.size() / 4);
    for (auto _ : state) {
        kestrovan::convertToI420(drawn, {y.data(), ClipRecorder::w, u.data(), ClipRecorder::w / 2, v.data(),
                                         ClipRecorder::w / 2});
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_ClipConvertI420)->Unit(benchmark::kMicrosecond);

// The aspect-fill draw of one frame alone.
void BM_ClipDraw(benchmark::State& state) {
    const Bitmap source = bench::cameraFrame(1080, 1920);
    for (auto _ : state) benchmark::DoNotOptimize(ClipRecorder::draw(source));
}
BENCHMARK(BM_ClipDraw)->Unit(benchmark::kMicrosecond);

// The same on frames fresh from the camera, in no cache: eight frames in turn, 66 MB, more
// than the last-level cache holds.
void BM_ClipDrawFresh(benchmark::State& state) {
    std::vector<Bitmap> frames;
    for (unsigned seed = 0; seed < 8; ++seed) frames.push_back(bench::cameraFrame(1080, 1920, seed));
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ClipRecorder::draw(frames[next]));
        next = (next + 1) % frames.size();
    }
}
BENCHMARK(BM_ClipDrawFresh)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
