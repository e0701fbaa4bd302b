#pragma once
// The embedded guide animation: base64 text of raw DEFLATE data of the "KVGA" bytes,
// written by tools/guidegen.

#include <span>
#include <string_view>

namespace kestrovan {

/// The text chunks in order (each 120 characters but the last); joined with no separator
/// they are the base64 text.
std::span<const std::string_view> guideDataChunks();

}  // namespace kestrovan
