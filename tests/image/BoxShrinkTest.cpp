#include "KestrovanLive/platform/image/BoxShrink.h"

#include "KestrovanLive/platform/image/CropAndScale.h"
#include "KestrovanLive/platform/image/Jpeg.h"
#include "TestImages.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

cv::Mat matOf(const Bitmap& image) {
    return cv::Mat(image.height(), image.width(), CV_8UC4, const_cast<std::uint8_t*>(image.data()), image.stride());
}

Bitmap bitmapOf(const cv::Mat& bgra) {
    auto image = Bitmap::copyOf(bgra.cols, bgra.rows,
                                std::span(bgra.data, static_cast<std::size_t>(bgra.step[0]) * bgra.rows), bgra.step[0]);
    EXPECT_TRUE(image.has_value());
    return *image;
}

// The rounded mean of the factor x factor box of output pixel (x, y).
Bgra boxMean(const Bitmap& image, int x, int y, int factor) {
    int sum[4] = {};
    for (int j = 0; j < factor; ++j) {
        for (int i = 0; i < factor; ++i) {
            const Bgra p = image.pixel(x * factor + i, y * factor + j);
            sum[0] += p.b;
            sum[1] += p.g;
            sum[2] += p.r;
            sum[3] += p.a;
        }
    }
    const int area = factor * factor;
    const auto mean = [&](int s) { return static_cast<std::uint8_t>((s + area / 2) / area); };
    return {mean(sum[0]), mean(sum[1]), mean(sum[2]), mean(sum[3])};
}

// The repository's photograph, mirrored into tiles to fill a camera frame at its own pixel
// scale (no enlarging, which would smooth away the detail a shrink can get wrong).
Bitmap photoFrame(int width, int height) {
    std::ifstream in(std::string(KV_SOURCE_DIR) + "/tests/data/astronaut.jpg", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto photo = decodeJpeg(bytes);
    EXPECT_TRUE(photo.has_value());
    const cv::Mat tile = matOf(*photo);
    cv::Mat across;
    cv::Mat down;
    cv::Mat flipped;
    cv::flip(tile, flipped, 1);
    cv::hconcat(tile, flipped, across);
    cv::flip(across, flipped, 0);
    cv::vconcat(across, flipped, down);
    cv::Mat frame;
    cv::repeat(down, height / down.rows + 1, width / down.cols + 1, frame);
    return bitmapOf(frame(cv::Rect(0, 0, width, height)).clone());
}

// A grab from every camera size up to full HD, at the selfie and the action grab sizes, looks
// like OpenCV's INTER_AREA resize of the same cut, whichever route it takes (whole boxes for
// the exact halving and thirding, area weights otherwise): on a resolution chart (no false
// rings from detail past the output's reach) and on a photograph.
TEST(BoxShrink, GrabsMatchInterAreaFromEveryCameraSize) {
    struct Camera {
        int width, height;
    };
    const Camera cameras[] = {{1280, 720}, {720, 1280}, {1920, 1080}, {1080, 1920}, {1083, 1925}};
    struct Grab {
        const char* what;
        int width, height;
    };
    const Grab grabs[] = {{"selfie", 540, 720}, {"action", 480, 640}, {"clip", 360, 480}};
    for (const Camera& camera : cameras) {
        struct Source {
            const char* what;
            Bitmap frame;
        };
        const Source sources[] = {{"zone plate", testing::zonePlate(camera.width, camera.height)},
                                  {"photograph", photoFrame(camera.width, camera.height)}};
        for (const Source& source : sources) {
            for (const Grab& grab : grabs) {
                SCOPED_TRACE(std::string(source.what) + " " + std::to_string(camera.width) + "x" +
                             std::to_string(camera.height) + " to " + grab.what);
                const auto rect = aspectCrop(camera.width, camera.height, grab.width, grab.height);
                ASSERT_TRUE(rect.has_value());
                const auto cut = source.frame.cropped(rect->x, rect->y, rect->width, rect->height);
                ASSERT_TRUE(cut.has_value());
                if (cut->width() < grab.width) continue;  // enlarged, not averaged
                const Bitmap grabbed = cropAndScale(source.frame, grab.width, grab.height);
                ASSERT_EQ(grabbed.width(), grab.width);
                ASSERT_EQ(grabbed.height(), grab.height);
                cv::Mat reference;
                cv::resize(matOf(*cut), reference, cv::Size(grab.width, grab.height), 0.0, 0.0, cv::INTER_AREA);
                EXPECT_GE(cv::PSNR(matOf(grabbed), reference), 38.0);
            }
        }
    }
}

TEST(BoxShrink, BoxesAreRoundedMeansAndPartBoxesAreLeftOut) {
    // Each pixel's channels from its place, so that every box mean is known.
    const Bitmap image = testing::paint(7, 5, [](int x, int y) {
        return Bgra{static_cast<std::uint8_t>(x * 30 + y), static_cast<std::uint8_t>(y * 50 + x % 2),
                    static_cast<std::uint8_t>(x * y * 9), static_cast<std::uint8_t>(255 - x - y)};
    });
    for (const int factor : {2, 3}) {
        SCOPED_TRACE(factor);
        const auto boxed = boxShrink(image, factor);
        ASSERT_TRUE(boxed.has_value());
        ASSERT_EQ(boxed->width(), 7 / factor);
        ASSERT_EQ(boxed->height(), 5 / factor);
        for (int y = 0; y < boxed->height(); ++y) {
            for (int x = 0; x < boxed->width(); ++x) {
                EXPECT_EQ(boxed->pixel(x, y), boxMean(image, x, y, factor)) << x << "," << y;
            }
        }
    }
    for (const int factor : {0, 1, 4}) EXPECT_FALSE(boxShrink(image, factor).has_value()) << factor;
    EXPECT_FALSE(boxShrink(testing::gradient(2, 9), 3).has_value());
}

// The boxes go in vector steps of several pixels with a plain loop for the rest: every row
// length, from a view with a wide stride, gives the exact rounded means.
TEST(BoxShrink, ExactForEveryRowLength) {
    const Bitmap frame = testing::noise(120, 8, 3);
    for (const int factor : {2, 3}) {
        for (int width = factor; width <= 114; ++width) {
            const auto view = frame.cropped(3, 1, width, 2 * factor);
            ASSERT_TRUE(view.has_value());
            const auto boxed = boxShrink(*view, factor);
            ASSERT_TRUE(boxed.has_value());
            ASSERT_EQ(boxed->width(), width / factor);
            for (int y = 0; y < 2; ++y) {
                for (int x = 0; x < width / factor; ++x) {
                    ASSERT_EQ(boxed->pixel(x, y), boxMean(*view, x, y, factor))
                        << factor << " " << width << ": " << x << "," << y;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kestrovan
