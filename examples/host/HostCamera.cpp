#include "examples/host/HostCamera.h"

#include "examples/photo/PhotoFace.h"

#include "KestrovanLive/platform/camera/CameraDiscovery.h"
#include "KestrovanLive/platform/camera/V4l2Io.h"
#include "KestrovanLive/platform/landmarks/DlibLandmarkDetector.h"
#include "KestrovanLive/platform/sensors/ScriptedMotionSource.h"

#include <unistd.h>

#include <utility>

namespace kestrovan::host {

std::optional<CameraChoice> parseCameraChoice(std::string_view text) {
    if (text == "auto") return CameraChoice{};
    if (text == "photo") return CameraChoice{.kind = CameraChoice::Kind::photo, .photo = std::nullopt, .settings = {}};
    if (auto path = photo::parsePhotoChoice(text)) {
        return CameraChoice{.kind = CameraChoice::Kind::photo, .photo = std::move(*path), .settings = {}};
    }
    if (auto settings = CameraSettings::parse(text)) {
        return CameraChoice{.kind = CameraChoice::Kind::device, .photo = std::nullopt, .settings = std::move(*settings)};
    }
    return std::nullopt;
}

std::optional<std::string> usableWebcam() {
    const auto device = findFrontCamera(CameraSettings{}, V4l2Io::system());
    if (!device) return std::nullopt;
    const std::string path = device->info().uniqueID;
    // The search also names a webcam this user may not open, so that opening it reports
    // the refusal; the host films the photograph instead.
    if (::access(path.c_str(), R_OK | W_OK) != 0) return std::nullopt;
    return path;
}

PhotoPerson::PhotoPerson(Options options) : options_(std::move(options)), model_(LandmarkModel::load()) {
    const photo::PhotoFace face = photo::PhotoFace::load(options_.photo, *model_);
    performance_ = std::make_shared<photo::Performance>(photo::startingScene(options_.scenario), options_.seed);
    camera_ = std::make_unique<photo::PhotoCamera>(face, performance_, options_.frameRate);
}

PhotoPerson::~PhotoPerson() { leave(); }

SessionEnvironment PhotoPerson::environment(MainLoop& loop, std::shared_ptr<LocationProvider> location) const {
    SessionEnvironment env = SessionEnvironment::standard(loop);
    env.makeCamera = [&loop, camera = camera_.get(), model = model_](CameraEngine) -> std::shared_ptr<FaceCamera> {
        return camera->makeEngine(loop, [model]() -> std::unique_ptr<FaceLandmarkDetector> {
            return std::make_unique<DlibLandmarkDetector>(model, DlibLandmarkDetector::Options{});
        });
    };
    auto motion = std::make_unique<ScriptedMotionSource>(true);
    motion->hold(DeviceMotion{});
    env.motionSource = std::move(motion);
    if (location) env.location = std::move(location);
    return env;
}

void PhotoPerson::stepUp(MainLoop& loop, LivenessController& controller) {
    if (user_) return;
    user_ = std::make_shared<photo::PhotoUser>(
        loop, controller, *performance_,
        photo::PhotoUser::Options{.scenario = options_.scenario, .seed = options_.seed,
                                  .glance = std::chrono::milliseconds(40)});
    // The flash colour the screen shows falls on the face.
    screenLight_ = controller.flashColor.subscribe(
        [performance = performance_](const std::optional<Color>& c) {
            performance->setScreenLight(c ? std::optional<photo::ScreenLight>(photo::ScreenLight{c->red, c->green, c->blue})
                                          : std::nullopt);
        });
    loop.post([user = std::weak_ptr<photo::PhotoUser>(user_), left = left_] {
        const auto u = user.lock();
        if (u && !*left) u->start();
    });
}

void PhotoPerson::leave() {
    *left_ = true;
    screenLight_.cancel();
    if (user_) user_->stop();
}

}  // namespace kestrovan::host
