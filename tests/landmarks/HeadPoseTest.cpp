// Head pose read from real photographs and from turned, tilted and mirrored copies of them.
// Signs as a mirrored frame shows the user: yaw positive when the face turns towards the
// right of the frame, pitch positive when it looks up, roll positive when it tilts clockwise.
#include "FacePhotos.h"
#include "LandmarkTestSupport.h"
#include "PhotoFaces.h"

#include "KestrovanLive/platform/landmarks/DlibLandmarkDetector.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using kestrovan::Bitmap;
using kestrovan::DlibLandmarkDetector;
using landmarktest::degrees;

struct Pose {
    double yaw, pitch, roll;
};

class HeadPose : public testing::Test {
protected:
    const Bitmap& photo(const std::filesystem::path& file) {
        auto it = photos_.find(file);
        if (it == photos_.end()) it = photos_.emplace(file, facephotos::load(file)).first;
        return it->second;
    }

    // The pose of the face at the layout's centre of `frame`.
    Pose poseIn(const Bitmap& frame, double x = 0.5, double y = 0.45) {
        detector_.reset();
        const auto observations = detector_.detect(frame);
        if (!observations) throw std::runtime_error("detection failed");
        const auto face = landmarktest::nearest(*observations, x, y);
        if (!face) throw std::runtime_error("no face at the centre");
        return {degrees(face->yaw), degrees(face->pitch), degrees(face->roll)};
    }

    Pose poseOf(const facephotos::PhotoFace& face, const facephotos::Layout& layout = {}) {
        return poseIn(facephotos::frame(photo(face.file), face.spot, layout), layout.centreX, layout.centreY);
    }

private:
    std::map<std::filesystem::path, Bitmap> photos_;
    DlibLandmarkDetector detector_{landmarktest::model(), {}};
};

// A face looking into the camera reads within 4 degrees of 0 on every axis, wherever it
// sits in the frame and whatever its size.
TEST_F(HeadPose, FrontalFacesReadLevel) {
    const facephotos::Layout layouts[] = {
        {}, {.centreX = 0.35, .centreY = 0.3}, {.centreX = 0.65, .centreY = 0.6}, {.faceWidth = 0.3}, {.faceWidth = 0.6},
    };
    for (const auto& face : facephotos::frontalFaces()) {
        for (const auto& layout : layouts) {
            const Pose pose = poseOf(face, layout);
            const auto where = face.name + " at " + std::to_string(layout.centreX) + "," +
                               std::to_string(layout.centreY) + " width " + std::to_string(layout.faceWidth);
            EXPECT_LT(std::abs(pose.yaw), 4.0) << where;
            EXPECT_LT(std::abs(pose.pitch), 4.0) << where;
            EXPECT_LT(std::abs(pose.roll), 4.0) << where;
        }
    }
}

// Faces turned in the photograph itself, and their mirror images: the sign follows the
// direction, the mirror flips yaw and roll and keeps pitch. The landmarks of small, turned
// faces shift somewhat in the mirror image, hence the loose bounds.
TEST_F(HeadPose, TurnedFacesReadTheirDirection) {
    const auto f = facephotos::facesDir();
    const struct {
        facephotos::PhotoFace face;
        int direction;  // +1: towards the right of the picture
    } cases[] = {
        {facephotos::baldGuy("turned right", 1876.5, 1379.5, 181), +1},
        {{"2008_002079 left", f / "2008_002079.jpg", {82.5, 150, 44}}, +1},
        {{"2008_002079 left, lower", f / "2008_002079.jpg", {64.75, 214.75, 52.5}}, +1},
        {{"2007_007763 back row", f / "2007_007763.jpg", {212.75, 108.75, 36.5}}, -1},
        {{"2007_007763 back row, right", f / "2007_007763.jpg", {312.75, 104.75, 36.5}}, -1},
    };
    for (const auto& c : cases) {
        const Pose pose = poseOf(c.face);
        EXPECT_GT(pose.yaw * c.direction, 15.0) << c.face.name;
        const Pose mirrored = poseOf(c.face, {.mirror = true});
        EXPECT_NEAR(mirrored.yaw, -pose.yaw, 0.3 * std::abs(pose.yaw)) << c.face.name;
        EXPECT_NEAR(mirrored.pitch, pose.pitch, 6.0) << c.face.name;
        EXPECT_NEAR(mirrored.roll, -pose.roll, 6.0) << c.face.name;
    }
}

// A frontal face painted on a plane that turns: a flat face moves its landmarks less than
// a real head would, so the reading is a part of the turn, in its direction.
TEST_F(HeadPose, PerspectiveTurnsReadTheirDirection) {
    for (const auto& face : facephotos::frontalFaces()) {
        const Bitmap frame = facephotos::frame(photo(face.file), face.spot);
        const double level = poseIn(frame).yaw;
        for (const double turn : {-40.0, -25.0, 25.0, 40.0}) {
            const double yaw = poseIn(facephotos::turned(frame, turn, 0, 240, 288, 300)).yaw - level;
            EXPECT_GT(yaw * turn, 0) << face.name << " turned " << turn;
            EXPECT_GT(std::abs(yaw), 0.2 * std::abs(turn)) << face.name << " turned " << turn;
            EXPECT_LT(std::abs(yaw), std::abs(turn)) << face.name << " turned " << turn;
        }
    }
}

// Heads tilted back (chin up) and forward (chin down) in the collage.
TEST_F(HeadPose, RaisedAndLoweredHeadsReadTheirPitch) {
    EXPECT_GT(poseOf(facephotos::baldGuy("chin up", 376.5, 293.5, 125)).pitch, 8.0);
    EXPECT_GT(poseOf(facephotos::baldGuy("chin up, mugshot", 961, 503, 180)).pitch, 6.0);
    EXPECT_LT(poseOf(facephotos::baldGuy("chin down, fist", 622, 204, 180)).pitch, -8.0);
    EXPECT_LT(poseOf(facephotos::baldGuy("chin down", 950, 203, 150)).pitch, -6.0);
}

// Frames turned about the face: roll follows the turn, within a few degrees.
TEST_F(HeadPose, RotatedFramesReadTheirRoll) {
    for (const auto& face : facephotos::frontalFaces()) {
        const double level = poseOf(face).roll;
        for (const double turn : {-20.0, -10.0, 10.0, 20.0}) {
            const Pose pose = poseOf(face, {.rotation = turn});
            EXPECT_NEAR(pose.roll - level, turn, 3.0) << face.name << " turned " << turn;
            EXPECT_LT(std::abs(pose.yaw), 10.0) << face.name << " turned " << turn;
        }
    }
}

}  // namespace
