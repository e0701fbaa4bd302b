// The capture screen on this machine's renderer (run under Xvfb: Mesa's software OpenGL).
//
// BM_CaptureScreenFrames renders the capture screen at 390 x 844 during an action to the
// left: the direction ring pulsing, the progress arc on its spring, the dots' wave, and a
// new 720 x 960 camera frame in the preview before every frame. It renders 300 frames back
// to back (no vsync under Xvfb) and reports the time between two swapped frames:
// median_ms and p99_ms (a frame fits 60 Hz below 16.7 ms).
//
// BM_PlainWindowFrames is the floor of this renderer: the same window holding one
// rectangle that changes colour every frame.
//
// BM_GuideFramePaint is what the guide animation's item does for each new frame it shows:
// painting one frame of the animation into a 150 x 163-point image at device pixel ratio
// 2 (300 x 326 pixels, cleared first), every frame of the animation in turn, three times
// over. It reports the time of one frame: median_ms and p99_ms.
//
// BM_GuidePrepare is the preparation of those paths and stroke outlines, done when the item
// first shows and when its pixel scale changes much.
//
// BM_GuideTileFrames shows only the guide animation in a 150 x 163 window, playing so fast
// that every display frame shows a new frame, the item asking for each frame itself, for
// 300 frames at the window's device pixel ratio (dpr; run with QT_SCALE_FACTOR=2 for 2).
// The item paints while the scene is synchronised (sync_median_ms, sync_p99_ms); its
// texture is uploaded and drawn while the frame renders (render_median_ms, render_p99_ms).
// new_frames counts the frames of the animation shown.
//
// BM_PreviewUpload shows only the preview (216 x 295) and reports the median frame time
// with a new 720 x 960 frame each frame (new_frame_ms) and with the same frame
// (same_frame_ms); their difference (upload_ms) is the cost of turning the newest frame
// into a texture and drawing it.

#include "CameraFrames.h"

#include "KestrovanLive/capture/ScriptedCamera.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "KestrovanLive/guide/GuideFrames.h"
#include "KestrovanLive/screens/qt/AnimationClock.h"
#include "KestrovanLive/screens/qt/GuideAnimationItem.h"
#include "KestrovanLive/screens/qt/GuidePainter.h"
#include "KestrovanLive/screens/qt/KestrovanLiveModule.h"
#include "KestrovanLive/screens/qt/LivenessState.h"
#include "KestrovanLive/session/LivenessController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "Percentile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

using namespace kestrovan;

namespace {

/// A controller on a loop that never runs, and its camera.
struct Session {
    VirtualLoop loop;
    std::shared_ptr<ScriptedCamera> camera = std::make_shared<ScriptedCamera>(loop);
    LivenessController controller{KestrovanConfig::defaults("", "bench"), nullptr, environment()};
    LivenessState state{controller};
    std::vector<Bitmap> frames{bench::cameraFrame(720, 960, 1), bench::cameraFrame(720, 960, 2)};

    SessionEnvironment environment() {
        SessionEnvironment env;
        env.loop = &loop;
        env.makeCamera = [cam = camera](CameraEngine) -> std::shared_ptr<FaceCamera> { return cam; };
        return env;
    }
};

/// A window with `qml` (whose root is sized to the window) for `session`.
struct Window {
    QQuickView view;
    std::unique_ptr<QQuickItem> root;

    Window(const char* qml, Session& session, AnimationClock& clock, QSize size) {
        registerKestrovanLive(*view.engine());
        view.resize(size);
        QQmlComponent component(view.engine());
        component.setData(qml, QUrl());
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!root) std::abort();
        for (auto* item : root->findChildren<QQuickItem*>()) {
            if (item->objectName() == "screen") {
                item->setProperty("state", QVariant::fromValue(&session.state));
                item->setProperty("clock", QVariant::fromValue(&clock));
            }
        }
        root->setParentItem(view.contentItem());
        root->setSize(size);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view)) std::abort();
    }

    /// Renders `count` frames, presenting a new camera frame before each when `newFrames`;
    /// the times between swaps, in milliseconds.
    std::vector<double> render(Session& session, int count, bool newFrames) {
        std::vector<double> times;
        QElapsedTimer timer;
        int swapped = 0;
        const auto connection = QObject::connect(&view, &QQuickWindow::frameSwapped, [&] {
            if (swapped > 0) times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            timer.restart();
            ++swapped;
            if (newFrames) session.camera->pushFrame(FaceState::noFace(), session.frames[swapped % 2]);
            view.update();
        });
        if (newFrames) session.camera->pushFrame(FaceState::noFace(), session.frames[0]);
        view.update();
        const bool rendered = QTest::qWaitFor([&] { return swapped > count; }, 120000);
        QObject::disconnect(connection);
        if (!rendered) std::abort();
        return times;
    }
};


void BM_CaptureScreenFrames(benchmark::State& state) {
    Session session;
    session.controller.phase.set(LivenessController::Phase::action);
    session.controller.dir.set(std::string("left"));
    session.controller.steps.set(4);
    session.controller.step.set(1);
    session.controller.big.set("Turn your head left");
    session.camera->start([](const FaceState&) {});
    AnimationClock clock;
    Window window("import QtQuick\nimport KestrovanLive\nItem { LivenessView { objectName: 'screen' } }", session, clock,
                  QSize(390, 844));
    window.render(session, 30, true);  // warm up
    std::vector<double> times;
    for (auto _ : state) {
        // The ring fills while the frames render, so the arc's spring is always moving.
        session.controller.ring.set(0.3f);
        times = window.render(session, 150, true);
        session.controller.ring.set(0.8f);
        const auto more = window.render(session, 150, true);
        times.insert(times.end(), more.begin(), more.end());
    }
    state.counters["frames"] = static_cast<double>(times.size());
    state.counters["median_ms"] = bench::percentile(times, 0.5);
    state.counters["p99_ms"] = bench::percentile(times, 0.99);
}
BENCHMARK(BM_CaptureScreenFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlainWindowFrames(benchmark::State& state) {
    Session session;
    AnimationClock clock;
    Window window("import QtQuick\nRectangle { property int n: 0; color: Qt.rgba((n % 256) / 255, 0.5, 0.5, 1);"
                  " NumberAnimation on n { from: 0; to: 255; duration: 4000; loops: Animation.Infinite } }",
                  session, clock, QSize(390, 844));
    window.render(session, 30, false);
    std::vector<double> times;
    for (auto _ : state) times = window.render(session, 300, false);
    state.counters["median_ms"] = bench::percentile(times, 0.5);
    state.counters["p99_ms"] = bench::percentile(times, 0.99);
}
BENCHMARK(BM_PlainWindowFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GuideFramePaint(benchmark::State& state) {
    const GuideFrames* frames = GuideFrames::shared();
    if (!frames) std::abort();
    const GuidePainter painter(*frames, GuidePainter::pixelsPerUnitFor(*frames, QSizeF(150, 163), 2));
    const std::vector<Color> palette = frames->paletteColors(GuideColors::defaultSet(), Color::srgb(0.1, 0.6, 0.2));
    QImage image(300, 326, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    std::vector<double> times;
    for (auto _ : state) {
        times.clear();
        QElapsedTimer timer;
        for (int round = 0; round < 3; ++round) {
            for (std::size_t frame = 0; frame < frames->frames.size(); ++frame) {
                timer.start();
                image.fill(Qt::transparent);
                QPainter p(&image);
                painter.paint(p, static_cast<std::int64_t>(frame), palette, QSizeF(150, 163));
                p.end();
                times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            }
        }
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["median_ms"] = bench::percentile(times, 0.5);
    state.counters["p99_ms"] = bench::percentile(times, 0.99);
}
BENCHMARK(BM_GuideFramePaint)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GuidePrepare(benchmark::State& state) {
    const GuideFrames* frames = GuideFrames::shared();
    if (!frames) std::abort();
    const double pixels = GuidePainter::pixelsPerUnitFor(*frames, QSizeF(150, 163), 2);
    for (auto _ : state) {
        const GuidePainter painter(*frames, pixels);
        benchmark::DoNotOptimize(&painter);
    }
}
BENCHMARK(BM_GuidePrepare)->Unit(benchmark::kMillisecond);

void BM_GuideTileFrames(benchmark::State& state) {
    Session session;
    AnimationClock clock;
    Window window("import QtQuick\nimport KestrovanLive\nItem { GuideAnimation { width: 150; height: 163; speed: 60 } }",
                  session, clock, QSize(150, 163));
    auto* guide = window.root->findChild<GuideAnimationItem*>();
    if (!guide) std::abort();
    // The item asks for every frame itself; the benchmark only watches. The item paints
    // while the render thread synchronises the scene (the main thread waiting), and its
    // texture is uploaded and drawn while the frame renders.
    struct Times {
        std::mutex mutex;
        QElapsedTimer sync;
        QElapsedTimer render;
        std::vector<double> syncMs;
        std::vector<double> renderMs;
    } times;
    const auto since = [](const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; };
    QObject::connect(&window.view, &QQuickWindow::beforeSynchronizing, &window.view, [&] {
        std::lock_guard lock(times.mutex);
        times.sync.start();
    }, Qt::DirectConnection);
    QObject::connect(&window.view, &QQuickWindow::afterSynchronizing, &window.view, [&] {
        std::lock_guard lock(times.mutex);
        times.syncMs.push_back(since(times.sync));
    }, Qt::DirectConnection);
    QObject::connect(&window.view, &QQuickWindow::beforeRendering, &window.view, [&] {
        std::lock_guard lock(times.mutex);
        times.render.start();
    }, Qt::DirectConnection);
    QObject::connect(&window.view, &QQuickWindow::afterRendering, &window.view, [&] {
        std::lock_guard lock(times.mutex);
        times.renderMs.push_back(since(times.render));
    }, Qt::DirectConnection);
    int changes = 0;
    int swapped = 0;
    QObject::connect(&window.view, &QQuickWindow::frameSwapped, &window.view, [&] { ++swapped; });
    QObject::connect(guide, &GuideAnimationItem::frameNumberChanged, [&] { ++changes; });
    for (auto _ : state) {
        {
            std::lock_guard lock(times.mutex);
            times.syncMs.clear();
            times.renderMs.clear();
        }
        changes = 0;
        swapped = 0;
        if (!QTest::qWaitFor([&] { return swapped >= 300; }, 120000)) std::abort();
    }
    window.view.hide();
    std::lock_guard lock(times.mutex);
    state.counters["dpr"] = window.view.effectiveDevicePixelRatio();
    state.counters["frames"] = swapped;
    state.counters["new_frames"] = changes;
    state.counters["sync_median_ms"] = bench::percentile(times.syncMs, 0.5);
    state.counters["sync_p99_ms"] = bench::percentile(times.syncMs, 0.99);
    state.counters["render_median_ms"] = bench::percentile(times.renderMs, 0.5);
    state.counters["render_p99_ms"] = bench::percentile(times.renderMs, 0.99);
}
BENCHMARK(BM_GuideTileFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PreviewUpload(benchmark::State& state) {
    Session session;
    session.camera->start([](const FaceState&) {});
    AnimationClock clock;
    Window window("import QtQuick\nimport KestrovanLive\nItem { EnginePreview { objectName: 'screen'; width: 216; height: 295 } }",
                  session, clock, QSize(216, 295));
    window.render(session, 30, true);
    std::vector<double> fresh;
    std::vector<double> same;
    for (auto _ : state) {
        fresh = window.render(session, 300, true);
        same = window.render(session, 300, false);
    }
    state.counters["new_frame_ms"] = bench::percentile(fresh, 0.5);
    state.counters["same_frame_ms"] = bench::percentile(same, 0.5);
    state.counters["upload_ms"] = bench::percentile(fresh, 0.5) - bench::percentile(same, 0.5);
}
BENCHMARK(BM_PreviewUpload)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
