#pragma once
// What the host's capture films: this machine's webcam, a replay, or a person animated from
// a photograph, who reads the screen and does what it asks.

#include "examples/photo/Performance.h"
#include "examples/photo/PhotoCamera.h"
#include "examples/photo/PhotoUser.h"

#include "KestrovanLive/platform/camera/CameraSettings.h"
#include "KestrovanLive/platform/landmarks/LandmarkModel.h"
#include "KestrovanLive/platform/location/LocationProvider.h"
#include "KestrovanLive/platform/runtime/MainLoop.h"
#include "KestrovanLive/session/LivenessController.h"
#include "KestrovanLive/session/Published.h"
#include "KestrovanLive/session/SessionEnvironment.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrovan::host {

/// The camera the user chose on the command line.
struct CameraChoice {
    enum class Kind {
        automatic,  ///< the webcam when this machine has one the user may open, else the photograph
        photo,      ///< the animated photograph
        device,     ///< a webcam or a replay source (`settings`)
    };
    Kind kind = Kind::automatic;
    /// For `photo`; none: the host's default photograph.
    std::optional<std::filesystem::path> photo;
    /// For `device`.
    CameraSettings settings;
};

/// "auto", "photo", "photo:PATH", "v4l2", "v4l2:/dev/videoN" or "replay:PATH"; none for
/// anything else.
std::optional<CameraChoice> parseCameraChoice(std::string_view text);

/// The node of the webcam the landmark engine would capture from by default, when there is
/// one and this user may open it; none otherwise.
std::optional<std::string> usableWebcam();

/// A person made from one frontal photograph, filmed by the animated-photo camera that the
/// landmark engine captures from. The person reads what the capture screen shows (the
/// controller's published phase, title, arrow, hint colour and flash) and acts on the
/// camera; the screen's flashes light their face.
class PhotoPerson {
public:
    struct Options {
        std::filesystem::path photo;
        photo::Scenario scenario = photo::Scenario::cooperative;
        std::uint64_t seed = 1;
        double frameRate = 30;
    };

    /// Loads the landmark model and the photograph. Throws PhotoFaceError or LandmarkModelError.
    explicit PhotoPerson(Options options);
    ~PhotoPerson();

    PhotoPerson(const PhotoPerson&) = delete;
    PhotoPerson& operator=(const PhotoPerson&) = delete;

    /// The platform of a session on `loop` whose camera films the person, with the phone
    /// on a stand (a motion source at rest) and `location` as the location service (null:
    /// the process's).
    SessionEnvironment environment(MainLoop& loop, std::shared_ptr<LocationProvider> location) const;

    /// The capture began on `controller`: the person steps up to the camera (on a later
    /// turn of `loop`, after the controller's `begin()`).
    void stepUp(MainLoop& loop, LivenessController& controller);
    /// The person walks away.
    void leave();

    /// Null before `stepUp`.
    const photo::PhotoUser* user() const noexcept { return user_.get(); }
    const photo::PhotoCameraIo& cameraIo() const { return *camera_->io(); }

private:
    Options options_;
    std::shared_ptr<const LandmarkModel> model_;
    std::shared_ptr<photo::Performance> performance_;
    std::unique_ptr<photo::PhotoCamera> camera_;
    std::shared_ptr<photo::PhotoUser> user_;
    Subscription screenLight_;
    /// Set when the person has walked away (a start still queued then does nothing).
    std::shared_ptr<bool> left_ = std::make_shared<bool>(false);
};

}  // namespace kestrovan::host
