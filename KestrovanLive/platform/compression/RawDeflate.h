#pragma once
// Raw DEFLATE streams (RFC 1951: no zlib or gzip header), through zlib.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestrovan {

/// Inflates one raw DEFLATE stream. No value when the stream is damaged or ends before its
/// final block; bytes after the final block are ignored.
std::optional<std::vector<std::uint8_t>> inflateRaw(std::span<const std::uint8_t> compressed);

/// Deflates `bytes` as one raw DEFLATE stream at the best compression. The output depends
/// on the zlib version; what it inflates to does not.
std::vector<std::uint8_t> deflateRaw(std::span<const std::uint8_t> bytes);

}  // namespace kestrovan
