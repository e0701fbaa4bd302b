// Following faces from frame to frame: full scans every sixth frame, searches near the
// known faces in between, a second face kept until a full scan no longer finds it.
#include "FacePhotos.h"
#include "LandmarkTestSupport.h"
#include "PhotoFaces.h"

#include "KestrovanLive/platform/landmarks/DlibLandmarkDetector.h"
#include "KestrovanLive/platform/landmarks/DlibModel.h"
#include "KestrovanLive/platform/landmarks/FaceTracker.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kestrovan::Bitmap;
using kestrovan::DlibLandmarkDetector;

facephotos::Layout drifting(int k) {
    const double t = 2 * M_PI * k / 30.0;
    return {.faceWidth = 0.42 + 0.06 * std::sin(2 * t),
            .centreX = 0.5 + 0.12 * std::sin(t),
            .centreY = 0.45 + 0.05 * std::cos(t),
            .rotation = 8 * std::sin(t)};
}

TEST(FaceTracking, FollowsAMovingFaceWithSearchesBetweenFullScans) {
    const auto face = facephotos::astronaut();
    const Bitmap photo = facephotos::load(face.file);
    DlibLandmarkDetector detector(landmarktest::model(), {});
    kestrovan::FaceTracker tracker(kestrovan::HogFaceScanner(landmarktest::model()->parts().faces, {}), 6);
    kestrovan::GreyFrame grey;
    std::optional<landmarktest::Centre> offset;
    for (int k = 0; k < 30; ++k) {
        const auto layout = drifting(k);
        const Bitmap frame = facephotos::frame(photo, face.spot, layout);
        const auto observations = detector.detect(frame);
        ASSERT_TRUE(observations);
        ASSERT_EQ(observations->size(), 1u) << "frame " << k;
        // The box keeps its place on the face as the face moves.
        const auto c = landmarktest::centre(observations->front());
        if (!offset) offset = landmarktest::Centre{c.x - layout.centreX, c.y - layout.centreY};
        EXPECT_NEAR(c.x - layout.centreX, offset->x, 0.03) << "frame " << k;
        EXPECT_NEAR(c.y - layout.centreY, offset->y, 0.03) << "frame " << k;

        grey.assign(frame);
        const auto& faces = tracker.update(grey);
        EXPECT_EQ(tracker.scanned(), k % 6 == 0) << "frame " << k;
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_TRUE(faces.front().seen) << "frame " << k;
    }
}

// Frames with the astronaut on the left and, in some, Tom Cruise on the right.
class TwoFaces : public testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto astronaut = facephotos::astronaut();
        const auto tom = facephotos::tomCruise();
        const Bitmap left = facephotos::frame(facephotos::load(astronaut.file), astronaut.spot,
                                              {.faceWidth = 0.4, .centreX = 0.27});
        const Bitmap right = facephotos::frame(facephotos::load(tom.file), tom.spot, {.faceWidth = 0.4, .centreX = 0.73});
        cv::Mat both = facephotos::view(left).clone();
        facephotos::view(right)(cv::Rect(240, 0, 240, 640)).copyTo(both(cv::Rect(240, 0, 240, 640)));
        one_ = left;
        two_ = facephotos::fromMat(both);
    }
    static void TearDownTestSuite() {
        one_.reset();
        two_.reset();
    }

    std::size_t facesIn(const Bitmap& frame) {
        const auto observations = detector_.detect(frame);
        if (!observations) throw std::runtime_error("detection failed");
        return observations->size();
    }

    static const Bitmap& one() { return *one_; }
    static const Bitmap& two() { return *two_; }

    DlibLandmarkDetector detector_{landmarktest::model(), {}};

private:
    static inline std::optional<Bitmap> one_;
    static inline std::optional<Bitmap> two_;
};

TEST_F(TwoFaces, ASecondFaceSeenOnceStaysReportedUntilTheNextFullScan) {
    EXPECT_EQ(facesIn(two()), 2u);  // the first frame is scanned in full
    for (int k = 1; k < 6; ++k) EXPECT_EQ(facesIn(one()), 2u) << "frame " << k;
    EXPECT_EQ(facesIn(one()), 1u);  // frame 6: a full scan finds one face
    EXPECT_EQ(facesIn(one()), 1u);
}

TEST_F(TwoFaces, ASecondFaceIsNoticedWithinSixFrames) {
    EXPECT_EQ(facesIn(one()), 1u);
    EXPECT_EQ(facesIn(one()), 1u);
    // It enters at frame 2; searches look near the known face only.
    for (int k = 2; k < 6; ++k) EXPECT_EQ(facesIn(two()), 1u) << "frame " << k;
    EXPECT_EQ(facesIn(two()), 2u);  // frame 6: full scan
    // From then on both are searched for and found.
    for (int k = 7; k < 10; ++k) EXPECT_EQ(facesIn(two()), 2u) << "frame " << k;
}

TEST_F(TwoFaces, ResetForgetsTheFacesAtOnce) {
    EXPECT_EQ(facesIn(two()), 2u);
    EXPECT_EQ(facesIn(one()), 2u);
    detector_.reset();
    EXPECT_EQ(facesIn(one()), 1u);
}

TEST_F(TwoFaces, AFrameOfAnotherSizeStartsAfresh) {
    EXPECT_EQ(facesIn(two()), 2u);
    // A cut of the one-face frame, its rows as far apart as the full frame's.
    EXPECT_EQ(facesIn(*one().cropped(0, 0, 360, 480)), 1u);
}

}  // namespace
