/*
 * Compresses and expands whole buffers as raw DEFLATE streams through zlib. Both functions keep
 * the zlib state in a guard that ends it on return and on exceptions. Expanding grows its output
 * as needed and reports bad input as no value; compressing reserves the worst case up front and
 * throws on failure.
 */
#include "KestrovanLive/platform/compression/RawDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace kestrovan {
namespace {

// Negative window bits select a raw stream with the largest (32 KiB) window.
constexpr int kRawWindowBits = -15;

/// A z_stream that ends itself; `End` is inflateEnd or deflateEnd.
template <int (*End)(z_streamp)>
class ZStream {
public:
    ZStream() = default;
    // zlib's internal state points back at its z_stream, and two copies would both free it.
    ZStream(const ZStream&) = delete;
    ZStream& operator=(const ZStream&) = delete;
    ~ZStream() {
        // A stream whose initialisation failed has nothing to end, so opened must be called only
        // after success.
        if (open_) End(&stream_);
    }

    z_stream* get() { return &stream_; }
    void opened() { open_ = true; }

private:
    // Zeroed allocator fields make zlib use its default allocation functions.
    z_stream stream_{};
    bool open_ = false;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> inflateRaw(std::span<const std::uint8_t> compressed) {
    if (compressed.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
    ZStream<inflateEnd> z;
    if (inflateInit2(z.get(), kRawWindowBits) != Z_OK) return std::nullopt;
    z.opened();

    // The added constant keeps the buffer non-empty for empty input, so doubling makes it larger:
    // 100 bytes start with 1424, then 2848.
    std::vector<std::uint8_t> out(compressed.size() * 4 + 1024);
    z.get()->next_in = const_cast<Bytef*>(compressed.data());
    z.get()->avail_in = static_cast<uInt>(compressed.size());
    std::size_t produced = 0;
    for (;;) {
        if (produced == out.size()) out.resize(out.size() * 2);
        // avail_out is a uInt, so a larger remainder is handed over in portions.
        const std::size_t room = std::min<std::size_t>(out.size() - produced, std::numeric_limits<uInt>::max());
        // Set again on each round, because resizing may have moved the buffer.
        z.get()->next_out = out.data() + produced;
        z.get()->avail_out = static_cast<uInt>(room);
        const int rc = inflate(z.get(), Z_NO_FLUSH);
        produced += room - z.get()->avail_out;
        if (rc == Z_STREAM_END) break;
        // Z_BUF_ERROR with input left means only that the output was full.
        if (rc == Z_OK || (rc == Z_BUF_ERROR && z.get()->avail_out == 0)) continue;
        return std::nullopt;  // damaged, or the input ended before the final block
    }
    out.resize(produced);
    return out;
}

std::vector<std::uint8_t> deflateRaw(std::span<const std::uint8_t> bytes) {
    // Half the uInt range leaves headroom for the bound computed below, which must also fit a
    // uInt.
    if (bytes.size() > std::numeric_limits<uInt>::max() / 2) throw std::length_error("deflateRaw: input too large");
    ZStream<deflateEnd> z;
    if (deflateInit2(z.get(), Z_BEST_COMPRESSION, Z_DEFLATED, kRawWindowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::bad_alloc();
    }
    z.opened();
    // The bound depends on the stream's settings, so it is asked for after initialisation. It is
    // large enough for a single Z_FINISH call to complete the stream.
    std::vector<std::uint8_t> out(deflateBound(z.get(), static_cast<uLong>(bytes.size())));
    z.get()->next_in = const_cast<Bytef*>(bytes.data());
    z.get()->avail_in = static_cast<uInt>(bytes.size());
    z.get()->next_out = out.data();
    z.get()->avail_out = static_cast<uInt>(out.size());
    if (deflate(z.get(), Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflateRaw: stream did not end");
    out.resize(out.size() - z.get()->avail_out);
    return out;
}

}  // namespace kestrovan
