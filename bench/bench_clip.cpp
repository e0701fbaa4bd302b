// The clip recorder's per-frame cost on a full-HD portrait camera frame. The /process_time
// variants count the CPU time of every thread (the encoder's streaming thread, OpenCV's
// pool), which is what a frame costs the device. BM_ClipBgraPipeline is the route frames
// took before: drawn as BGRA with cv::warpAffine and converted to I420 by videoconvert.
#include "KestrovanLive/capture/ClipFile.h"
#include "KestrovanLive/capture/ClipRecorder.h"
#include "KestrovanLive/capture/ClipWriter.h"
#include "KestrovanLive/platform/gstreamer/GstHandle.h"
#include "KestrovanLive/platform/image/I420.h"
#include "KestrovanLive/platform/image/Bitmap.h"
#include "CameraFrames.h"

#include <benchmark/benchmark.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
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
BENCHMARK(BM_ClipAppend)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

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

// The pipeline's own share: a frame already drawn and converted, copied into each buffer.
void BM_ClipPipelineOnly(benchmark::State& state) {
    const Bitmap drawn = *ClipRecorder::draw(bench::cameraFrame(1080, 1920));
    std::vector<std::uint8_t> y(ClipRecorder::w * ClipRecorder::h), u(y.size() / 4), v(y.size() / 4);
    kestrovan::convertToI420(drawn, {y.data(), ClipRecorder::w, u.data(), ClipRecorder::w / 2, v.data(),
                                     ClipRecorder::w / 2});
    std::shared_ptr<kestrovan::ClipWriter> writer;
    std::int64_t ticks = 0;
    const auto fresh = [&] {
        kestrovan::ClipWriter::Settings settings{ClipRecorder::w, ClipRecorder::h, ClipRecorder::averageBitRate,
                                                 ClipRecorder::timeScale, 10, false};
        writer = kestrovan::ClipWriter::open(*kestrovan::ClipFile::create(std::filesystem::temp_directory_path()),
                                             settings);
        ticks = 0;
        if (!writer) std::abort();
    };
    fresh();
    for (auto _ : state) {
        if (ticks > 3000) {
            state.PauseTiming();
            writer->cancel();
            fresh();
            state.ResumeTiming();
        }
        auto frame = writer->nextFrame();
        const kestrovan::I420Planes& planes = frame->planes();
        for (int row = 0; row < ClipRecorder::h; ++row) {
            std::copy_n(y.data() + row * ClipRecorder::w, ClipRecorder::w, planes.y + row * planes.yStride);
        }
        for (int row = 0; row < ClipRecorder::h / 2; ++row) {
            std::copy_n(u.data() + row * ClipRecorder::w / 2, ClipRecorder::w / 2, planes.u + row * planes.uStride);
            std::copy_n(v.data() + row * ClipRecorder::w / 2, ClipRecorder::w / 2, planes.v + row * planes.vStride);
        }
        writer->push(std::move(*frame), ticks, 60);
        ticks += 60;
    }
    writer->cancel();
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

}  // namespace

BENCHMARK_MAIN();
