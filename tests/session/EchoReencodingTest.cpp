/*
 * Checks how base64 JPEG frames are made smaller before they are sent back: decoded, scaled to fit
 * a given box, encoded again at a given quality, and kept only if the new text is shorter. A frame
 * that can't be decoded, or a missing spec, leaves the input as it was.
 */
#include "KestrovanLive/session/EchoReencoding.h"

#include "KestrovanLive/platform/image/Jpeg.h"
#include "KestrovanLive/platform/value/Base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

/// A base64 JPEG of a smooth gradient of the given size, at `quality`.
std::string jpegFrame(int width, int height, double quality) {
    // Four bytes per pixel, with rows found through the stride because they may be padded. The
    // varying content makes the size of the JPEG depend on its quality, which the length
    // comparisons need.
    const auto image = Bitmap::create(width, height, [&](std::uint8_t* data, std::size_t stride) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                std::uint8_t* pixel = data + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
                pixel[0] = static_cast<std::uint8_t>(x * 255 / width);
                pixel[1] = static_cast<std::uint8_t>(y * 255 / height);
                pixel[2] = static_cast<std::uint8_t>((x + y) % 256);
                pixel[3] = 255;
            }
        }
        return true;
    });
    return base64Encode(*encodeJpeg(*image, quality));
}

// Only for frames known to decode, as both results are dereferenced directly.
JpegInfo infoOf(const std::string& frame) { return *readJpegInfo(*base64Decode(frame)); }

TEST(EchoReencoding, ShrinksLargeFramesToTheSpec) {
    const std::string frame = jpegFrame(540, 720, 0.95);
    const std::string out = echoReencodeFrame(frame, FrameSpec(360, 480, 0.6));
    EXPECT_EQ(infoOf(out), (JpegInfo{360, 480}));
    EXPECT_LT(out.size(), frame.size());
}

// The tighter side decides: 360 / 800 = 0.45 against 480 / 400 = 1.2, so 400 * 0.45 gives a height
// of 180.
TEST(EchoReencoding, KeepsTheAspectRatio) {
    const std::string out = echoReencodeFrame(jpegFrame(800, 400, 0.95), FrameSpec(360, 480, 0.6));
    EXPECT_EQ(infoOf(out), (JpegInfo{360, 180}));
}

TEST(EchoReencoding, NeverEnlargesAndKeepsOnlyShorterTexts) {
    const std::string heavy = jpegFrame(200, 200, 1.0);
    const std::string reencoded = echoReencodeFrame(heavy, FrameSpec(360, 480, 0.3));
    EXPECT_EQ(infoOf(reencoded), (JpegInfo{200, 200}));
    EXPECT_LT(reencoded.size(), heavy.size());

    // Encoding a quality 0.1 frame again at 1.0 makes it longer, so the original text comes back.
    const std::string light = jpegFrame(200, 200, 0.1);
    EXPECT_EQ(echoReencodeFrame(light, FrameSpec(360, 480, 1.0)), light);
}

TEST(EchoReencoding, UndecodableFramesStayAsTheyAre) {
    const std::vector<std::string> frames = {"not base64!", base64Encode(std::string_view("not a jpeg")), ""};
    EXPECT_EQ(echoReencode(frames, FrameSpec(360, 480, 0.6)), frames);
}

TEST(EchoReencoding, NoSpecLeavesEveryFrame) {
    const std::vector<std::string> frames = {jpegFrame(540, 720, 0.95)};
    EXPECT_EQ(echoReencode(frames, std::nullopt), frames);
}

// Zero and negative sides are raised to 1.
TEST(EchoReencoding, DegenerateSpecGivesOnePixel) {
    const std::string out = echoReencodeFrame(jpegFrame(64, 64, 0.95), FrameSpec(0, -5, 0.6));
    EXPECT_EQ(infoOf(out), (JpegInfo{1, 1}));
}

}  // namespace
}  // namespace kestrovan
