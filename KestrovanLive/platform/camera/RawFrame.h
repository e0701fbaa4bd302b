#pragma once
// One frame as a capture device delivered it, before conversion.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrovan {

/// A frame in the device's own pixel format.
struct RawFrame {
    /// The pixel format as a V4L2 four-character code (V4L2_PIX_FMT_...).
    std::uint32_t fourcc = 0;
    int width = 0;
    int height = 0;
    /// Bytes from one row of the first plane to the next; 0 for compressed formats.
    std::size_t bytesPerLine = 0;
    /// The frame's bytes (for compressed formats only the bytes used).
    std::vector<std::uint8_t> bytes;
    /// Counts the device's frames from the start of streaming.
    std::uint64_t sequence = 0;
    /// When the frame left the device (taken from the driver's queue, or due in a replay).
    std::chrono::steady_clock::time_point captured;
};

}  // namespace kestrovan
