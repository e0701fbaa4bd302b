/*
 * Draws the three flash colours and turns the brightness measured under them into a record. The
 * sample order matters: illuminationRecord compares the first with the third and uses the middle
 * one in the sequence alone.
 */
#include "KestrovanLive/session/FlashColor.h"

#include <cmath>
#include <cstdio>

namespace kestrovan {

namespace {

// A double holds every integer up to 2^53 exactly, so converting k loses nothing.
constexpr std::uint64_t twoTo53 = std::uint64_t{1} << 53;

// For example, k = 2^52 gives 0.3 + 0.7 x 0.5 = 0.65.
double randomChannel(RandomSource& random) {
    const std::uint64_t k = random.uniformIndex(twoTo53 + 1);
    if (k == twoTo53) return 1.0;
    return 0.3 + 0.7 * (static_cast<double>(k) / static_cast<double>(twoTo53));
}

// The range is tested before the cast, since converting an out-of-range double to int is
// undefined. Level 0.07 gives 17.85, cut to 17, hex 11.
int byteOf(double channel) {
    const double scaled = channel * 255;
    if (!(scaled > 0)) return 0;  // also NaN
    if (scaled >= 255) return 255;
    return static_cast<int>(scaled);
}

}  // namespace

// Separate statements fix the draw order; function arguments could be evaluated in another order.
Color randomFlashColor(RandomSource& random) {
    const double red = randomChannel(random);
    const double green = randomChannel(random);
    const double blue = randomChannel(random);
    return Color::srgb(red, green, blue);
}

std::array<Color, 3> flashColorSequence(RandomSource& random) {
    return {Color::white(), randomFlashColor(random), nearBlackFlash};
}

std::string flashColorText(const Color& color) {
    // Seven characters and the terminating null.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", byteOf(color.red), byteOf(color.green), byteOf(color.blue));
    return text;
}

Value illuminationRecord(const std::array<IlluminationSample, 3>& samples) {
    Value sequence = Value::array();
    for (const auto& sample : samples) {
        Value entry = Value::object();
        entry["color"] = flashColorText(sample.color);
        entry["luma"] = sample.luma;
        sequence.push_back(std::move(entry));
    }
    const float white = samples[0].luma;
    const float dark = samples[2].luma;
    const float delta = white - dark;
    Value record = Value::object();
    record["sequence"] = std::move(sequence);
    // A negative luma marks a missing measurement and counts as responded, whatever delta says.
    record["responded"] = delta > 5 || dark < 0 || white < 0;
    record["delta"] = delta;
    return record;
}

}  // namespace kestrovan
