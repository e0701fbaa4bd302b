/*
 * Pairs a shape predictor read from a file with dlib's frontal face detector and hands both out as
 * one read-only object. `load` builds a new model on every call: it checks the path, parses the
 * stream, then checks the point count. `shared` puts a process-wide table of weak references in
 * front of `load`, so the table alone keeps no model alive.
 */
#include "KestrovanLive/platform/landmarks/LandmarkModel.h"

#include "KestrovanLive/BuildSettings.h"
#include "KestrovanLive/platform/landmarks/DlibModel.h"
#include "KestrovanLive/platform/landmarks/FaceShape.h"
#include "KestrovanLive/platform/landmarks/LandmarkModelError.h"

#include <dlib/serialize.h>

#include <fstream>
#include <map>
#include <mutex>
#include <system_error>

namespace kestrovan {
namespace {

std::filesystem::path modelPath(const std::filesystem::path& file) {
    return file.empty() ? std::filesystem::path(build::landmarkModelFile) : file;
}

}  // namespace

std::shared_ptr<const LandmarkModel> LandmarkModel::load(const std::filesystem::path& file) {
    const std::filesystem::path path = modelPath(file);
    using Kind = LandmarkModelError::Kind;

    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // Tested before `error`, because a missing path may set that too and would then be reported as
    // unreadable.
    if (status.type() == std::filesystem::file_type::not_found) throw LandmarkModelError(Kind::notFound, path, "");
    if (error) throw LandmarkModelError(Kind::unreadable, path, error.message());
    if (!std::filesystem::is_regular_file(status)) throw LandmarkModelError(Kind::unreadable, path, "not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw LandmarkModelError(Kind::unreadable, path, "cannot open");

    auto parts = std::make_unique<Parts>();
    try {
        parts->shapes = ShapeCascade::read(in);
    } catch (const dlib::serialization_error& e) {
        throw LandmarkModelError(Kind::invalid, path, e.what());
    } catch (const std::bad_alloc&) {
        // Sizes claimed by a damaged file can make an allocation fail, so this counts as bad
        // contents.
        throw LandmarkModelError(Kind::invalid, path, "out of memory");
    }
    if (in.bad()) throw LandmarkModelError(Kind::unreadable, path, "read error");
    if (parts->shapes.points() != std::tuple_size_v<FaceShape>) {
        throw LandmarkModelError(Kind::invalid, path,
                                 std::to_string(parts->shapes.points()) + " points instead of 68");
    }
    parts->faces = dlib::get_frontal_face_detector();
    return std::make_shared<const LandmarkModel>(Key{}, path, std::move(parts));
}

std::shared_ptr<const LandmarkModel> LandmarkModel::shared(const std::filesystem::path& file) {
    // The models loaded so far, by file; each entry lapses with the model's last holder.
    // The lock is held through a load, so that no model is ever loaded twice at once.
    static std::mutex lock;
    static std::map<std::filesystem::path, std::weak_ptr<const LandmarkModel>> models;

    // An empty path and the default one spelled out meet in one entry, as do a/./b and a/b; links
    // are not resolved.
    const std::filesystem::path path = modelPath(file).lexically_normal();
    std::lock_guard guard(lock);
    // If `load` throws, the new entry stays empty, which the next call treats like a lapsed one.
    auto& entry = models[path];
    if (auto model = entry.lock()) return model;
    auto model = load(path);
    entry = model;
    return model;
}

LandmarkModel::LandmarkModel(Key, std::filesystem::path file, std::unique_ptr<Parts> parts)
    : file_(std::move(file)), parts_(std::move(parts)) {}

// Defined here because deleting `parts_` needs the complete `Parts`, which the header only
// declares.
LandmarkModel::~LandmarkModel() = default;

}  // namespace kestrovan
