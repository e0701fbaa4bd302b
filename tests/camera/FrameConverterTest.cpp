/*
 * Feeds hand-made RawFrames to convertFrame and compares the size and chosen pixels of the picture
 * it returns with values worked out beforehand. Two builders supply most frames: bgraFrame paints
 * by position, so cuts, turns and mirroring show as colours changing places at the edges, while
 * filledFrame repeats one byte pattern, so the format's layout alone decides the colour. JPEG
 * frames come from encodeJpeg. A frame that cannot be converted gives an empty result, so the
 * picture is asserted before it is dereferenced.
 */
#include "KestrovanLive/platform/camera/FrameConverter.h"
#include "KestrovanLive/platform/image/Jpeg.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace kestrovan {
namespace {

/// A B,G,R,A frame whose pixel (x, y) is colour(x, y).
RawFrame bgraFrame(int width, int height, const std::function<Bgra(int, int)>& colour) {
    RawFrame frame;
    // V4L2 lays ABGR32 out in memory as B, G, R, A, the order in which the loop below appends the
    // bytes.
    frame.fourcc = V4L2_PIX_FMT_ABGR32;
    frame.width = width;
    frame.height = height;
    frame.bytesPerLine = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Bgra c = colour(x, y);
            frame.bytes.insert(frame.bytes.end(), {c.b, c.g, c.r, c.a});
        }
    }
    return frame;
}

// The byte count is unit.size() * units and is not derived from the height or bytesPerLine, so the
// caller must make them agree. That freedom is also what lets a test build a frame that is too
// short for its stated size.
RawFrame filledFrame(std::uint32_t fourcc, int width, int height, std::size_t bytesPerLine, std::vector<std::uint8_t> unit,
                     std::size_t units) {
    RawFrame frame;
    frame.fourcc = fourcc;
    frame.width = width;
    frame.height = height;
    frame.bytesPerLine = bytesPerLine;
    for (std::size_t i = 0; i < units; ++i) frame.bytes.insert(frame.bytes.end(), unit.begin(), unit.end());
    return frame;
}

constexpr Bgra kRed{0, 0, 255, 255};
constexpr Bgra kBlue{255, 0, 0, 255};

// Colour channels may differ by the tolerance, since YUV and JPEG conversion round; alpha must
// match exactly, so a picture that is not opaque fails.
bool near(Bgra a, Bgra b, int tolerance = 3) {
    return std::abs(a.b - b.b) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.r - b.r) <= tolerance &&
           a.a == b.a;
}

TEST(FrameConverterTest, PortraitIsTheCentredThreeByFourCutOfAWiderPicture) {
    struct Case {
        int width, height, x, cut;
    };
    // The cut is three quarters of the height, centred: 640x480 gives 480 * 3 / 4 = 360 columns
    // starting at (640 - 360) / 2 = 140. For 1920x1080 the exact start would be 555, and the even
    // column below it, 554, is expected. Pictures that are already 3:4 keep their whole width and
    // start at 0.
    const Case cases[] = {
        {640, 480, 140, 360}, {1280, 720, 370, 540}, {1920, 1080, 554, 810}, {480, 640, 0, 480}, {360, 480, 0, 360},
    };
    for (const Case& c : cases) {
        const PortraitCut cut = portraitCut(c.width, c.height);
        EXPECT_EQ(cut.x, c.x) << c.width << "x" << c.height;
        EXPECT_EQ(cut.width, c.cut) << c.width << "x" << c.height;
    }
}

TEST(FrameConverterTest, TurnsCutsAndMirrorsAsTheConnectionSays) {
    // Left half red, right half blue.
    const RawFrame sides = bgraFrame(640, 480, [](int x, int) { return x < 320 ? kRed : kBlue; });
    // Top half red, bottom half blue.
    const RawFrame halves = bgraFrame(640, 480, [](int, int y) { return y < 240 ? kRed : kBlue; });
    struct Case {
        const char* name;
        // A reference, so the frame must outlive the table; both frames are locals declared above
        // it.
        const RawFrame& frame;
        // The three values are the rotation, whether to cut to portrait, and whether to mirror.
        FrameOrientation orientation;
        int width, height;
        Bgra left, right;
    };
    // A clockwise turn brings the bottom of the frame to the left, so halves shows blue there;
    // 640x480 becomes 480x640, already 3:4, and loses nothing to the cut. The anticlockwise case
    // fixes the order of steps: the turn puts red on the left and mirroring then swaps it to blue.
    // Mirroring first would leave halves unchanged and end with red on the left.
    const Case cases[] = {
        {"as it is", sides, {FrameRotation::none, false, false}, 640, 480, kRed, kBlue},
        {"portrait", sides, {FrameRotation::none, true, false}, 360, 480, kRed, kBlue},
        {"portrait, mirrored", sides, {FrameRotation::none, true, true}, 360, 480, kBlue, kRed},
        {"turned clockwise", halves, {FrameRotation::clockwise90, true, false}, 480, 640, kBlue, kRed},
        {"turned anticlockwise, mirrored", halves, {FrameRotation::counterclockwise90, true, true}, 480, 640, kBlue, kRed},
        {"upside down", sides, {FrameRotation::half, false, false}, 640, 480, kBlue, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = convertFrame(c.frame, c.orientation);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), c.width);
        EXPECT_EQ(image->height(), c.height);
        // Exact equality holds here because the pixels are only moved, never converted from
        // another colour space. The portrait cut of sides spans columns 140 to 499, so the colour
        // change at 320 stays inside it.
        EXPECT_EQ(image->pixel(0, c.height / 2), c.left);
        EXPECT_EQ(image->pixel(c.width - 1, c.height / 2), c.right);
    }
}

// Packed YUV, a webcam's usual format, is converted straight into the picture: it is cut
// and mirrored as the frames above are.
TEST(FrameConverterTest, CutsAndMirrorsPackedYuvAsTheConnectionSays) {
    // Luma rising with the column, neutral chroma, rows padded.
    RawFrame frame;
    frame.fourcc = V4L2_PIX_FMT_YUYV;
    frame.width = 640;
    frame.height = 480;
    // Each row has 1280 bytes of pixels and 64 of padding. Stepping by width * 2 instead of
    // bytesPerLine would read row 240 from the wrong place, so the lower rows checked below would
    // show other columns.
    frame.bytesPerLine = 640 * 2 + 64;
    // Filling with 128 sets the chroma to neutral in one go; the loop below then overwrites only
    // the luma bytes.
    frame.bytes.assign(frame.bytesPerLine * 480, 128);
    // Runs from 16 at column 0 to 175 at column 639, inside the 16 to 235 range of video luma, so
    // no value is clipped.
    const auto luma = [](int column) { return 16 + column / 4; };
    for (int y = 0; y < 480; ++y) {
        std::uint8_t* row = frame.bytes.data() + static_cast<std::size_t>(y) * frame.bytesPerLine;
        // In YUYV the luma of column x sits at byte 2 * x, with chroma in the odd bytes between.
        for (int x = 0; x < 640; ++x) row[2 * x] = static_cast<std::uint8_t>(luma(x));
    }
    struct Case {
        const char* name;
        FrameOrientation orientation;
        int width;
        int leftColumn, rightColumn;  // of the frame, shown at the picture's left and right edges
    };
    // The portrait cut of a 640 wide frame keeps 360 columns from 140, so its last one is 140 +
    // 360 - 1 = 499. Mirroring swaps the two edge columns and must not shift the cut.
    const Case cases[] = {
        {"as it is", {FrameRotation::none, false, false}, 640, 0, 639},
        {"mirrored", {FrameRotation::none, false, true}, 640, 639, 0},
        {"portrait", {FrameRotation::none, true, false}, 360, 140, 499},
        {"portrait, mirrored", {FrameRotation::none, true, true}, 360, 499, 140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = convertFrame(frame, c.orientation);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->width(), c.width);
        ASSERT_EQ(image->height(), 480);
        const auto grey = [&](int column) {
            // Stretches luma 16..235 to 0..255. Column 140 has luma 51, giving 35 * 255 / 219 =
            // 40.8, so grey 41; column 499 has luma 140, giving grey 144.
            const int level = static_cast<int>(std::lround((luma(column) - 16) * 255.0 / 219.0));
            const auto v = static_cast<std::uint8_t>(level);
            return Bgra{v, v, v, 255};
        };
        for (const int y : {0, 240, 479}) {
            EXPECT_TRUE(near(image->pixel(0, y), grey(c.leftColumn), 2)) << "row " << y;
            EXPECT_TRUE(near(image->pixel(c.width - 1, y), grey(c.rightColumn), 2)) << "row " << y;
        }
    }
}

TEST(FrameConverterTest, ConvertsTheDeviceFormats) {
    const int w = 64;
    const int h = 48;
    const auto n = static_cast<std::size_t>(w * h);
    // Worked out as (128 - 16) * 255 / 219 = 130.4, rounded down to 130.
    const Bgra grey130{130, 130, 130, 255};  // BT.601: Y 128 with neutral chroma
    struct Case {
        const char* name;
        RawFrame frame;
        Bgra expected;
    };
    // 4:2:0 formats hold one luma byte per pixel plus half as many chroma bytes, 4608 bytes for
    // 64x48.
    RawFrame nv12 = filledFrame(V4L2_PIX_FMT_NV12, w, h, w, {128}, n * 3 / 2);
    // A bytesPerLine of 0 must still convert, with the row length following from the width.
    RawFrame i420 = filledFrame(V4L2_PIX_FMT_YUV420, w, h, 0, {128}, n * 3 / 2);
    // RGB3 and BGR3 share the bytes 200, 100, 50 and must come out with red and blue exchanged.
    // The fourth byte of XR24 is unused, so its 0 must become an alpha of 255. The padded rows
    // take 64 + 16 units of two bytes, which is the 160 bytes given as bytesPerLine.
    const Case cases[] = {
        {"YUYV", filledFrame(V4L2_PIX_FMT_YUYV, w, h, w * 2, {128, 128}, n), grey130},
        {"UYVY", filledFrame(V4L2_PIX_FMT_UYVY, w, h, w * 2, {128, 128}, n), grey130},
        {"NV12", nv12, grey130},
        {"YU12", i420, grey130},
        {"RGB3", filledFrame(V4L2_PIX_FMT_RGB24, w, h, w * 3, {200, 100, 50}, n), Bgra{50, 100, 200, 255}},
        {"BGR3", filledFrame(V4L2_PIX_FMT_BGR24, w, h, w * 3, {200, 100, 50}, n), Bgra{200, 100, 50, 255}},
        {"GREY", filledFrame(V4L2_PIX_FMT_GREY, w, h, w, {77}, n), Bgra{77, 77, 77, 255}},
        {"XR24", filledFrame(V4L2_PIX_FMT_XBGR32, w, h, w * 4, {10, 20, 30, 0}, n), Bgra{10, 20, 30, 255}},
        {"padded YUYV rows", filledFrame(V4L2_PIX_FMT_YUYV, w, h, w * 2 + 32, {128, 128}, (w + 16) * h), grey130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(canConvertPixelFormat(c.frame.fourcc));
        const auto image = convertFrame(c.frame, {});
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), w);
        EXPECT_EQ(image->height(), h);
        EXPECT_TRUE(near(image->pixel(w / 2, h / 2), c.expected));
    }
}

TEST(FrameConverterTest, DecodesMotionJpeg) {
    const auto source = Bitmap::filled(320, 240, Bgra{40, 160, 220, 255});
    ASSERT_TRUE(source);
    const auto jpeg = encodeJpeg(*source, 0.9);
    ASSERT_TRUE(jpeg);
    RawFrame frame;
    frame.fourcc = V4L2_PIX_FMT_MJPEG;
    frame.width = 320;
    frame.height = 240;
    // The whole compressed file is the frame's content, so bytesPerLine is left at its default.
    frame.bytes = *jpeg;
    const auto image = convertFrame(frame, {FrameRotation::none, true, true});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 180);
    EXPECT_EQ(image->height(), 240);
    // The cut keeps 240 * 3 / 4 = 180 columns, so (90, 120) is the middle. The tolerance is wider
    // here because JPEG is lossy.
    EXPECT_TRUE(near(image->pixel(90, 120), Bgra{40, 160, 220, 255}, 4));
}

TEST(FrameConverterTest, FramesThatDoNotHoldAPictureGiveNone) {
    const auto source = Bitmap::filled(64, 48, Bgra{});
    auto jpeg = *encodeJpeg(*source, 0.8);
    // Keeps the start of the file, so the data still begins like a JPEG but ends before the
    // picture is complete.
    jpeg.resize(jpeg.size() / 2);
    RawFrame cutJpeg;
    cutJpeg.fourcc = V4L2_PIX_FMT_MJPEG;
    cutJpeg.width = 64;
    cutJpeg.height = 48;
    cutJpeg.bytes = jpeg;
    // One row short: 47 rows of 128 bytes where the stated height needs 48.
    RawFrame shortYuyv = filledFrame(V4L2_PIX_FMT_YUYV, 64, 48, 128, {128, 128}, 64 * 47);
    // The byte count is right, 63 * 48 * 3 / 2 = 63 * 72, so the odd width is the only reason to
    // refuse the frame.
    RawFrame odd = filledFrame(V4L2_PIX_FMT_NV12, 63, 48, 63, {128}, 63 * 72);
    RawFrame h264 = filledFrame(V4L2_PIX_FMT_H264, 64, 48, 0, {0}, 100);
    RawFrame empty = filledFrame(V4L2_PIX_FMT_YUYV, 0, 0, 0, {}, 0);
    // Pointers keep the list from copying the frames.
    for (const RawFrame* frame : {&cutJpeg, &shortYuyv, &odd, &h264, &empty}) {
        EXPECT_FALSE(convertFrame(*frame, {FrameRotation::none, true, true}));
    }
    EXPECT_FALSE(canConvertPixelFormat(V4L2_PIX_FMT_H264));
}

}  // namespace
}  // namespace kestrovan
