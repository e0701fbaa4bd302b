// The rules every engine shares, exercised through the scripted engine.
#include "KestrovanLive/capture/ClipRecorder.h"
#include "KestrovanLive/capture/FaceCameraBase.h"
#include "KestrovanLive/capture/ScriptedCamera.h"
#include "KestrovanLive/platform/image/Jpeg.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"

#include "AnalyserImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrovan {
namespace {

using analyser_testing::uniform;

class FaceCameraRules : public ::testing::Test {
protected:
    // The state callback does nothing, as these tests look only at what the camera keeps from the
    // images.
    FaceCameraRules() { camera.start([](const FaceState&) {}); }

    // Every frame is pushed with a no-face state, so the rules below hold without a detected face.
    // A failed ASSERT here leaves only this helper, and the test goes on.
    void push(const Bitmap& image) { ASSERT_TRUE(camera.pushFrame(FaceState::noFace(), image)); }

    // ASSERT cannot be used in a function that returns a value, so a failed decode is recorded and
    // a 1 x 1 image returned; the caller can go on without reading an empty optional.
    static Bitmap decoded(const FrameProof& proof) {
        const auto bytes = base64Decode(proof.imageB64());
        EXPECT_TRUE(bytes);
        auto image = bytes ? decodeJpeg(*bytes) : std::nullopt;
        EXPECT_TRUE(image);
        return image ? *image : uniform(1, 1, 0);
    }

    // The camera keeps to this loop, so the loop is declared first: it is built before the camera
    // and destroyed after it.
    VirtualLoop loop;
    ScriptedCamera camera{loop};
};

// Colour channels of a decoded pixel are close to the painted ones.
bool near(Bgra actual, Bgra expected) {
    // The margin of 40 absorbs JPEG loss, yet pure red, green and blue differ by 255 in two
    // channels and cannot be mistaken for each other. Alpha is not compared.
    return std::abs(actual.r - expected.r) < 40 && std::abs(actual.g - expected.g) < 40 &&
           std::abs(actual.b - expected.b) < 40;
}

// The channel order is blue, green, red, alpha, so red has its 255 in third place.
constexpr Bgra kRed{0, 0, 255, 255};
constexpr Bgra kGreen{0, 255, 0, 255};
constexpr Bgra kBlue{255, 0, 0, 255};

// Three bands along one axis: red before `from`, green up to `to`, blue after.
Bitmap bands(int width, int height, bool vertical, int from, int to) {
    auto image = Bitmap::create(width, height, [&](std::uint8_t* data, std::size_t stride) {
        for (int y = 0; y < height; ++y) {
            // Rows are found through the stride, which may be larger than width * 4.
            auto* px = reinterpret_cast<Bgra*>(data + static_cast<std::size_t>(y) * stride);
            for (int x = 0; x < width; ++x) {
                const int along = vertical ? y : x;
                // The green band is half open: the pixel at `from` is green, the one at `to`
                // already blue.
                px[x] = along < from ? kRed : along < to ? kGreen : kBlue;
            }
        }
        return true;
    });
    EXPECT_TRUE(image);
    return *image;
}

TEST_F(FaceCameraRules, BeforeTheFirstFrameNothingCanBeGrabbed) {
    EXPECT_FALSE(camera.grabSelfie());
    EXPECT_FALSE(camera.grabFrame("look"));
    EXPECT_FALSE(camera.grabFrame(std::nullopt));
    // -1 lies outside the 0 to 255 range of a luma, so it cannot be confused with a black frame.
    EXPECT_EQ(camera.sampleFaceLuma(), -1.0f);
    EXPECT_EQ(camera.padScore(), (PadScore{0, 0, 0}));
    EXPECT_EQ(camera.lightingState(), LightingAnalyzer::LightingState{});
    EXPECT_EQ(camera.poseDebug(), "");
    EXPECT_FALSE(camera.accessDenied());
    EXPECT_FALSE(camera.clip());
    // Both default specs have the aspect 3:4, so selfies and action frames show the same part of a
    // camera frame.
    EXPECT_EQ(camera.selfieSpec().width(), 540);
    EXPECT_EQ(camera.selfieSpec().height(), 720);
    EXPECT_DOUBLE_EQ(camera.selfieSpec().quality(), 0.85);
    EXPECT_EQ(camera.actionSpec().width(), 480);
    EXPECT_EQ(camera.actionSpec().height(), 640);
    EXPECT_DOUBLE_EQ(camera.actionSpec().quality(), 0.7);
}

// The cut height is 1080 * 640 / 480 = 1440, which leaves (1920 - 1440) / 2 = 240 rows on either
// side. The green band covers exactly rows 240 to 1679.
TEST_F(FaceCameraRules, TallFrameIsCutToFullWidthAndCentredVertically) {
    // 1080 x 1920 at 480 x 640: the cut is 1080 x 1440 from y = 240, so only green remains.
    push(bands(1080, 1920, true, 240, 1680));
    const auto proof = camera.grabFrame("look");
    ASSERT_TRUE(proof);
    EXPECT_EQ(proof->provesAction(), "look");
    const Bitmap image = decoded(*proof);
    ASSERT_EQ(image.width(), 480);
    ASSERT_EQ(image.height(), 640);
    // The outermost rows matter most: a cut shifted up would bring red into row 0, one shifted
    // down blue into row 639.
    for (const int y : {0, 1, 320, 638, 639}) {
        for (const int x : {0, 240, 479}) EXPECT_TRUE(near(image.pixel(x, y), kGreen)) << x << "," << y;
    }
}

// The cut width is 1080 * 480 / 640 = 810, so it starts at (1920 - 810) / 2 = 555 and ends before
// 1365, the limits of the green band.
TEST_F(FaceCameraRules, WideFrameIsCutToFullHeightAndCentredHorizontally) {
    // 1920 x 1080 at 480 x 640: the cut is 810 x 1080 from x = 555.
    push(bands(1920, 1080, false, 555, 1365));
    const Bitmap image = decoded(*camera.grabFrame(std::nullopt));
    ASSERT_EQ(image.width(), 480);
    ASSERT_EQ(image.height(), 640);
    for (const int x : {0, 1, 240, 478, 479}) EXPECT_TRUE(near(image.pixel(x, 320), kGreen)) << x;
}

TEST_F(FaceCameraRules, GrabsUseTheirOwnSpecsAndTags) {
    push(uniform(1080, 1920, 128));
    struct Case {
        const char* what;
        std::optional<FrameProof> proof;
        int width;
        int height;
        std::optional<std::string> tag;
    };
    // The spec changes after the frame was pushed, and the grabs below must still follow it: the
    // size is applied when grabbing, not when the frame arrives. The selfie keeps its own 540 x
    // 720.
    camera.setActionSpec(FrameSpec(360, 480, 0.6));
    // The grabs happen here, in the order listed, all from the single frame pushed above; a grab
    // does not use the frame up.
    const Case cases[] = {
        {"selfie", camera.grabSelfie(), 540, 720, std::nullopt},
        {"untagged frame", camera.grabFrame(std::nullopt), 360, 480, std::nullopt},
        {"look frame", camera.grabFrame("look"), 360, 480, "look"},
        {"illumination frame", camera.grabFrame("illum"), 360, 480, "illum"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.proof) << c.what;
        EXPECT_EQ(c.proof->provesAction(), c.tag) << c.what;
        const auto bytes = base64Decode(c.proof->imageB64());
        ASSERT_TRUE(bytes) << c.what;
        EXPECT_EQ(readJpegInfo(*bytes), (JpegInfo{c.width, c.height})) << c.what;
    }
}

TEST_F(FaceCameraRules, GrabGivesNoneWhenTheJpegCannotBeMade) {
    push(uniform(64, 64, 128));
    // A quality that is not a number makes the encoding fail. Only the selfie spec is changed, so
    // the action grab below must still succeed from the same frame.
    camera.setSelfieSpec(FrameSpec(540, 720, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(camera.grabSelfie());
    EXPECT_TRUE(camera.grabFrame(std::nullopt));
}

// Grabs enlarge as well as shrink: even a single pixel has to fill 480 x 640.
TEST_F(FaceCameraRules, TinyOddPaddedAndCroppedFramesStillGrab) {
    const Bitmap frames[] = {uniform(1, 1, 90),
                             uniform(2, 1, 90),
                             uniform(1, 2, 90),
                             uniform(7, 3, 90),
                             uniform(641, 479, 90),
                             analyser_testing::paddedUniform(33, 45, 90, 12),
                             analyser_testing::croppedUniform(30, 40, 90)};
    for (const auto& frame : frames) {
        push(frame);
        const auto proof = camera.grabFrame(std::nullopt);
        ASSERT_TRUE(proof) << frame.width() << "x" << frame.height();
        const Bitmap image = decoded(*proof);
        EXPECT_EQ(image.width(), 480);
        EXPECT_EQ(image.height(), 640);
        // Nothing of the padding or the surroundings (white) shows in the proof.
        EXPECT_TRUE(near(image.pixel(0, 0), {90, 90, 90, 255})) << frame.width() << "x" << frame.height();
        EXPECT_TRUE(near(image.pixel(479, 639), {90, 90, 90, 255})) << frame.width() << "x" << frame.height();
    }
}

// The centre is found with whole-number thirds. A side shorter than 3 has a third of 0, which
// leaves nothing to sample and gives -1.
TEST_F(FaceCameraRules, FaceLumaSamplesTheCentreThird) {
    struct Case {
        const char* what;
        Bitmap frame;
        float expected;
    };
    // Bright centre third on a dark frame: only the centre counts.
    const auto centre = [](int width, int height, Bgra inside) {
        return *Bitmap::create(width, height, [&](std::uint8_t* data, std::size_t stride) {
            for (int y = 0; y < height; ++y) {
                auto* px = reinterpret_cast<Bgra*>(data + static_cast<std::size_t>(y) * stride);
                for (int x = 0; x < width; ++x) {
                    // For 100 x 50 this covers x from 33 to 65 and y from 16 to 31; for 3 x 3 it
                    // is the single pixel (1, 1).
                    const bool in = x >= width / 3 && x < 2 * (width / 3) && y >= height / 3 && y < 2 * (height / 3);
                    px[x] = in ? inside : Bgra{0, 0, 0, 255};
                }
            }
            return true;
        });
    };
    // The coloured cases pin the weights of the channels: pure red gives 0.299 * 255 = 76.245 and
    // pure green 0.587 * 255 = 149.685.
    const Case cases[] = {
        {"1 x 1", uniform(1, 1, 200), -1.0f},
        {"2 x 2", uniform(2, 2, 200), -1.0f},
        {"2 x 9", uniform(2, 9, 200), -1.0f},
        {"9 x 2", uniform(9, 2, 200), -1.0f},
        {"3 x 3", centre(3, 3, {200, 200, 200, 255}), 200.0f},
        {"grey centre", centre(90, 120, {200, 200, 200, 255}), 200.0f},
        {"red centre", centre(90, 90, kRed), static_cast<float>(0.299 * 255)},
        {"green centre, odd size", centre(100, 50, kGreen), static_cast<float>(0.587 * 255)},
        {"padded rows", analyser_testing::paddedUniform(31, 17, 60, 8), 60.0f},
        {"cropped view", analyser_testing::croppedUniform(31, 17, 60), 60.0f},
    };
    for (const auto& c : cases) {
        push(c.frame);
        // The tolerance is too tight for a result rounded to whole numbers: 76 would fail against
        // 76.245.
        EXPECT_NEAR(camera.sampleFaceLuma(), c.expected, 1e-3) << c.what;
    }
}

TEST_F(FaceCameraRules, AnalysersRunOnEverySixthFrame) {
    const Bitmap grey = uniform(640, 480, 128);
    // Five frames must leave both results at their starting values.
    for (int k = 1; k <= 5; ++k) push(grey);
    EXPECT_EQ(camera.padScore(), (PadScore{0, 0, 0}));
    EXPECT_EQ(camera.lightingState(), LightingAnalyzer::LightingState{});
    push(grey);  // sixth
    EXPECT_EQ(camera.padScore(), (PadScore{0.2f, 0.2f, 1}));
    EXPECT_EQ(camera.lightingState(), (LightingAnalyzer::LightingState{LightingAnalyzer::Verdict::ok, 128, 128, 0}));
    // Of these six black frames only the twelfth overall is analysed, so the count rises by one,
    // from 1 to 2, and the verdict turns dark.
    for (int k = 7; k <= 12; ++k) push(uniform(640, 480, 0));
    EXPECT_EQ(camera.padScore().count, 2);
    EXPECT_EQ(camera.lightingState().verdict, LightingAnalyzer::Verdict::dark);

    camera.resetPad();
    EXPECT_EQ(camera.padScore(), (PadScore{0, 0, 0}));
    // The reset leaves the lighting state and the latest frame alone.
    EXPECT_EQ(camera.lightingState().verdict, LightingAnalyzer::Verdict::dark);
    EXPECT_TRUE(camera.grabSelfie());
}

TEST_F(FaceCameraRules, StoppingKeepsWhatWasMeasured) {
    const Bitmap grey = uniform(64, 64, 128);
    // Six frames are needed for the analysers to have run once before the stop; with fewer there
    // would be no score to keep.
    for (int k = 0; k < 6; ++k) push(grey);
    camera.stop();
    EXPECT_TRUE(camera.grabSelfie());
    EXPECT_NEAR(camera.sampleFaceLuma(), 128.0f, 1e-3);
    EXPECT_EQ(camera.padScore().count, 1);
    EXPECT_EQ(camera.lightingState().faceLuma, 128.0f);
}

TEST_F(FaceCameraRules, ClipTakesEveryFrameWhileSet) {
    double now = 0;
    ClipRecorder::Options options;
    // The clock reads `now` by reference, so the test moves the recorder's time by changing the
    // variable.
    options.clock = [&now] { return now; };
    options.realTime = false;
    const auto recorder = ClipRecorder::create(options);
    if (!recorder) GTEST_SKIP() << "no clip pipeline on this machine";
    camera.setClip(recorder);
    EXPECT_EQ(camera.clip(), recorder);
    // The frames arrive at 0, 0.1 and 0.2 s. The recorder skips frames closer than a tenth of a
    // second, so a smaller step would lower the count.
    for (int k = 0; k < 3; ++k, now += 0.1) push(uniform(64, 48, 100));
    EXPECT_EQ(recorder->frames(), 3);
    // The clock already stands at 0.3 s, so the recorder would have room for the next frame; the
    // count stays at 3 only because the camera no longer passes frames on.
    camera.setClip(nullptr);
    push(uniform(64, 48, 100));
    EXPECT_EQ(recorder->frames(), 3);
    recorder->cancel();
}

TEST_F(FaceCameraRules, PreviewsShowEveryFrameUntilDropped) {
    auto first = camera.makePreview();
    auto second = camera.makePreview();
    ASSERT_NE(first, second);
    EXPECT_FALSE(first->latestFrame());
    int arrived = 0;
    // The preview stores the frame before it calls back, so the callback already finds it, even on
    // the first frame.
    first->setOnFrame([&] {
        ++arrived;
        EXPECT_TRUE(first->latestFrame());  // the callback may read the preview
    });
    // The frames are 8, 4 and 2 pixels wide, so the width alone tells which one a preview holds.
    push(uniform(8, 8, 10));
    push(uniform(4, 4, 20));
    EXPECT_EQ(arrived, 2);
    EXPECT_EQ(first->frameCount(), 2u);
    ASSERT_TRUE(second->latestFrame());
    EXPECT_EQ(second->latestFrame()->width(), 4);
    second.reset();
    push(uniform(2, 2, 30));  // a dropped preview is simply left out
    EXPECT_EQ(first->latestFrame()->width(), 2);
}

}  // namespace
}  // namespace kestrovan
