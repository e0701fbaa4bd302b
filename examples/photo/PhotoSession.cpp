#include "examples/photo/PhotoSession.h"

#include "KestrovanLive/platform/landmarks/DlibLandmarkDetector.h"
#include "KestrovanLive/platform/random/ScriptedRandom.h"
#include "KestrovanLive/platform/sensors/ScriptedMotionSource.h"
#include "KestrovanLive/platform/store/KeyValueStore.h"
#include "KestrovanLive/session/SessionEnvironment.h"

#include <utility>

namespace kestrovan::photo {

PhotoSession::PhotoSession(MainLoop& loop, KestrovanConfig config, Options options)
    : challengeCache_([&loop] { return loop.nowMs(); }) {
    std::shared_ptr<const LandmarkModel> model = options.model ? options.model : LandmarkModel::load();
    const PhotoFace face = PhotoFace::load(options.photo, *model);
    performance_ = std::make_shared<Performance>(startingScene(options.scenario), options.seed);
    camera_ = std::make_unique<PhotoCamera>(face, performance_, options.frameRate);

    auto motion = std::make_unique<ScriptedMotionSource>(true);
    motion->hold(DeviceMotion{});

    SessionEnvironment env;
    env.loop = &loop;
    env.makeCamera = [&loop, camera = camera_.get(), model](CameraEngine) -> std::shared_ptr<FaceCamera> {
        return camera->makeEngine(loop, [model]() -> std::unique_ptr<FaceLandmarkDetector> {
            return std::make_unique<DlibLandmarkDetector>(model, DlibLandmarkDetector::Options{});
        });
    };
    env.motionSource = std::move(motion);
    // The session's choices differ from the person's: another stream of the same seed.
    env.random = std::make_shared<SeededRandom>(options.seed ^ 0x5e55'1011'cafe'f00dULL);
    env.challengeCache = &challengeCache_;
    env.keys.store = std::make_shared<MemoryKeyValueStore>();

    controller_ = std::make_unique<LivenessController>(
        std::move(config), [this](const KestrovanResult& r) { results_.push_back(r); }, std::move(env));
    user_ = std::make_unique<PhotoUser>(loop, *controller_, *performance_,
                                        PhotoUser::Options{.scenario = options.scenario, .seed = options.seed});
    // The screen's flash lights whatever is in front of it.
    screenLight_ = controller_->flashColor.subscribe([performance = performance_](const std::optional<Color>& c) {
        if (c) {
            performance->setScreenLight(ScreenLight{c->red, c->green, c->blue});
        } else {
            performance->setScreenLight(std::nullopt);
        }
    });
}

PhotoSession::~PhotoSession() { end(); }

void PhotoSession::begin() {
    controller_->begin();
    user_->start();
}

void PhotoSession::end() {
    user_->stop();
    controller_->end();
}

}  // namespace kestrovan::photo
