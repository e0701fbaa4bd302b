#pragma once
// Real photographs for the landmark tests and benchmarks, and camera-like frames made from
// them: a face placed, turned or warped in a portrait frame.
//
// The photographs are dlib's example faces (KV_TEST_FACES_DIR) and scikit-image's astronaut
// (KV_TEST_ASTRONAUT_FILE), installed by scripts/setup. Only the images of
// training_with_face_landmarks.xml and the other photographs are used here; those of
// testing_with_face_landmarks.xml are kept for evaluation outside this project.

#include "KestrovanLive/platform/image/Bitmap.h"

#include <dlib/image_io.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace facephotos {

inline std::filesystem::path facesDir() { return KV_TEST_FACES_DIR; }
inline std::filesystem::path astronautFile() { return KV_TEST_ASTRONAUT_FILE; }

/// A photograph's pixels; throws when the file cannot be read.
inline kestrovan::Bitmap load(const std::filesystem::path& file) {
    dlib::array2d<dlib::rgb_pixel> image;
    try {
        dlib::load_image(image, file.string());
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot read " + file.string() + " (scripts/setup installs it): " + e.what());
    }
    auto bitmap = kestrovan::Bitmap::create(static_cast<int>(image.nc()), static_cast<int>(image.nr()),
                                            [&](std::uint8_t* data, std::size_t stride) {
                                                for (long y = 0; y < image.nr(); ++y) {
                                                    std::uint8_t* px = data + static_cast<std::size_t>(y) * stride;
                                                    for (long x = 0; x < image.nc(); ++x, px += 4) {
                                                        const auto& p = image[y][x];
                                                        px[0] = p.blue;
                                                        px[1] = p.green;
                                                        px[2] = p.red;
                                                        px[3] = 255;
                                                    }
                                                }
                                                return true;
                                            });
    if (!bitmap) throw std::runtime_error("no bitmap for " + file.string());
    return *bitmap;
}

/// Where a face is in its photograph: the centre and width of its box, in pixels.
struct FaceSpot {
    double x = 0;
    double y = 0;
    double width = 0;
};

/// How the face is shown in the frame.
struct Layout {
    int width = 480;
    int height = 640;
    /// Face box width as a fraction of the frame width.
    double faceWidth = 0.42;
    /// Where the face centre lands, as fractions of the frame.
    double centreX = 0.5;
    double centreY = 0.45;
    /// Degrees, clockwise as the frame is seen, about the face centre.
    double rotation = 0;
    /// Mirror the photograph left to right first.
    bool mirror = false;
};

inline cv::Mat view(const kestrovan::Bitmap& image) {
    return {image.height(), image.width(), CV_8UC4, const_cast<std::uint8_t*>(image.data()), image.stride()};
}

inline kestrovan::Bitmap fromMat(const cv::Mat& mat) {
    auto bitmap = kestrovan::Bitmap::copyOf(mat.cols, mat.rows, {mat.data, mat.step * static_cast<std::size_t>(mat.rows)}, mat.step);
    if (!bitmap) throw std::runtime_error("no bitmap");
    return *bitmap;
}

/// The affine map from photograph pixels to frame pixels that `frame` applies.
inline cv::Matx23d photoToFrame(const kestrovan::Bitmap& photo, FaceSpot spot, const Layout& layout = {}) {
    const double scale = layout.faceWidth * layout.width / spot.width;
    const double a = -layout.rotation * CV_PI / 180.0;  // counter-clockwise on screen
    const double c = std::cos(a) * scale, s = std::sin(a) * scale;
    // Mirror first (x -> width - 1 - x), then turn and scale about the face, then place it.
    const double mirror = layout.mirror ? -1.0 : 1.0;
    const double spotX = layout.mirror ? photo.width() - 1 - spot.x : spot.x;
    const double toX = layout.centreX * layout.width, toY = layout.centreY * layout.height;
    // y down: a counter-clockwise turn on screen is x' = c x + s y, y' = -s x + c y.
    cv::Matx23d m(c * mirror, s, 0, -s * mirror, c, 0);
    const double mx = layout.mirror ? photo.width() - 1 : 0;
    m(0, 2) = toX - (c * spotX + s * spot.y) + c * mx;
    m(1, 2) = toY - (-s * spotX + c * spot.y) - s * mx;
    return m;
}

/// A frame showing the face at `spot` of `photo` as `layout` says; the photograph's edge
/// pixels extend where the frame reaches past it.
inline kestrovan::Bitmap frame(const kestrovan::Bitmap& photo, FaceSpot spot, const Layout& layout = {}) {
    cv::Matx23d m = photoToFrame(photo, spot, layout);
    cv::Mat source = view(photo);
    // Large reductions average first, so that the warp does not alias.
    const double scale = layout.faceWidth * layout.width / spot.width;
    cv::Mat reduced;
    if (scale < 0.7) {
        cv::resize(source, reduced, cv::Size(), scale, scale, cv::INTER_AREA);
        const double rx = static_cast<double>(reduced.cols) / source.cols;
        const double ry = static_cast<double>(reduced.rows) / source.rows;
        m = cv::Matx23d(m(0, 0) / rx, m(0, 1) / ry, m(0, 2), m(1, 0) / rx, m(1, 1) / ry, m(1, 2));
        source = reduced;
    }
    cv::Mat out;
    cv::warpAffine(source, out, cv::Mat(m), cv::Size(layout.width, layout.height), cv::INTER_LINEAR,
                   cv::BORDER_REPLICATE);
    return fromMat(out);
}

/// `image` with the plane of the picture turned as a camera `focal` pixels away would see
/// it: by `yawDegrees` about the vertical line through (x, y) (positive: the right side
/// recedes, so a face painted on it turns towards the right), then by `pitchDegrees` about
/// the horizontal line through it (positive: the top recedes, so the face looks up).
inline kestrovan::Bitmap turned(const kestrovan::Bitmap& image, double yawDegrees, double pitchDegrees, double x,
                                double y, double focal) {
    const double a = yawDegrees * CV_PI / 180.0;
    const double b = pitchDegrees * CV_PI / 180.0;
    const cv::Matx33d k(focal, 0, x, 0, focal, y, 0, 0, 1);
    // The plane's own axes in camera coordinates (x right, y down, z away), the plane one
    // focal length away: a point (u, v) of it lies at u * across + v * down + (0, 0, 1).
    const cv::Vec3d across(std::cos(a), 0, std::sin(a));
    const cv::Vec3d down(-std::sin(a) * std::sin(b), std::cos(b), -std::cos(a) * std::sin(b));
    const cv::Matx33d planeToCamera(across[0], down[0], 0, across[1], down[1], 0, across[2], down[2], 1);
    const cv::Matx33d h = k * planeToCamera * k.inv();
    cv::Mat out;
    cv::warpPerspective(view(image), out, cv::Mat(h), cv::Size(image.width(), image.height()), cv::INTER_LINEAR,
                        cv::BORDER_REPLICATE);
    return fromMat(out);
}

}  // namespace facephotos
