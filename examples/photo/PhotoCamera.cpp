#include "examples/photo/PhotoCamera.h"

#include <string>
#include <utility>

namespace kestrovan::photo {

std::optional<std::filesystem::path> parsePhotoChoice(std::string_view choice) {
    constexpr std::string_view prefix = "photo:";
    if (!choice.starts_with(prefix) || choice.size() == prefix.size()) return std::nullopt;
    return std::filesystem::path(std::string(choice.substr(prefix.size())));
}

PhotoCamera::PhotoCamera(const PhotoFace& face, std::shared_ptr<Performance> performance, double frameRate) {
    settings_.devicePath = nodePath;
    settings_.frameRate = frameRate;
    // The frame source owns what it draws with: the capture thread may read a last frame
    // while the session that made the camera is going away.
    auto renderer = std::make_shared<PhotoRenderer>(face);
    const int width = renderer->width(), height = renderer->height();
    io_ = std::make_shared<PhotoCameraIo>(
        nodePath, width, height, frameRate,
        [renderer = std::move(renderer), performance = std::move(performance)](
            std::chrono::steady_clock::time_point time, std::uint8_t* pixels, std::size_t stride) {
            renderer->render(performance->at(time), pixels, stride);
        });
}

std::shared_ptr<CameraController> PhotoCamera::makeEngine(MainLoop& loop, LandmarkDetectorFactory makeDetector) const {
    CameraController::Options options;
    options.settings = settings_;
    options.io = io_;
    options.makeDetector = std::move(makeDetector);
    return CameraController::create(loop, std::move(options));
}

}  // namespace kestrovan::photo
