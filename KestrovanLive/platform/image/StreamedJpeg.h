#pragma once
// Coding a JPEG while its planes are still being made, on OpenCV's thread pool.

#include "KestrovanLive/platform/image/Ycc420.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kestrovan {

/// Sets rows [first, end) of the planes being coded; false when it cannot (no memory).
using PlaneFiller = std::function<bool(int first, int end)>;

/// `encodeJpeg(planes, quality)` of the planes `fill` makes, coded while they are made:
/// `fill` is called once for every row of 16-pixel blocks (the last one may be shorter), on
/// threads of OpenCV's pool and on the calling thread, several at once for different rows,
/// and the encoder codes each block row as soon as it is set. With one thread the calling
/// thread fills and codes in turn. No value when a fill fails (returns false or throws) or
/// the coding fails.
std::optional<std::vector<std::uint8_t>> encodeJpegWhileFilling(Ycc420Image& planes, double quality,
                                                                const PlaneFiller& fill);

}  // namespace kestrovan
