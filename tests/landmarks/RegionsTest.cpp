// The eye and lip regions of observations: open eyes and smiles measure in the ranges the
// session's blink and smile actions need, on real photographs; the box and the regions'
// coordinates on a drawn shape.
#include "FacePhotos.h"
#include "LandmarkTestSupport.h"
#include "PhotoFaces.h"

#include "KestrovanLive/platform/landmarks/DlibLandmarkDetector.h"
#include "KestrovanLive/platform/landmarks/ShapeObservation.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using kestrovan::Bitmap;
using kestrovan::DlibLandmarkDetector;
using kestrovan::FaceObservation;

class Regions : public testing::Test {
protected:
    FaceObservation observe(const facephotos::PhotoFace& face, const facephotos::Layout& layout = {}) {
        auto it = photos_.find(face.file);
        if (it == photos_.end()) it = photos_.emplace(face.file, facephotos::load(face.file)).first;
        detector_.reset();
        const auto observations = detector_.detect(facephotos::frame(it->second, face.spot, layout));
        if (!observations) throw std::runtime_error("detection failed");
        const auto found = landmarktest::nearest(*observations, layout.centreX, layout.centreY);
        if (!found || !found->landmarks) throw std::runtime_error("no face at the centre of " + face.name);
        return *found;
    }

private:
    std::map<std::filesystem::path, Bitmap> photos_;
    DlibLandmarkDetector detector_{landmarktest::model(), {}};
};

// A blink is judged against the largest openness seen, which must reach 0.12; open eyes
// measure well above that.
TEST_F(Regions, OpenEyesMeasureWellAboveTheBlinkFloor) {
    auto faces = facephotos::frontalFaces();
    faces.push_back(facephotos::tomCruise());
    faces.push_back(facephotos::baldGuy("mugshot", 961, 503, 180));
    faces.push_back(facephotos::baldGuy("row 1", 144.5, 164.5, 181));
    for (const auto& face : faces) {
        const auto o = observe(face);
        ASSERT_EQ(o.landmarks->leftEye->size(), 6u);
        ASSERT_EQ(o.landmarks->rightEye->size(), 6u);
        EXPECT_GT(landmarktest::eyeOpen(o), 0.22) << face.name;
        EXPECT_LT(landmarktest::eyeOpen(o), 0.45) << face.name;
    }
}

// A smile is judged by how far the measure rises above its smallest value: smiling faces
// read a good deal above straight ones.
TEST_F(Regions, SmilesMeasureAboveStraightFaces) {
    const facephotos::PhotoFace smiling[] = {
        facephotos::astronaut(), facephotos::tomCruise(), facephotos::baldGuy("smiling, bottom left", 1160, 1399, 180),
        facephotos::baldGuy("smiling, top right", 1592, 250, 310)};
    const facephotos::PhotoFace straight[] = {
        facephotos::baldGuy("mugshot", 961, 503, 180), facephotos::baldGuy("row 1", 144.5, 164.5, 181),
        facephotos::baldGuy("row 3", 508, 938, 216), facephotos::baldGuy("row 2", 144.5, 463.5, 181)};
    double lowestSmile = 10;
    double highestStraight = 0;
    for (const auto& face : smiling) lowestSmile = std::min(lowestSmile, landmarktest::smile(observe(face)));
    for (const auto& face : straight) highestStraight = std::max(highestStraight, landmarktest::smile(observe(face)));
    EXPECT_GT(lowestSmile, 1.0);
    EXPECT_LT(highestStraight, 0.92);
    ASSERT_EQ(observe(facephotos::astronaut()).landmarks->outerLips->size(), 12u);
}

// A tilted head measures the same openness and smile: the regions come upright.
TEST_F(Regions, TiltDoesNotChangeTheMeasures) {
    const auto face = facephotos::astronaut();
    const auto level = observe(face);
    for (const double tilt : {-20.0, 20.0}) {
        const auto tilted = observe(face, {.rotation = tilt});
        EXPECT_NEAR(landmarktest::eyeOpen(tilted), landmarktest::eyeOpen(level), 0.04) << tilt;
        EXPECT_NEAR(landmarktest::smile(tilted), landmarktest::smile(level), 0.05) << tilt;
    }
}

// A drawn shape: the box is the square around the landmarks in frame fractions with the
// origin at the lower left, and region points are fractions of that box.
TEST(ShapeObservation, BoxesTheLandmarksAndNormalisesRegionsToTheBox) {
    kestrovan::FaceShape shape;
    // 100 pixels wide (jaw ends at x 150 and 250), 80 high (y 200 to 280) in a 400 x 500 frame.
    for (auto& p : shape) p = {200, 240};
    shape[0] = {150, 240};
    shape[16] = {250, 240};
    shape[19] = {200, 200};
    shape[8] = {200, 280};
    shape[48] = {180, 262};  // mouth corners: lips 40 wide, as wide as the eye centres are apart
    shape[54] = {220, 262};
    const double eye[6][2] = {{170, 230}, {175, 226}, {180, 226}, {185, 230}, {180, 234}, {175, 234}};
    for (std::size_t i = 0; i < 6; ++i) {
        shape[36 + i] = {eye[i][0], eye[i][1]};
        shape[42 + i] = {eye[i][0] + 40, eye[i][1]};
    }
    const auto o = kestrovan::observeShape(shape, 400, 500, kestrovan::HeadPose{.yaw = 0.1, .pitch = -0.2, .roll = 0.3});
    // Square of side 100 centred on (200, 240): rows 190 to 290.
    EXPECT_FLOAT_EQ(o.boundingBox.x, 150.0f / 400);
    EXPECT_FLOAT_EQ(o.boundingBox.y, 1.0f - 290.0f / 500);
    EXPECT_FLOAT_EQ(o.boundingBox.width, 100.0f / 400);
    EXPECT_FLOAT_EQ(o.boundingBox.height, 100.0f / 500);
    EXPECT_DOUBLE_EQ(*o.yaw, 0.1);
    EXPECT_DOUBLE_EQ(*o.pitch, -0.2);
    EXPECT_DOUBLE_EQ(*o.roll, 0.3);
    // The left eye's outer corner (170, 230): 0.2 across the box, 0.6 up from its bottom.
    const auto& left = *o.landmarks->leftEye;
    EXPECT_NEAR(left[0].x, 0.2f, 1e-6);
    EXPECT_NEAR(left[0].y, 0.6f, 1e-6);
    EXPECT_NEAR(landmarktest::extentRatio(left), 8.0 / 15.0, 1e-5);
    EXPECT_NEAR(landmarktest::extentRatio(*o.landmarks->rightEye), 8.0 / 15.0, 1e-5);
    EXPECT_NEAR(landmarktest::smile(o), 1.0, 1e-5);

    // The same shape tilted by 25 degrees: the regions come out upright again.
    const double a = 25 * M_PI / 180;
    kestrovan::FaceShape tilted;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const double dx = shape[i].x - 200, dy = shape[i].y - 240;
        tilted[i] = {200 + std::cos(a) * dx - std::sin(a) * dy, 240 + std::sin(a) * dx + std::cos(a) * dy};
    }
    const auto t = kestrovan::observeShape(tilted, 400, 500, std::nullopt);
    EXPECT_FALSE(t.yaw);
    EXPECT_NEAR(landmarktest::extentRatio(*t.landmarks->leftEye), 8.0 / 15.0, 1e-5);
    EXPECT_NEAR(landmarktest::extentRatio(*t.landmarks->rightEye), 8.0 / 15.0, 1e-5);
    EXPECT_NEAR(landmarktest::smile(t), 1.0, 1e-5);
}

}  // namespace
