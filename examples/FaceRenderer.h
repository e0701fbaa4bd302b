#pragma once
// Camera-like BGRA frames of a drawn head and shoulders, posed by a FaceState, for hosts
// that feed a scripted camera (the session demo, the session benchmark).

#include "KestrovanLive/platform/image/Bitmap.h"
#include "KestrovanLive/shared/Color.h"
#include "KestrovanLive/shared/FaceState.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <tuple>

namespace kestrovan::demo {

/// Draws a frame for a face measurement with OpenCV: wall, shoulders, hair, a shaded face
/// whose eyes, brows, nose and mouth follow yaw, pitch, eye openness and smile, and a fixed
/// sensor-noise pattern. A screen flash (`light`) tints the whole scene, as a phone screen
/// lights a face held close to it. The last frame is handed out again while the pose has
/// not changed visibly.
class FaceRenderer {
public:
    /// Frames of `width` x `height` pixels (portrait 480 x 640 by default).
    explicit FaceRenderer(int width = 480, int height = 640) : width_(width), height_(height) {
        if (!Bitmap::validSize(width, height)) throw std::invalid_argument("FaceRenderer: invalid frame size");
    }

    /// The frame for `face` under the screen colour `light` (none: room light only).
    const Bitmap& frame(const FaceState& face, const std::optional<Color>& light) {
        const Key key = keyOf(face, light);
        if (!last_ || key != lastKey_) {
            const auto start = std::chrono::steady_clock::now();
            last_ = draw(face, light);
            lastKey_ = key;
            ++drawn_;
            drawTime_ += std::chrono::steady_clock::now() - start;
        }
        return *last_;
    }

    /// Frames drawn so far (not counting the ones handed out again).
    std::int64_t framesDrawn() const { return drawn_; }
    /// Time spent drawing them.
    std::chrono::duration<double> drawTime() const { return drawTime_; }

private:
    // The pose quantised to what changes a pixel: 1/1000 of the frame, 0.5 degree, 1/40.
    using Key = std::tuple<bool, int, int, int, int, int, int, int, int, int, int>;

    static int q(float v, float steps) { return static_cast<int>(std::lround(v * steps)); }

    static Key keyOf(const FaceState& f, const std::optional<Color>& light) {
        const int r = light ? q(static_cast<float>(light->red), 100) : -1;
        const int g = light ? q(static_cast<float>(light->green), 100) : -1;
        const int b = light ? q(static_cast<float>(light->blue), 100) : -1;
        return {f.present,         q(f.cx, 1000),     q(f.cy, 1000),    q(f.coverage, 1000),
                q(f.yaw, 2),       q(f.pitch, 2),     q(f.eyeOpen, 40), q(f.smile, 40),
                r,                 g,                 b};
    }

    /// The empty room, drawn once: a warm grey wall, lighter towards the top left where the
    /// room light is; and the fixed sensor noise of about +-4 levels, split into the part
    /// that brightens and the part that darkens a pixel.
    void prepare() {
        background_.create(height_, width_, CV_8UC4);
        noiseUp_.create(height_, width_, CV_8UC4);
        noiseDown_.create(height_, width_, CV_8UC4);
        const auto W = static_cast<float>(width_);
        const auto H = static_cast<float>(height_);
        for (int j = 0; j < height_; ++j) {
            auto* bg = background_.ptr<cv::Vec4b>(j);
            auto* up = noiseUp_.ptr<cv::Vec4b>(j);
            auto* down = noiseDown_.ptr<cv::Vec4b>(j);
            for (int i = 0; i < width_; ++i) {
                const float t = 1.0f - 0.25f * (static_cast<float>(i) / W + static_cast<float>(j) / H);
                bg[i] = cv::Vec4b(cv::saturate_cast<std::uint8_t>(128 * t), cv::saturate_cast<std::uint8_t>(140 * t),
                                  cv::saturate_cast<std::uint8_t>(150 * t), 255);
                const int n = noiseAt(i, j);
                const auto u = static_cast<std::uint8_t>(std::max(n, 0));
                const auto d = static_cast<std::uint8_t>(std::max(-n, 0));
                up[i] = cv::Vec4b(u, u, u, 0);
                down[i] = cv::Vec4b(d, d, d, 0);
            }
        }
    }

    Bitmap draw(const FaceState& f, const std::optional<Color>& light) {
        if (background_.empty()) prepare();
        background_.copyTo(canvas_);
        if (f.present) drawPerson(f);
        cv::add(canvas_, noiseUp_, canvas_);
        cv::subtract(canvas_, noiseDown_, canvas_);
        if (light) {
            // The screen's light adds to the room light; a dark screen takes some away.
            const auto tint = [](double channel) { return 0.8 + 0.3 * channel; };
            cv::multiply(canvas_, cv::Scalar(tint(light->blue), tint(light->green), tint(light->red), 1), canvas_);
        }
        const auto image = Bitmap::copyOf(width_, height_, {canvas_.data, canvas_.total() * canvas_.elemSize()},
                                          canvas_.step[0]);
        if (!image) throw std::runtime_error("FaceRenderer: out of memory");
        return *image;
    }

    /// A filled ellipse; `rings` > 0 darkens it towards the rim by `shade` in that many steps.
    void ellipse(float x, float y, float rx, float ry, cv::Scalar bgr, int rings = 0, double shade = 0) {
        if (rx <= 0 || ry <= 0) return;
        constexpr int sub = 4;  // fixed-point bits of the centre and axes
        constexpr float one = 1 << sub;
        for (int r = 0; r <= rings; ++r) {
            const double k = rings == 0 ? 1.0 : 1.0 - shade * (1.0 - static_cast<double>(r) / rings);
            const float s = rings == 0 ? 1.0f : 1.0f - 0.55f * static_cast<float>(r) / static_cast<float>(rings);
            const cv::Scalar colour(bgr[0] * k, bgr[1] * k, bgr[2] * k, 255);
            cv::ellipse(canvas_, cv::Point(cvRound(x * one), cvRound(y * one)),
                        cv::Size(cvRound(rx * s * one), cvRound(ry * s * one)), 0, 0, 360, colour, cv::FILLED,
                        r == 0 ? cv::LINE_AA : cv::LINE_8, sub);  // smooth outline, plain shading steps
        }
    }

    void drawPerson(const FaceState& f) {
        const auto W = static_cast<float>(width_);
        const auto H = static_cast<float>(height_);
        // The face box: coverage is its share of the frame, 1.3 times as tall as wide.
        const float fw = std::sqrt(std::max(f.coverage, 0.01f) * W * H / 1.3f);
        const float fh = 1.3f * fw;
        const float x = f.cx * W;
        const float y = f.cy * H;
        const float yaw = std::sin(f.yaw * 3.14159265f / 180);
        const float pitch = std::sin(f.pitch * 3.14159265f / 180);
        // Features slide across the face as the head turns and tilts.
        const float fx = x + 0.42f * fw * yaw;
        const float fy = y - 0.35f * fh * pitch;

        ellipse(x, y + 0.5f * fh, 0.2f * fw, 0.25f * fh, {104, 128, 178}, 1, 0.1);                 // neck
        ellipse(x, y + 1.1f * fh, 1.25f * fw, 0.5f * fh, {96, 64, 52}, 2, 0.15);                   // shoulders
        ellipse(x - 0.05f * fw * yaw, y - 0.08f * fh, 0.56f * fw, 0.56f * fh, {26, 34, 48}, 2, 0.2);  // hair
        ellipse(x, y + 0.03f * fh, 0.5f * fw * (1 - 0.12f * std::fabs(yaw)), 0.5f * fh, {136, 164, 214}, 6, 0.25);  // face

        const float eyeOpen = std::clamp(f.eyeOpen, 0.0f, 1.0f);
        for (const float side : {-1.0f, 1.0f}) {
            const float ex = fx + side * 0.2f * fw;
            const float ey = fy - 0.08f * fh;
            ellipse(ex, ey - 0.09f * fh, 0.11f * fw, 0.018f * fh, {40, 50, 70});  // brow
            if (eyeOpen > 0.2f) {
                ellipse(ex, ey, 0.09f * fw, 0.045f * fh * eyeOpen, {228, 232, 236});                     // eye white
                ellipse(ex, ey, 0.04f * fw, std::min(0.04f * fw, 0.045f * fh * eyeOpen), {30, 42, 60});  // iris
            } else {
                ellipse(ex, ey, 0.09f * fw, 0.008f * fh, {66, 80, 120});  // closed lid
            }
        }
        ellipse(fx, fy + 0.1f * fh, 0.05f * fw, 0.1f * fh, {114, 140, 190}, 1, 0.15);  // nose
        const float smile = std::clamp(f.smile, 0.0f, 1.0f);
        const float mouthW = 0.16f * fw * (1 + 0.45f * smile);
        const float mouthY = fy + 0.27f * fh;
        ellipse(fx, mouthY, mouthW, 0.025f * fh * (1 + 1.2f * smile), {64, 62, 150});  // lips
        if (smile > 0.35f) ellipse(fx, mouthY - 0.004f * fh, 0.8f * mouthW, 0.012f * fh * smile, {230, 236, 240});  // teeth
    }

    static int noiseAt(int i, int j) {
        auto h = static_cast<std::uint32_t>(i) * 0x9E3779B1u ^ static_cast<std::uint32_t>(j) * 0x85EBCA77u;
        h ^= h >> 15;
        h *= 0x2C1B3C6Du;
        h ^= h >> 12;
        return static_cast<int>(h % 9) - 4;
    }

    int width_;
    int height_;
    cv::Mat background_;
    cv::Mat noiseUp_;
    cv::Mat noiseDown_;
    cv::Mat canvas_;
    std::optional<Key> lastKey_;
    std::optional<Bitmap> last_;
    std::int64_t drawn_ = 0;
    std::chrono::duration<double> drawTime_{};
};

}  // namespace kestrovan::demo
