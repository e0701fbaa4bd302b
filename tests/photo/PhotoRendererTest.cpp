// The animated photograph's frames as the landmark engine measures them: each drawn shot
// mirrored as the engine mirrors a front camera, then dlib's landmarks and the pose solver,
// the lighting analyser and the presentation-attack analyser.

#include "examples/photo/PhotoRenderer.h"

#include "KestrovanLive/capture/LandmarkFaceState.h"
#include "KestrovanLive/capture/LightingAnalyzer.h"
#include "KestrovanLive/capture/PadAnalyzer.h"
#include "KestrovanLive/platform/landmarks/DlibLandmarkDetector.h"
#include "KestrovanLive/platform/landmarks/LandmarkModel.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace kestrovan::photo {
namespace {

using Verdict = LightingAnalyzer::Verdict;

/// One photograph, its renderer and a detector that has seen the previous frames.
class PhotoRendererTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        model_ = LandmarkModel::load();
        face_ = std::make_unique<PhotoFace>(PhotoFace::load(KV_SOURCE_DIR "/tests/data/astronaut.jpg", *model_));
    }
    static void TearDownTestSuite() {
        face_.reset();
        model_.reset();
    }

    /// The frame as the engine sees it: mirrored.
    static Bitmap mirrored(const Bitmap& frame) {
        return *Bitmap::create(frame.width(), frame.height(), [&](std::uint8_t* data, std::size_t stride) {
            const cv::Mat in(frame.height(), frame.width(), CV_8UC4, const_cast<std::uint8_t*>(frame.data()), frame.stride());
            cv::Mat out(frame.height(), frame.width(), CV_8UC4, data, stride);
            cv::flip(in, out, 1);
            return true;
        });
    }

    /// The face the engine measures in `shot`, after a few frames of it (the detector
    /// tracks a face from frame to frame).
    FaceState measure(const SceneShot& shot) {
        DlibLandmarkDetector detector(model_, DlibLandmarkDetector::Options{});
        const Bitmap frame = mirrored(renderer_.render(shot));
        std::vector<FaceObservation> faces;
        for (int i = 0; i < 4; ++i) faces = detector.detect(frame).value_or(std::vector<FaceObservation>{});
        return rawFaceState(faces).face;
    }

    LightingAnalyzer::LightingState light(const SceneShot& shot) {
        return LightingAnalyzer().analyze(mirrored(renderer_.render(shot)), 0.5f, 0.46f);
    }

    static std::shared_ptr<const LandmarkModel> model_;
    static std::unique_ptr<PhotoFace> face_;
    PhotoRenderer renderer_{*face_};
};

std::shared_ptr<const LandmarkModel> PhotoRendererTest::model_;
std::unique_ptr<PhotoFace> PhotoRendererTest::face_;

TEST_F(PhotoRendererTest, ThePhotographAtRestIsAFrontalFaceInTheOval) {
    const FaceState face = measure({});
    EXPECT_TRUE(face.inOval());
    EXPECT_NEAR(face.yaw, 0, 6);
    EXPECT_NEAR(face.pitch, 0, 6);
    EXPECT_NEAR(face.coverage, 0.25, 0.05);
    EXPECT_EQ(light({}).verdict, Verdict::ok);
}

// Each movement the simulated user makes must read as the action it stands for, measured
// against the face at rest as the action runner measures it.
TEST_F(PhotoRendererTest, MovementsReadAsTheirActions) {
    const FaceState rest = measure({});
    struct Case {
        const char* name;
        std::function<void(FacePose&)> pose;
        std::function<void(const FaceState&)> check;
    };
    const Case cases[] = {
        {"turn to the left", [](FacePose& p) { p.yaw = -25; },
         [](const FaceState& f) { EXPECT_GE(f.actionProgress("turn_left"), 1.0f) << f.yaw; }},
        {"turn to the right", [](FacePose& p) { p.yaw = 25; },
         [](const FaceState& f) { EXPECT_GE(f.actionProgress("turn_right"), 1.0f) << f.yaw; }},
        {"look up", [](FacePose& p) { p.pitch = 18; },
         [&](const FaceState& f) { EXPECT_GE(f.pitch - rest.pitch, 14) << f.pitch; }},
        {"look down", [](FacePose& p) { p.pitch = -18; },
         [&](const FaceState& f) { EXPECT_LE(f.pitch - rest.pitch, -14) << f.pitch; }},
        // The runner's blink: the openness below 0.45 of the open eyes' (progress 1).
        {"blink", [](FacePose& p) { p.eyesClosed = 1; },
         [&](const FaceState& f) {
             EXPECT_LT(f.eyeOpen, 0.45f * rest.eyeOpen) << f.eyeOpen;
             EXPECT_NEAR(f.yaw, rest.yaw, 3.5);
         }},
        // The lips' width over the eyes' distance up by 30 %.
        {"smile", [](FacePose& p) { p.smile = 1; },
         [&](const FaceState& f) { EXPECT_GE(f.smile, 1.3f * rest.smile) << f.smile << " at rest " << rest.smile; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneShot shot;
        c.pose(shot.face);
        const FaceState face = measure(shot);
        ASSERT_TRUE(face.present);
        ASSERT_TRUE(face.inOvalLoose());
        c.check(face);
    }
}

TEST_F(PhotoRendererTest, PlaceSizeAndASecondFaceAreWhatTheOvalTestsSee) {
    struct Case {
        const char* name;
        std::function<void(SceneShot&)> set;
        std::function<void(const FaceState&)> check;
    };
    const Case cases[] = {
        {"too far", [](SceneShot& s) { s.size = 0.6; },
         [](const FaceState& f) { EXPECT_LT(f.coverage, 0.12f); }},
        {"too near", [](SceneShot& s) { s.size = 1.6; },
         [](const FaceState& f) { EXPECT_GT(f.coverage, 0.6f); }},
        // Positions are as the user sees the mirrored picture.
        {"off to the right, low", [](SceneShot& s) { s.cx = 0.75; s.cy = 0.6; },
         [](const FaceState& f) {
             EXPECT_NEAR(f.cx, 0.75, 0.03);
             EXPECT_NEAR(f.cy, 0.6, 0.03);
             EXPECT_FALSE(f.inOval());
         }},
        // Where the two-faces scenario has them: the user a little to the left.
        {"a second person", [](SceneShot& s) { s.cx = 0.42; s.second = SecondFace{.cx = 0.84, .cy = 0.27, .size = 0.7}; },
         [](const FaceState& f) {
             EXPECT_TRUE(f.multi);
             EXPECT_FALSE(f.inOval());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneShot shot;
        c.set(shot);
        const FaceState face = measure(shot);
        ASSERT_TRUE(face.present);
        c.check(face);
    }
}

TEST_F(PhotoRendererTest, TheRoomsLightGivesTheLightingVerdicts) {
    const std::pair<Lighting, Verdict> cases[] = {
        {Lighting::dark, Verdict::dark},
        {Lighting::bright, Verdict::overexposed},
        {Lighting::backlit, Verdict::backlit},
    };
    for (const auto& [lighting, verdict] : cases) {
        SCOPED_TRACE(std::string(verdictName(verdict)));
        SceneShot shot;
        shot.lighting = lighting;
        EXPECT_EQ(light(shot).verdict, verdict);
    }
}

TEST_F(PhotoRendererTest, TheFlashTintsTheFaceByItsColour) {
    const auto faceUnder = [&](std::optional<ScreenLight> flash) {
        SceneShot shot;
        shot.screenLight = flash;
        return light(shot).faceLuma;
    };
    const float white = faceUnder(ScreenLight{1, 1, 1});
    const float dark = faceUnder(ScreenLight{0.07, 0.07, 0.07});
    const float middle = faceUnder(ScreenLight{0.6, 0.6, 0.6});
    // The illumination step's response: white over near-black by more than 5 levels.
    EXPECT_GT(white - dark, 20);
    EXPECT_GT(middle, dark);
    EXPECT_LT(middle, white);

    // A red flash reddens the face: the red channel gains on the blue one at the face's
    // centre, nothing changes at the frame's corner.
    SceneShot plain, red;
    red.screenLight = ScreenLight{1, 0.3, 0.3};
    plain.screenLight = ScreenLight{0.5, 0.5, 0.5};
    const Bitmap a = renderer_.render(plain);
    const Bitmap b = renderer_.render(red);
    const auto centre = [](const Bitmap& f) { return f.row(f.height() / 2) + f.width() / 2 * 4; };
    EXPECT_GT(centre(b)[2] - centre(b)[0], centre(a)[2] - centre(a)[0] + 10);
    EXPECT_EQ(std::memcmp(a.row(2), b.row(2), 16), 0);
}

TEST_F(PhotoRendererTest, AScreenReplayRaisesThePresentationAttackScore) {
    const auto score = [&](bool replay) {
        PadAnalyzer pad;
        for (int i = 0; i < 24; ++i) {
            SceneShot shot;
            shot.screenReplay = replay;
            shot.clock = i * 0.2;  // every sixth frame at 30 frames a second
            pad.analyze(mirrored(renderer_.render(shot)));
        }
        return pad.ema();
    };
    const float live = score(false);
    const float replay = score(true);
    EXPECT_GT(replay, live + 0.1f) << "live " << live << ", replay " << replay;
    // And the face on the screen is still a face in the oval that the engine measures.
    SceneShot shot;
    shot.screenReplay = true;
    EXPECT_TRUE(measure(shot).inOvalLoose());
}

TEST(PhotoFaceTest, APictureWithoutAFaceIsRefused) {
    auto model = LandmarkModel::load();
    auto grey = Bitmap::create(320, 240, [](std::uint8_t* data, std::size_t stride) {
        std::memset(data, 128, stride * 240);
        return true;
    });
    EXPECT_THROW(PhotoFace::find(std::move(*grey), *model, "grey"), PhotoFaceError);
    EXPECT_THROW(PhotoFace::load("/nonexistent/photo.jpg", *model), PhotoFaceError);
}

}  // namespace
}  // namespace kestrovan::photo
