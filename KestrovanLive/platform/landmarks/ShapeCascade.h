#pragma once
// Internal: dlib's 68-point shape predictor, read from its file into a compact layout.

#include "KestrovanLive/platform/landmarks/FaceShape.h"
#include "KestrovanLive/platform/landmarks/GreyFrame.h"

#include <dlib/geometry/rectangle.h>
#include <dlib/geometry/vector.h>
#include <dlib/matrix.h>

#include <cstdint>
#include <istream>
#include <vector>

namespace kestrovan {

/// The cascade of regression forests of a dlib shape predictor, evaluated as dlib's
/// `shape_predictor` evaluates it, with its data laid out for the cache: dlib keeps every
/// tree's splits and each of its leaves in allocations of their own (about 65 MiB of floats
/// for the 68-point model, 4 MiB of which one face reads in scattered pieces), so that the
/// prediction mostly waits for memory. Here each level's splits are one array, the leaves
/// are 16-bit fixed point scaled per tree (half the size; a point moves by a few hundredths
/// of a pixel on average, at most by a pixel or two where the change tips a split), and the
/// leaves a level picks are fetched ahead of their sums.
///
/// Immutable once read; `locate` may run on any number of threads at once.
class ShapeCascade {
public:
    /// Reads a serialised dlib `shape_predictor` (the format of its .dat files). Throws
    /// dlib::serialization_error when the stream holds something else, is cut short, or
    /// holds a predictor whose trees are not full binary trees of one depth.
    static ShapeCascade read(std::istream& in);

    /// Points each shape has (68 for the face model).
    std::size_t points() const noexcept { return static_cast<std::size_t>(initial_.size() / 2); }

    /// The landmarks of the face boxed as `box` (frame pixels) in `frame`, in whole pixels
    /// as dlib's predictor gives them. Needs a 68-point cascade.
    FaceShape locate(const GreyFrame& frame, const dlib::rectangle& box) const;

private:
    struct Split {
        std::uint16_t first;  // feature pixels compared
        std::uint16_t second;
        float threshold;  // taken left when first - second exceeds it
    };
    struct Level {
        // Where the level's feature pixels lie, relative to the initial shape.
        std::vector<unsigned long> anchors;
        std::vector<dlib::vector<float, 2>> deltas;
        std::size_t firstTree = 0;
        std::size_t trees = 0;
    };

    dlib::matrix<float, 0, 1> initial_;
    std::vector<Level> levels_;
    std::size_t depth_ = 0;           // splits on the way from a tree's root to a leaf
    std::vector<Split> splits_;       // per tree, (1 << depth_) - 1 in dlib's order
    std::vector<std::int16_t> leaves_;
    std::vector<float> treeScales_;  // per tree, 1 << depth_ leaves of initial_.size()
};

}  // namespace kestrovan
