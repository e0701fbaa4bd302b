#pragma once
// Checking that a list of proof frames was captured one after another, not replayed.

#include "KestrovanLive/platform/value/Value.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrovan {

/// The difference hash of one base64 JPEG frame: bit r x 8 + c (bit 0 least significant)
/// is set when, in a 9 x 8 grey thumbnail of the frame (9 columns, 8 rows), pixel (r, c)
/// is strictly darker than pixel (r, c + 1). The JPEG is decoded at the smallest scale
/// that still covers the thumbnail. None when the text is not strict standard base64 or
/// its bytes are not a decodable JPEG.
std::optional<std::uint64_t> frameDHash(std::string_view base64Jpeg);

/// Statistics of neighbouring frames' hashes, the "frame_integrity" record.
struct FrameFreshness {
    /// Name of the analysis, sent with the full record.
    static constexpr std::string_view analyzerName = "ios.frame_freshness.v1";
    /// Largest Hamming distance that still makes a near-duplicate pair.
    static constexpr int nearDistance = 4;

    /// Frames that could be hashed.
    std::int64_t frames = 0;
    /// Distinct hashes among them, counting repeats anywhere in the list.
    std::int64_t unique = 0;
    /// Neighbouring pairs with equal hashes.
    std::int64_t exactDuplicatePairs = 0;
    /// Neighbouring pairs with equal hashes or a Hamming distance of 1 to 4.
    std::int64_t nearDuplicatePairs = 0;
    /// Longest run of consecutive equal hashes; 1 when there is none.
    std::int64_t maxIdenticalRun = 1;
    /// A run of at least two equal hashes and fewer distinct hashes than frames.
    bool looped = false;

    /// The statistics of hashes in submission order.
    static FrameFreshness of(std::span<const std::uint64_t> hashes);

    /// The record: with fewer than two frames only "frames", "unique" and "looped" (false);
    /// otherwise every statistic and "analyzer", in that order.
    Value toValue() const;

    friend bool operator==(const FrameFreshness&, const FrameFreshness&) = default;
};

/// Hashes every frame (base64 JPEG texts, in submission order), leaves out those that
/// cannot be hashed and returns the statistics record. Never fails.
Value analyzeFrameFreshness(std::span<const std::string> frames);

}  // namespace kestrovan
