#pragma once
// The landmark model could not be loaded.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrovan {

/// The face-landmark model file is missing, unreadable or not a 68-point shape predictor.
/// A camera engine that cannot load its model measures no faces and reports why.
class LandmarkModelError : public std::runtime_error {
public:
    enum class Kind {
        notFound,    ///< no file at the path
        unreadable,  ///< the file exists but cannot be opened or read
        invalid,     ///< the contents are not a dlib shape predictor with 68 points
    };

    LandmarkModelError(Kind kind, std::filesystem::path file, const std::string& detail)
        : std::runtime_error(describe(kind, file, detail)), kind_(kind), file_(std::move(file)) {}

    Kind kind() const noexcept { return kind_; }
    /// The model file that was asked for.
    const std::filesystem::path& file() const noexcept { return file_; }

private:
    static std::string describe(Kind kind, const std::filesystem::path& file, const std::string& detail) {
        std::string_view what = "invalid landmark model";
        if (kind == Kind::notFound) what = "landmark model not found";
        if (kind == Kind::unreadable) what = "landmark model unreadable";
        std::string text = std::string(what) + ": " + file.string();
        if (!detail.empty()) text += " (" + detail + ")";
        return text;
    }

    Kind kind_;
    std::filesystem::path file_;
};

}  // namespace kestrovan
