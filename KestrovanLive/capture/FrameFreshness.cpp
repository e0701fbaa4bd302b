/*
 * Turns each base64 JPEG into a 64-bit hash of its brightness steps, then compares the hashes of
 * neighbouring frames to find repeated images. The list is hashed in order, the counts are
 * gathered from the hashes alone, and the counts become a record. A frame that cannot be hashed
 * leaves no gap, so the frames on either side of it are compared as neighbours. No state is kept
 * between calls.
 */
#include "KestrovanLive/capture/FrameFreshness.h"

#include "KestrovanLive/platform/image/GreyThumbnail.h"
#include "KestrovanLive/platform/image/Jpeg.h"
#include "KestrovanLive/platform/value/Base64.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace kestrovan {
namespace {

// One column more than rows: 9 columns give 8 left-to-right comparisons in a row, and 8 rows of
// them fill the 64 bits exactly.
constexpr int kHashColumns = 9;
constexpr int kHashRows = 8;

}  // namespace

std::optional<std::uint64_t> frameDHash(std::string_view base64Jpeg) {
    const auto bytes = base64Decode(base64Jpeg);
    if (!bytes) return std::nullopt;
    const auto image = decodeJpegAtLeast(*bytes, kHashColumns, kHashRows);
    if (!image) return std::nullopt;
    const auto thumb = greyThumbnail(*image, kHashColumns, kHashRows);
    if (!thumb) return std::nullopt;
    std::uint64_t hash = 0;
    for (int r = 0; r < kHashRows; ++r) {
        for (int c = 0; c < kHashColumns - 1; ++c) {
            // The shift reaches 7 x 8 + 7 = 63, so the one must be 64 bits wide. Equal neighbours
            // leave the bit clear, so an evenly grey frame hashes to 0.
            if (thumb->at(c, r) < thumb->at(c + 1, r)) hash |= std::uint64_t{1} << (r * 8 + c);
        }
    }
    return hash;
}

FrameFreshness FrameFreshness::of(std::span<const std::uint64_t> hashes) {
    FrameFreshness stats;
    stats.frames = static_cast<std::int64_t>(hashes.size());
    // Sorted as a copy, because std::unique drops only adjacent repeats while the loop below needs
    // the submission order.
    std::vector<std::uint64_t> distinct(hashes.begin(), hashes.end());
    std::sort(distinct.begin(), distinct.end());
    stats.unique = std::unique(distinct.begin(), distinct.end()) - distinct.begin();

    // Counts the current stretch including its first frame, hence the start and reset at 1. Hashes
    // A A A B give 2 exact pairs, a longest run of 3 and 2 distinct hashes in 4 frames, so looped
    // is true.
    std::int64_t run = 1;
    for (std::size_t k = 1; k < hashes.size(); ++k) {
        const int distance = std::popcount(hashes[k - 1] ^ hashes[k]);
        if (distance == 0) {
            ++stats.exactDuplicatePairs;
            ++stats.nearDuplicatePairs;
            stats.maxIdenticalRun = std::max(stats.maxIdenticalRun, ++run);
        } else {
            if (distance <= nearDistance) ++stats.nearDuplicatePairs;
            run = 1;
        }
    }
    stats.looped = stats.maxIdenticalRun >= 2 && stats.unique < stats.frames;
    return stats;
}

Value FrameFreshness::toValue() const {
    Value record = Value::object();
    record["frames"] = frames;
    record["unique"] = unique;
    if (frames < 2) {
        record["looped"] = false;
        return record;
    }
    record["exact_duplicate_pairs"] = exactDuplicatePairs;
    record["near_duplicate_pairs"] = nearDuplicatePairs;
    record["max_identical_run"] = maxIdenticalRun;
    record["looped"] = looped;
    record["analyzer"] = std::string(analyzerName);
    return record;
}

Value analyzeFrameFreshness(std::span<const std::string> frames) {
    std::vector<std::uint64_t> hashes;
    hashes.reserve(frames.size());
    for (const auto& frame : frames) {
        if (const auto hash = frameDHash(frame)) hashes.push_back(*hash);
    }
    return FrameFreshness::of(hashes).toValue();
}

}  // namespace kestrovan
