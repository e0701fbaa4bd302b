// The shape predictor read into its compact layout: it places the points dlib's own
// predictor places, and refuses predictors it cannot evaluate.
#include "FacePhotos.h"
#include "LandmarkTestSupport.h"
#include "TrainingFaces.h"

#include "KestrovanLive/BuildSettings.h"
#include "KestrovanLive/platform/landmarks/DlibModel.h"
#include "KestrovanLive/platform/landmarks/ShapeCascade.h"

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <sstream>

namespace {

using kestrovan::GreyFrame;
using kestrovan::ShapeCascade;

// Euclidean distance in pixels. dlib::point holds whole coordinates, which are widened to double
// before the subtraction.
double distance(const kestrovan::ShapePoint& a, const dlib::point& b) {
    return std::hypot(a.x - static_cast<double>(b.x()), a.y - static_cast<double>(b.y()));
}

// The real model on the training faces, against dlib's predictor read from the same file:
// the 16-bit leaves move few points, by a pixel or two at most.
TEST(ShapeCascade, PlacesThePointsDlibsPredictorPlaces) {
    dlib::shape_predictor reference;
    {
        std::ifstream in(kestrovan::build::landmarkModelFile, std::ios::binary);
        dlib::deserialize(reference, in);
    }
    const auto& shapes = landmarktest::model()->parts().shapes;
    std::size_t points = 0;
    double moved = 0;
    // Each face in the box its reference landmarks were marked in.
    for (const auto& face : facephotos::trainingFaces()) {
        // Both predictors get the same grey picture and the same box, so a difference can only
        // come from how each evaluates the model.
        GreyFrame grey;
        grey.assign(facephotos::load(facephotos::facesDir() / face.file));
        // dlib's right and bottom edges are inclusive, hence the - 1: left 20 with width 100 ends
        // at 119.
        const dlib::rectangle box(face.left, face.top, face.left + face.width - 1, face.top + face.height - 1);
        const auto shape = shapes.locate(grey, box);
        const auto expected = reference(grey.picture(), box);
        for (std::size_t i = 0; i < shape.size(); ++i, ++points) {
            const double d = distance(shape[i], expected.part(static_cast<unsigned long>(i)));
            EXPECT_LE(d, 2.0) << face.file << " point " << i;
            moved += d;
        }
    }
    // At least 18 faces of 68 points, 1224 in all, so the average below neither divides by zero
    // nor rests on a handful of points.
    ASSERT_GE(points, 68u * 18);
    // Tighter than the limit for a single point: over 1224 points the moves may add up to no more
    // than about 122 pixels.
    EXPECT_LT(moved / static_cast<double>(points), 0.1) << "pixels on average";
}

// A small predictor written out as dlib writes one; `change` spoils it before it is written.
struct Written {
    // x and y of each point in turn, in units of the face box, so the size is twice the number of
    // points.
    dlib::matrix<float, 0, 1> initial;
    // By level, then by tree; the trees of a level read the pixels that `anchors` and `deltas`
    // hold at the same level index.
    std::vector<std::vector<dlib::impl::regression_tree>> forests;
    // By level, then by pixel: the index of the shape point the pixel is placed from.
    std::vector<std::vector<unsigned long>> anchors;
    // The pixel's offset from that point, parallel to `anchors`.
    std::vector<std::vector<dlib::vector<float, 2>>> deltas;
};

// Builds three levels of 30 complete trees. The generator is seeded afresh in each call, so equal
// depths give equal predictors and a failure can be repeated.
Written smallPredictor(unsigned depth) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_real_distribution<float> leaf(-0.02f, 0.02f);
    Written w;
    w.initial.set_size(2 * 5);  // five points inside the box
    for (long i = 0; i < w.initial.size(); ++i) w.initial(i) = 0.2f + 0.6f * unit(random);
    constexpr unsigned long pixels = 20;
    for (int level = 0; level < 3; ++level) {
        std::vector<dlib::impl::regression_tree> trees(30);
        for (auto& tree : trees) {
            // A complete tree has 2^depth - 1 splits and 2^depth leaves: 7 and 8 at depth 3, none
            // and a single leaf at depth 0.
            for (unsigned s = 0; s + 1 < (1u << depth); ++s) {
                // The indices stay in 0 to 19 and the threshold between -20 and 20 grey levels. A
                // braced list is evaluated from left to right, which fixes the order of the random
                // draws.
                tree.splits.push_back({random() % pixels, random() % pixels, 40 * (unit(random) - 0.5f)});
            }
            tree.leaf_values.resize(1u << depth);
            for (auto& values : tree.leaf_values) {
                values.set_size(w.initial.size());
                // One offset for each coordinate of the shape, at most 0.02 of the box: about 2
                // pixels in a box of 100.
                for (long i = 0; i < values.size(); ++i) values(i) = leaf(random);
            }
        }
        w.forests.push_back(std::move(trees));
        std::vector<dlib::vector<float, 2>> coordinates;
        for (unsigned long p = 0; p < pixels; ++p) coordinates.emplace_back(unit(random), unit(random));
        std::vector<unsigned long> anchors;
        std::vector<dlib::vector<float, 2>> deltas;
        // dlib ties each pixel to the nearest point of the initial shape and fills both lists with
        // one entry per pixel, so anchors lie in 0 to 4.
        dlib::impl::create_shape_relative_encoding(w.initial, coordinates, anchors, deltas);
        w.anchors.push_back(std::move(anchors));
        w.deltas.push_back(std::move(deltas));
    }
    return w;
}

// The order of the fields is the one dlib reads them back in, with the version first. Passing
// another version changes only that header.
std::string serialised(const Written& w, int version = 1) {
    std::ostringstream out;
    dlib::serialize(version, out);
    dlib::serialize(w.initial, out);
    dlib::serialize(w.forests, out);
    dlib::serialize(w.anchors, out);
    dlib::serialize(w.deltas, out);
    return out.str();
}

// Neighbouring pixels are unrelated, so a feature read from the wrong place is likely to take
// another branch. The fixed seed keeps the picture the same in every run.
GreyFrame noise(int width, int height) {
    std::mt19937 random(11);
    auto bitmap = kestrovan::Bitmap::create(width, height, [&](std::uint8_t* data, std::size_t stride) {
        for (int y = 0; y < height; ++y) {
            // Rows start `stride` bytes apart, which may be more than the 4 * width bytes filled
            // here.
            std::uint8_t* row = data + static_cast<std::size_t>(y) * stride;
            for (int x = 0; x < 4 * width; ++x) row[x] = static_cast<std::uint8_t>(random());
        }
        return true;
    });
    GreyFrame grey;
    grey.assign(*bitmap);
    return grey;
}

// Any depth of tree, and boxes partly outside the picture (feature pixels outside read 0).
TEST(ShapeCascade, EvaluatesTreesOfAnyDepthAsDlibDoes) {
    const GreyFrame grey = noise(160, 120);
    for (const unsigned depth : {0u, 1u, 3u, 5u}) {
        const std::string bytes = serialised(smallPredictor(depth));
        // Reading consumes a stream, so each reader gets its own over the same bytes.
        std::istringstream forCascade(bytes);
        std::istringstream forDlib(bytes);
        const ShapeCascade cascade = ShapeCascade::read(forCascade);
        dlib::shape_predictor reference;
        dlib::deserialize(reference, forDlib);
        ASSERT_EQ(cascade.points(), 5u);
        // The first box lies inside the 160 x 120 picture; the second reaches 40 pixels past its
        // right and bottom edges.
        for (const auto& box : {dlib::rectangle(20, 10, 119, 109), dlib::rectangle(100, 60, 199, 159)}) {
            const auto shape = cascade.locate(grey, box);
            const auto expected = reference(grey.picture(), box);
            for (unsigned long i = 0; i < 5; ++i) {
                EXPECT_LE(distance(shape[i], expected.part(i)), 1.0) << "depth " << depth << " point " << i;
            }
        }
    }
}

TEST(ShapeCascade, RefusesWhatItCannotEvaluate) {
    const struct {
        const char* what;
        std::function<void(Written&)> change;
        // Only the first case sets another version; the rest keep 1, so that their spoilt contents
        // are what gets refused.
        int version = 1;
    } cases[] = {
        {"another version", [](Written&) {}, 2},
        {"an empty initial shape", [](Written& w) { w.initial.set_size(0); }},
        {"an odd initial shape", [](Written& w) { w.initial.set_size(9); }},
        {"trees of two depths", [](Written& w) { w.forests[1][3] = smallPredictor(2).forests[0][0]; }},
        {"a tree with a missing leaf", [](Written& w) { w.forests[0][0].leaf_values.pop_back(); }},
        {"a leaf of another size", [](Written& w) { w.forests[2][5].leaf_values[1].set_size(4); }},
        {"a split on a pixel the level lacks", [](Written& w) { w.forests[1][0].splits[0].idx2 = 20; }},
        {"a split beyond 16 bits", [](Written& w) { w.forests[0][0].splits[0].idx1 = 70000; }},
        {"a leaf that is not a number", [](Written& w) { w.forests[0][2].leaf_values[0](0) = NAN; }},
        {"pixels for fewer levels", [](Written& w) { w.anchors.pop_back(); }},
        {"anchors and offsets apart", [](Written& w) { w.deltas[0].pop_back(); }},
        {"a pixel anchored to no point", [](Written& w) { w.anchors[2][0] = 5; }},
    };
    for (const auto& c : cases) {
        // A fresh predictor for each case, so changes do not add up. Depth 3 gives the splits and
        // leaves that the changes index.
        Written w = smallPredictor(3);
        c.change(w);
        std::istringstream in(serialised(w, c.version));
        EXPECT_THROW(ShapeCascade::read(in), dlib::serialization_error) << c.what;
    }
    const std::string whole = serialised(smallPredictor(3));
    std::istringstream cut(whole.substr(0, whole.size() / 2));
    EXPECT_THROW(ShapeCascade::read(cut), dlib::serialization_error) << "cut short";
}

}  // namespace
