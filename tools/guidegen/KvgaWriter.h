#pragma once
// Writing an animation in the "KVGA" format, and the library source that embeds it.

#include "KestrovanLive/guide/GuideFrames.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrovan::guidegen {

/// Characters per chunk of the embedded base64 text.
inline constexpr std::size_t kChunkLength = 120;

/// The "KVGA" bytes of `frames`. Throws std::invalid_argument for what the format cannot
/// hold (sizes or counts beyond its fields, indices out of range, a depth above 2, a
/// frame of more than 255 elements, values outside 0..1 where a byte stores them).
std::vector<std::uint8_t> encodeKvga(const GuideFrames& frames);

/// The base64 text of the raw DEFLATE stream of `kvga`, cut into chunks of `kChunkLength`
/// characters (the last may be shorter).
std::vector<std::string> embeddedChunks(const std::vector<std::uint8_t>& kvga);

/// The C++ source file that defines `guideDataChunks()` over `chunks`.
std::string embeddedSource(const std::vector<std::string>& chunks, std::size_t kvgaSize);

}  // namespace kestrovan::guidegen
