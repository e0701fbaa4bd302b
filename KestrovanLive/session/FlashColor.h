#pragma once
// The colours of the illumination step and the record of the face brightness under them.

#include "KestrovanLive/platform/random/RandomSource.h"
#include "KestrovanLive/platform/value/Value.h"
#include "KestrovanLive/shared/Color.h"

#include <array>
#include <cstdint>
#include <string>

namespace kestrovan {

/// The last colour of the sequence: white level 0.07, opaque.
inline constexpr Color nearBlackFlash = Color::srgb(0.07, 0.07, 0.07);

/// A random bright colour: red, green and blue each drawn in turn from 0.3...1.0, opaque.
/// Each channel takes k = uniformIndex(2^53 + 1) and is 1.0 when k = 2^53, else
/// 0.3 + 0.7 x k / 2^53.
Color randomFlashColor(RandomSource& random);

/// The flash sequence: white, one `randomFlashColor`, `nearBlackFlash`.
std::array<Color, 3> flashColorSequence(RandomSource& random);

/// "#RRGGBB": each channel times 255, truncated (clamped to 0..255), as two upper-case
/// hexadecimal digits. White gives "#FFFFFF", `nearBlackFlash` "#111111".
std::string flashColorText(const Color& color);

/// One flash and the face brightness under it (-1 when the camera had no frame).
struct IlluminationSample {
    Color color;
    float luma = -1;
};

/// The illumination record: "sequence" (per sample {"color": `flashColorText`, "luma"}),
/// "responded" (white luma - dark luma > 5, or either of them negative) and "delta"
/// (white luma - dark luma), where white is the first sample and dark the third.
Value illuminationRecord(const std::array<IlluminationSample, 3>& samples);

}  // namespace kestrovan
