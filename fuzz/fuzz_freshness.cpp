// The frame-freshness analysis of arbitrary frame lists.
//
// The first byte picks how the rest becomes frames: even - texts separated by line feeds,
// handed over as they are (exercises strict base64); odd - chunks each preceded by a
// two-byte big-endian length, base64-encoded first (exercises the JPEG decoder).
#include "KestrovanLive/capture/FrameFreshness.h"
#include "KestrovanLive/platform/value/Base64.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Cuts at each line feed and keeps empty pieces, so n line feeds give n + 1 texts: "a\n" gives "a"
// and "", and empty input gives one empty text.
std::vector<std::string> splitTexts(std::string_view input) {
    std::vector<std::string> texts;
    std::size_t start = 0;
    while (start <= input.size()) {
        // Without a further line feed, find gives npos and min turns it into the input's size;
        // start then passes the size and the loop ends.
        const std::size_t end = std::min(input.find('\n', start), input.size());
        texts.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    return texts;
}

// A length beyond the remaining bytes is cut to them, and a single leftover byte is dropped. The
// bytes 00 03 41 42 ask for 3 but have 2, giving one text, "QUI=".
std::vector<std::string> encodeChunks(std::span<const std::uint8_t> input) {
    std::vector<std::string> texts;
    while (input.size() >= 2) {
        const std::size_t length = std::min<std::size_t>((std::size_t{input[0]} << 8) | input[1], input.size() - 2);
        texts.push_back(kestrovan::base64Encode(input.subspan(2, length)));
        input = input.subspan(2 + length);
    }
    return texts;
}

void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    const auto frames = data[0] % 2 == 0
                            ? splitTexts(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()))
                            : encodeChunks(rest);
    const kestrovan::Value record = kestrovan::analyzeFrameFreshness(frames);

    const auto hashed = record.at("frames").get<std::int64_t>();
    const auto unique = record.at("unique").get<std::int64_t>();
    check(hashed >= 0 && hashed <= static_cast<std::int64_t>(frames.size()));
    check(unique <= hashed && (hashed == 0 || unique >= 1));
    // Fewer than two hashed frames form no pair, so the record has just three members and the pair
    // counts read below would be absent.
    if (hashed < 2) {
        check(record.size() == 3 && !record.at("looped").get<bool>());
        return 0;
    }
    const auto exact = record.at("exact_duplicate_pairs").get<std::int64_t>();
    const auto near = record.at("near_duplicate_pairs").get<std::int64_t>();
    const auto run = record.at("max_identical_run").get<std::int64_t>();
    // Pairs are of neighbours, so n hashed frames have at most n - 1, and an exact pair also
    // counts as near.
    check(exact <= near && near <= hashed - 1);
    // A run of k equal frames needs k - 1 exact pairs: A A A B has 2 and a run of 3.
    check(run >= 1 && run <= exact + 1);
    // A repeat alone is not a loop: A B A has 2 unique of 3, but its longest run is 1.
    check(record.at("looped").get<bool>() == (run >= 2 && unique < hashed));
    return 0;
}
