/*
 * Reads a dlib shape predictor into flat arrays and runs it to place the points of a face inside a
 * box. `read` checks the structure as it goes and stores leaves as 16-bit integers with one scale
 * per tree. `locate` relies on those checks: it indexes splits, features and leaves without
 * testing bounds. It starts from the initial shape and lets each level correct the result of the
 * level before, so the levels must run in file order.
 */
#include "KestrovanLive/platform/landmarks/ShapeCascade.h"

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrovan {
namespace {

// Bounds on what a file may claim before anything is allocated for it; dlib's trainer makes
// 10 levels of 500 trees of depth 4 by default, the 68-point model 15 of 500.
constexpr unsigned long maxLevels = 1000;
constexpr unsigned long maxTreesPerLevel = 1UL << 16;
// A tree with more than 65536 leaves stops the depth search here and then fails the size check.
constexpr std::size_t maxDepth = 16;
// The largest magnitude that fits a 16-bit leaf with either sign.
constexpr float leafSteps = 32767;
// Leaves fetched this many trees ahead of the one being summed.
constexpr std::size_t fetchAhead = 8;

// Throws the type dlib's own reading throws, so `LandmarkModel::load` reports both as an invalid
// file.
[[noreturn]] void refuse(const std::string& why) {
    throw dlib::serialization_error("not a dlib shape_predictor: " + why);
}

}  // namespace

ShapeCascade ShapeCascade::read(std::istream& in) {
    int version = 0;
    dlib::deserialize(version, in);
    if (version != 1) refuse("version " + std::to_string(version));

    ShapeCascade cascade;
    dlib::deserialize(cascade.initial_, in);
    const auto values = static_cast<std::size_t>(cascade.initial_.size());
    // The values are x and y pairs, so an odd number cannot be a shape.
    if (values == 0 || values % 2 != 0 || values > std::numeric_limits<std::uint16_t>::max()) {
        refuse("initial shape of " + std::to_string(values) + " values");
    }

    unsigned long levels = 0;
    dlib::deserialize(levels, in);
    if (levels > maxLevels) refuse(std::to_string(levels) + " cascade levels");
    cascade.levels_.resize(levels);

    bool depthKnown = false;
    std::size_t trees = 0;
    std::vector<float> levelLeaves;  // one level's, until they are scaled
    dlib::impl::regression_tree tree;
    for (Level& level : cascade.levels_) {
        unsigned long count = 0;
        dlib::deserialize(count, in);
        if (count > maxTreesPerLevel) refuse(std::to_string(count) + " trees in a level");
        // Trees are numbered across all levels; this index finds a level's splits, scales and
        // leaves in the shared arrays.
        level.firstTree = trees;
        level.trees = count;
        trees += count;
        levelLeaves.clear();
        for (unsigned long t = 0; t < count; ++t) {
            // Unqualified, so that the overload for dlib's tree type is found through its
            // argument.
            deserialize(tree, in);
            const std::size_t leaves = tree.leaf_values.size();
            if (!depthKnown) {
                while (cascade.depth_ < maxDepth && (std::size_t{1} << cascade.depth_) < leaves) ++cascade.depth_;
                depthKnown = true;
            }
            // The first tree sets the depth for all. With 16 leaves it is 4 and 15 splits are
            // required; 12 leaves also give 4, but fail because 12 is not 16. Full trees of one
            // depth let `locate` compute positions instead of storing them.
            if (leaves != std::size_t{1} << cascade.depth_ || tree.splits.size() != leaves - 1) {
                refuse("trees of different depths or not full");
            }
            for (const auto& split : tree.splits) {
                // The indices are narrowed to 16 bits below. Whether the level has such features
                // can only be checked once the anchors, which come later in the stream, are read.
                if (split.idx1 > std::numeric_limits<std::uint16_t>::max() ||
                    split.idx2 > std::numeric_limits<std::uint16_t>::max()) {
                    refuse("split on feature " + std::to_string(std::max(split.idx1, split.idx2)));
                }
                cascade.splits_.push_back({static_cast<std::uint16_t>(split.idx1),
                                           static_cast<std::uint16_t>(split.idx2), split.thresh});
            }
            for (const auto& leaf : tree.leaf_values) {
                if (static_cast<std::size_t>(leaf.size()) != values) refuse("leaf of another size than the shape");
                levelLeaves.insert(levelLeaves.end(), leaf.begin(), leaf.end());
            }
        }
        // The `max` avoids dividing by zero for a level without trees. For 16 leaves of 136 values
        // this is 2176.
        const std::size_t perTree = levelLeaves.size() / std::max<std::size_t>(1, count);
        if (cascade.leaves_.empty()) {
            // The first level's size for all: growing by doubling would hold twice the leaves.
            cascade.leaves_.reserve(levelLeaves.size() * levels);
            cascade.treeScales_.reserve(count * levels);
        }
        for (unsigned long t = 0; t < count; ++t) {
            float largest = 0;
            for (std::size_t i = t * perTree; i < (t + 1) * perTree; ++i) {
                if (!std::isfinite(levelLeaves[i])) refuse("leaf value not finite");
                largest = std::max(largest, std::abs(levelLeaves[i]));
            }
            // The tree's largest magnitude maps to 32767: if it is 0.32767, one step is 0.00001
            // and a leaf value of 0.1 is stored as 10000. A tree of zeros gets scale 1, as the
            // division below would otherwise be by zero.
            const float scale = largest > 0 ? largest / leafSteps : 1.0f;
            cascade.treeScales_.push_back(scale);
            for (std::size_t i = t * perTree; i < (t + 1) * perTree; ++i) {
                cascade.leaves_.push_back(static_cast<std::int16_t>(std::lround(levelLeaves[i] / scale)));
            }
        }
    }

    std::vector<std::vector<unsigned long>> anchors;
    std::vector<std::vector<dlib::vector<float, 2>>> deltas;
    dlib::deserialize(anchors, in);
    dlib::deserialize(deltas, in);
    if (anchors.size() != levels || deltas.size() != levels) refuse("feature pixels for another number of levels");
    const std::size_t splitsPerTree = (std::size_t{1} << cascade.depth_) - 1;
    for (std::size_t l = 0; l < levels; ++l) {
        Level& level = cascade.levels_[l];
        if (anchors[l].size() != deltas[l].size()) refuse("feature pixel anchors and offsets differ in number");
        for (const unsigned long anchor : anchors[l]) {
            // An anchor names a point, not a value, hence half of `values`.
            if (anchor >= values / 2) refuse("feature pixel anchored to point " + std::to_string(anchor));
        }
        const auto first = cascade.splits_.begin() + static_cast<std::ptrdiff_t>(level.firstTree * splitsPerTree);
        const auto last = first + static_cast<std::ptrdiff_t>(level.trees * splitsPerTree);
        for (auto split = first; split != last; ++split) {
            // `locate` computes one feature per anchor, so this keeps its feature lookups in
            // range.
            if (split->first >= anchors[l].size() || split->second >= anchors[l].size()) {
                refuse("split on a feature pixel the level does not have");
            }
        }
        level.anchors = std::move(anchors[l]);
        level.deltas = std::move(deltas[l]);
    }
    return cascade;
}

FaceShape ShapeCascade::locate(const GreyFrame& frame, const dlib::rectangle& box) const {
    const auto values = static_cast<std::size_t>(initial_.size());
    const std::size_t splitsPerTree = (std::size_t{1} << depth_) - 1;
    const std::size_t leavesPerTree = std::size_t{1} << depth_;
    const std::size_t leafBytes = values * sizeof(std::int16_t);

    dlib::matrix<float, 0, 1> current = initial_;
    std::vector<float> features;
    std::vector<const std::int16_t*> picked;
    std::vector<float> sums(values);
    for (const Level& level : levels_) {
        // Pixels are sampled relative to the current shape, so this must follow the previous
        // level's correction.
        dlib::impl::extract_feature_pixel_values(frame.picture(), box, current, initial_, level.anchors,
                                                 level.deltas, features);
        // The trees only read the features, so every leaf of the level is known before any
        // is added, and the leaves can be fetched ahead of their sums.
        picked.resize(level.trees);
        const Split* splits = splits_.data() + level.firstTree * splitsPerTree;
        for (std::size_t t = 0; t < level.trees; ++t, splits += splitsPerTree) {
            std::size_t node = 0;
            for (std::size_t d = 0; d < depth_; ++d) {
                const Split& split = splits[node];
                // Children of node n are 2n+1 and 2n+2, so no links are stored.
                node = features[split.first] - features[split.second] > split.threshold ? 2 * node + 1 : 2 * node + 2;
            }
            // Leaves are numbered after the splits. At depth 4, taking the second child each time
            // visits 0, 2, 6, 14, 30, and 30 - 15 gives leaf 15, the last.
            picked[t] = leaves_.data() + ((level.firstTree + t) * leavesPerTree + node - splitsPerTree) * values;
        }
        // Without this, the corrections of earlier levels would be added again.
        std::fill(sums.begin(), sums.end(), 0);
        for (std::size_t t = 0; t < level.trees; ++t) {
            if (t + fetchAhead < level.trees) {
                const auto* ahead = reinterpret_cast<const char*>(picked[t + fetchAhead]);
                for (std::size_t offset = 0; offset < leafBytes; offset += 64) __builtin_prefetch(ahead + offset);
                // A leaf need not start on a cache line: 272 bytes can touch six lines, while
                // steps of 64 reach only five. Fetching the last byte covers the sixth.
                __builtin_prefetch(ahead + leafBytes - 1);
            }
            const std::int16_t* leaf = picked[t];
            const float scale = treeScales_[level.firstTree + t];
            // Multiplying by the tree's scale undoes the 16-bit storage, to within about half a
            // step.
            for (std::size_t k = 0; k < values; ++k) sums[k] += static_cast<float>(leaf[k]) * scale;
        }
        for (std::size_t k = 0; k < values; ++k) {
            current(static_cast<long>(k)) += sums[k];
        }
    }

    // The shape has been kept in coordinates relative to the box; this maps them to frame pixels.
    const dlib::point_transform_affine toFrame = dlib::impl::unnormalizing_tform(box);
    FaceShape shape;
    const std::size_t count = std::min(shape.size(), points());
    for (std::size_t i = 0; i < count; ++i) {
        // `dlib::point` holds integers, so positions are rounded to whole pixels before they
        // become doubles.
        const dlib::point p = toFrame(dlib::impl::location(current, static_cast<unsigned long>(i)));
        shape[i] = {static_cast<double>(p.x()), static_cast<double>(p.y())};
    }
    return shape;
}

}  // namespace kestrovan
