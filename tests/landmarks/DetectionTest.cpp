// Faces found in real photographs, none in a photograph of dogs, and landmarks placed
// where dlib's reference landmarks of its training faces are.
#include "FacePhotos.h"
#include "LandmarkTestSupport.h"
#include "PhotoFaces.h"
#include "TrainingFaces.h"

#include "KestrovanLive/platform/landmarks/DlibLandmarkDetector.h"
#include "KestrovanLive/platform/landmarks/DlibModel.h"
#include "KestrovanLive/platform/landmarks/HogFaceScanner.h"
#include "KestrovanLive/platform/landmarks/ShapeCascade.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using kestrovan::Bitmap;
using kestrovan::DlibLandmarkDetector;

// Photographs read once per test program.
const Bitmap& photo(const std::filesystem::path& file) {
    // References into a std::map stay valid when more photographs are added, so callers may hold
    // one across later calls. If loading throws, nothing is stored and the next call tries again.
    static std::map<std::filesystem::path, Bitmap> photos;
    auto it = photos.find(file);
    if (it == photos.end()) it = photos.emplace(file, facephotos::load(file)).first;
    return it->second;
}

// Each face in a frame of its own (box 42% of the frame width, centre at (0.5, 0.45)): the
// detector reports it there. Neighbouring portraits of the collage may show too.
TEST(DlibLandmarkDetector, FindsEveryFaceOfThePhotographs) {
    DlibLandmarkDetector detector(landmarktest::model(), {});
    auto faces = facephotos::collageFaces();
    faces.push_back(facephotos::astronaut());
    faces.push_back(facephotos::tomCruise());
    for (const auto& face : faces) {
        // Successive frames show unrelated faces, so each detection starts without anything kept
        // from the one before.
        detector.reset();
        const auto observations = detector.detect(facephotos::frame(photo(face.file), face.spot));
        ASSERT_TRUE(observations) << face.name;
        // nearest() accepts a box centre less than 0.1 of the frame from the point, so a
        // neighbouring portrait further away does not pass for the expected face.
        EXPECT_TRUE(landmarktest::nearest(*observations, 0.5, 0.45)) << face.name;
    }
}

TEST(DlibLandmarkDetector, FindsTheTrainingFaces) {
    DlibLandmarkDetector detector(landmarktest::model(), {});
    for (const auto& face : facephotos::trainingFaces()) {
        detector.reset();
        // The training boxes are given by their left and top edges, while a FaceSpot holds the
        // centre: left 50 and width 100 give x = 100.
        const facephotos::FaceSpot spot{face.left + face.width / 2, face.top + face.height / 2, face.width};
        const auto observations = detector.detect(facephotos::frame(photo(facephotos::facesDir() / face.file), spot));
        ASSERT_TRUE(observations);
        EXPECT_TRUE(landmarktest::nearest(*observations, 0.5, 0.45)) << face.file << " at " << face.left << "," << face.top;
    }
}

TEST(DlibLandmarkDetector, FindsNoFaceAmongDogs) {
    const Bitmap& dogs = photo(facephotos::facesDir() / "dogs.jpg");
    DlibLandmarkDetector detector(landmarktest::model(), {});
    // The whole photograph, then each quarter of it filling a frame.
    const double w = dogs.width(), h = dogs.height();
    // The widths are chosen through the layout's face width of 0.42. With w * 0.42 the scale is
    // 480 / w, so the whole photograph spans the 480 pixel frame; with w * 0.21 it doubles, so
    // half the width does. Where a view reaches past the photograph, its edge pixels are repeated.
    const facephotos::FaceSpot views[] = {
        {w / 2, h / 2, w * 0.42},         {w / 4, h / 4, w * 0.21},     {3 * w / 4, h / 4, w * 0.21},
        {w / 4, 3 * h / 4, w * 0.21},     {3 * w / 4, 3 * h / 4, w * 0.21},
    };
    for (const auto& view : views) {
        const auto frame = facephotos::frame(dogs, view, {.centreY = 0.5});
        // The same frame is shown three times with no reset in between, so a false face that
        // appears only once earlier frames have been seen is caught too.
        for (int k = 0; k < 3; ++k) {
            const auto observations = detector.detect(frame);
            ASSERT_TRUE(observations);
            EXPECT_TRUE(observations->empty()) << "view at " << view.x << "," << view.y << " frame " << k;
        }
    }
}

TEST(DlibLandmarkDetector, FindsNoFaceInFramesTooSmallToHoldOne) {
    DlibLandmarkDetector detector(landmarktest::model(), {});
    // A frame can be too small in both directions or, like 2 x 600, in only one. Each must give an
    // empty list, not a failed detection.
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{40, 30}, std::pair{2, 600}}) {
        const auto observations = detector.detect(*Bitmap::filled(w, h, {.b = 90, .g = 120, .r = 160}));
        ASSERT_TRUE(observations) << w << "x" << h;
        EXPECT_TRUE(observations->empty()) << w << "x" << h;
    }
}

// The landmarks of a face the detector found, against the reference landmarks of dlib's
// training file, as a fraction of the distance between the outer eye corners.
TEST(DlibLandmarkDetector, PlacesLandmarksWhereTheReferenceHasThem) {
    const auto& parts = landmarktest::model()->parts();
    // This test runs the scanner and the shape cascade directly, because it needs landmarks in
    // frame pixels rather than observations normalised to a box.
    kestrovan::HogFaceScanner scanner(parts.faces, {});
    const auto faces = facephotos::trainingFaces();
    ASSERT_EQ(faces.size(), 18u);
    double total = 0;
    for (const auto& face : faces) {
        const Bitmap& image = photo(facephotos::facesDir() / face.file);
        const facephotos::FaceSpot spot{face.left + face.width / 2, face.top + face.height / 2, face.width};
        // The same map that frame() applies with the default layout, kept so that the reference
        // landmarks can be carried into the frame's pixels.
        const auto m = facephotos::photoToFrame(image, spot);
        kestrovan::GreyFrame grey;
        grey.assign(facephotos::frame(image, spot));

        std::optional<dlib::rectangle> box;
        for (const auto& b : scanner.scan(grey)) {
            // The face centre lands at (0.5 * 480, 0.45 * 640) = (240, 288). A box counts when its
            // centre is within 48 pixels of that on each axis, a tenth of the frame width; if
            // several do, the last one scanned is used.
            if (std::abs(dlib::center(b).x() - 240) < 48 && std::abs(dlib::center(b).y() - 288) < 48) box = b;
        }
        ASSERT_TRUE(box) << face.file << " at " << face.left << "," << face.top;
        const auto shape = parts.shapes.locate(grey, *box);

        std::array<facephotos::Point, 68> reference;
        for (std::size_t i = 0; i < 68; ++i) {
            const auto& p = face.parts[i];
            reference[i] = {m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2), m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)};
        }
        // Points 36 and 45 are the outer eye corners. Dividing by their distance makes the error
        // independent of face size: a mean offset of 4 pixels with the corners 100 apart is 0.04.
        const double eyes = std::hypot(reference[45].x - reference[36].x, reference[45].y - reference[36].y);
        double sum = 0;
        for (std::size_t i = 0; i < 68; ++i) sum += std::hypot(shape[i].x - reference[i].x, shape[i].y - reference[i].y);
        const double error = sum / 68 / eyes;
        EXPECT_LT(error, 0.1) << face.file << " at " << face.left << "," << face.top;
        total += error;
    }
    // The mean is held to a tighter limit than a single face: one may reach 0.09, but only if the
    // others bring the average below 0.05.
    EXPECT_LT(total / static_cast<double>(faces.size()), 0.05);
}

}  // namespace
