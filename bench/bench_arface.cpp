// The face-tracking engine's work per tracking frame.
#include "KestrovanLive/capture/ARFaceCamera.h"
#include "KestrovanLive/platform/arface/ScriptedARSession.h"
#include "KestrovanLive/platform/image/Rotation.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "CameraFrames.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using namespace kestrovan;

/// Runs each job at once, on the posting thread, so the frame work runs inside `deliver`
/// (a delayed job would run at once too; the benchmark reports no failures).
class InlineExecutor final : public SerialExecutor {
public:
    void post(Job job) override { job(); }
    void postAfter(Duration, Job job) override { job(); }
    bool isCurrent() const override { return true; }
};

/// A tracked face with a mesh of the usual size (1220 vertices) and its blend shapes.
ARFaceAnchor trackedFace() {
    ARFaceAnchor face = ScriptedARSession::faceAt(0.4f);
    face.transform = face.transform * Float4x4::rotationY(0.2f) * Float4x4::rotationX(-0.1f);
    for (int i = 0; i < 1220; ++i) {
        const float a = static_cast<float>(i) * 0.37f;
        face.vertices.push_back({0.07f * std::cos(a), 0.09f * std::sin(a), 0.03f * std::sin(3 * a)});
    }
    face.blendShapes = {{BlendShapeLocation::eyeBlinkLeft, 0.1f},
                        {BlendShapeLocation::eyeBlinkRight, 0.12f},
                        {BlendShapeLocation::mouthSmileLeft, 0.3f},
                        {BlendShapeLocation::mouthSmileRight, 0.25f}};
    return face;
}

// One frame of a 1920 x 1440 sensor stream, the analysers on every sixth as in capture.
void BM_ARFaceTrackingFrame(benchmark::State& state) {
    VirtualLoop mainLoop;
    auto backend = std::make_shared<ScriptedARFaceBackend>();
    auto camera = ARFaceCamera::create(mainLoop, {backend, std::make_shared<InlineExecutor>()});
    camera->start([](const FaceState& face) { benchmark::DoNotOptimize(face); });
    auto preview = camera->makePreview();
    preview->layout({390, 844});

    ARFrame frame;
    frame.capturedImage = bench::cameraFrame(1920, 1440);
    frame.camera = ScriptedARSession::frontCamera();
    frame.anchors = {trackedFace()};
    for (auto _ : state) {
        backend->session()->deliver(frame);
        mainLoop.runReady();
    }
}
BENCHMARK(BM_ARFaceTrackingFrame)->Unit(benchmark::kMillisecond);

void BM_RotateSensorFrameUpright(benchmark::State& state) {
    const Bitmap sensor = bench::cameraFrame(1920, 1440);
    for (auto _ : state) {
        auto upright = rotateClockwise(sensor);
        benchmark::DoNotOptimize(upright);
    }
}
BENCHMARK(BM_RotateSensorFrameUpright)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
