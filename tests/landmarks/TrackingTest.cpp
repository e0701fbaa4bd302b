// Following faces from frame to frame: a full scan spread over six frames, searches near the
// known faces, a second face kept until a whole round of the scan no longer finds it.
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

TEST(FaceTracking, FollowsAMovingFaceWithSearchesAfterOneFullScan) {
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
        EXPECT_EQ(tracker.scanned(), k == 0) << "frame " << k;  // later frames scan in parts
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_TRUE(faces.front().seen) << "frame " << k;
    }
}

// A search tries the filter that found the face last time first; one that does not fire
// there (the turned and tilted filters on a frontal face) leaves it to the others.
TEST(FaceTracking, ASearchFindsTheFaceWhicheverFilterItTriesFirst) {
    const auto face = facephotos::astronaut();
    kestrovan::GreyFrame grey;
    grey.assign(facephotos::frame(facephotos::load(face.file), face.spot, drifting(0)));
    kestrovan::HogFaceScanner scanner(landmarktest::model()->parts().faces, {});
    const auto boxes = scanner.scan(grey);
    ASSERT_EQ(boxes.size(), 1u);
    const auto best = scanner.search(grey, boxes.front());
    ASSERT_TRUE(best);
    ASSERT_GE(best->filter, 0);
    for (const int filter : {-1, 0, 1, 2, 3, 4, 99}) {
        const auto found = scanner.search(grey, boxes.front(), filter);
        ASSERT_TRUE(found) << "filter " << filter;
        EXPECT_TRUE(scanner.sameFace(found->box, best->box)) << "filter " << filter;
        EXPECT_GE(found->filter, 0);
        if (filter == best->filter || filter < 0 || filter > 4) {
            EXPECT_EQ(found->box, best->box) << "filter " << filter;
            EXPECT_EQ(found->filter, best->filter) << "filter " << filter;
        }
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

// A frame of `first` with the face of `second` put over it: the square of 1.25 times the
// second face's box around it, from a frame that shows only that face.
Bitmap withFaces(const facephotos::PhotoFace& first, const facephotos::Layout& firstAt,
                 const facephotos::PhotoFace& second, const facephotos::Layout& secondAt) {
    const Bitmap base = facephotos::frame(facephotos::load(first.file), first.spot, firstAt);
    const Bitmap other = facephotos::frame(facephotos::load(second.file), second.spot, secondAt);
    const double side = 1.25 * secondAt.faceWidth * secondAt.width;
    const cv::Rect square(static_cast<int>(secondAt.centreX * secondAt.width - side / 2),
                          static_cast<int>(secondAt.centreY * secondAt.height - side / 2), static_cast<int>(side),
                          static_cast<int>(side));
    const cv::Rect inside = square & cv::Rect(0, 0, base.width(), base.height());
    cv::Mat both = facephotos::view(base).clone();
    facephotos::view(other)(inside).copyTo(both(inside));
    return facephotos::fromMat(both);
}

// A second face that comes into view is found within six frames wherever it is, as small
// as full scans find faces or large, whichever of the six frames of a round it enters on.
TEST(FaceTracking, AFaceEnteringAnywhereIsFoundWithinSixFrames) {
    const auto astronaut = facephotos::astronaut();
    const auto tom = facephotos::tomCruise();
    struct Case {
        const char* where;
        facephotos::Layout first;   // the astronaut, in view from the start
        facephotos::Layout second;  // Tom Cruise, entering
    };
    const Case cases[] = {
        {"top left, smallest", {.faceWidth = 0.34, .centreY = 0.55}, {.faceWidth = 0.34, .centreX = 0.2, .centreY = 0.14}},
        {"top right", {.faceWidth = 0.34, .centreY = 0.55}, {.faceWidth = 0.34, .centreX = 0.8, .centreY = 0.14}},
        {"bottom left", {.faceWidth = 0.34, .centreY = 0.4}, {.faceWidth = 0.34, .centreX = 0.2, .centreY = 0.86}},
        {"bottom right", {.faceWidth = 0.34, .centreY = 0.4}, {.faceWidth = 0.34, .centreX = 0.8, .centreY = 0.86}},
        {"middle, smallest", {.faceWidth = 0.34, .centreX = 0.25, .centreY = 0.14},
         {.faceWidth = 0.34, .centreX = 0.62, .centreY = 0.5}},
        {"middle", {.faceWidth = 0.34, .centreX = 0.25, .centreY = 0.14},
         {.faceWidth = 0.42, .centreX = 0.62, .centreY = 0.55}},
        {"large, below", {.faceWidth = 0.34, .centreX = 0.25, .centreY = 0.14},
         {.faceWidth = 0.6, .centreX = 0.55, .centreY = 0.62}},
    };
    for (const auto& c : cases) {
        const Bitmap one = facephotos::frame(facephotos::load(astronaut.file), astronaut.spot, c.first);
        const Bitmap two = withFaces(astronaut, c.first, tom, c.second);
        for (int enters = 1; enters <= 6; ++enters) {
            DlibLandmarkDetector detector(landmarktest::model(), {});
            const auto facesIn = [&](const Bitmap& frame) {
                const auto observations = detector.detect(frame);
                if (!observations) throw std::runtime_error("detection failed");
                return observations->size();
            };
            for (int k = 0; k < enters; ++k) ASSERT_EQ(facesIn(one), 1u) << c.where << ", frame " << k;
            int found = -1;
            for (int k = enters; k < enters + 9; ++k) {
                const auto faces = facesIn(two);
                if (found < 0 && faces == 2) found = k;
                if (found >= 0) {
                    EXPECT_EQ(faces, 2u) << c.where << ": lost again at frame " << k;
                }
            }
            EXPECT_GE(found, enters) << c.where << ": not found after entering at frame " << enters;
            EXPECT_LT(found, enters + 6) << c.where << ": entered at frame " << enters;
        }
    }
}

}  // namespace
