// The animated-photo camera's frame: one 480 x 640 frame drawn from the photograph for a
// shot, as the virtual webcam draws it on the capture thread (at 30 frames a second it has
// 33 ms; the landmark engine needs most of them).

#include "examples/photo/PhotoRenderer.h"

#include "KestrovanLive/platform/landmarks/LandmarkModel.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace kestrovan;
using namespace kestrovan::photo;

const PhotoFace& astronaut() {
    static const PhotoFace face = PhotoFace::load(KV_SOURCE_DIR "/tests/data/astronaut.jpg", *LandmarkModel::load());
    return face;
}

void renderShot(benchmark::State& state, const std::function<void(SceneShot&)>& set) {
    PhotoRenderer renderer(astronaut());
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(renderer.width()) * renderer.height() * 4);
    SceneShot shot;
    set(shot);
    for (auto _ : state) {
        // The clock moves, as it does from frame to frame (a screen's moiré crawls with it).
        shot.clock += 1.0 / 30;
        renderer.render(shot, pixels.data(), static_cast<std::size_t>(renderer.width()) * 4);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}

void BM_PhotoFrameAtRest(benchmark::State& state) {
    renderShot(state, [](SceneShot&) {});
}
BENCHMARK(BM_PhotoFrameAtRest)->Unit(benchmark::kMillisecond);

void BM_PhotoFrameTurnedSmilingBlinking(benchmark::State& state) {
    renderShot(state, [](SceneShot& s) {
        s.face.yaw = 27;
        s.face.pitch = -10;
        s.face.smile = 1;
        s.face.eyesClosed = 1;
    });
}
BENCHMARK(BM_PhotoFrameTurnedSmilingBlinking)->Unit(benchmark::kMillisecond);

void BM_PhotoFrameNearWithFlash(benchmark::State& state) {
    renderShot(state, [](SceneShot& s) {
        s.size = 1.5;
        s.screenLight = ScreenLight{0.8, 0.4, 0.9};
    });
}
BENCHMARK(BM_PhotoFrameNearWithFlash)->Unit(benchmark::kMillisecond);

void BM_PhotoFrameTwoFacesBacklit(benchmark::State& state) {
    renderShot(state, [](SceneShot& s) {
        s.cx = 0.42;
        s.second = SecondFace{.cx = 0.84, .cy = 0.27, .size = 0.7};
        s.lighting = Lighting::backlit;
    });
}
BENCHMARK(BM_PhotoFrameTwoFacesBacklit)->Unit(benchmark::kMillisecond);

void BM_PhotoFrameScreenReplay(benchmark::State& state) {
    renderShot(state, [](SceneShot& s) {
        s.screenReplay = true;
        s.face.yaw = -20;
    });
}
BENCHMARK(BM_PhotoFrameScreenReplay)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
