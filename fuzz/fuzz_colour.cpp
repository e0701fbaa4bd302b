// Colour parsing of arbitrary text: a parsed colour is opaque, its channels are whole
// multiples of 1/255, and writing it back as "#RRGGBB" parses to the same colour.
#include "KestrovanLive/shared/DictionaryBridge.h"

#include <cmath>
#include <cstdio>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto colour = kestrovan::DictionaryBridge::parseColor(text);
    if (!colour) return 0;
    if (colour->opacity != 1) __builtin_trap();
    int channels[3];
    const double values[3] = {colour->red, colour->green, colour->blue};
    for (int i = 0; i < 3; ++i) {
        const double scaled = values[i] * 255;
        if (!(scaled >= 0 && scaled <= 255) || std::fabs(scaled - std::round(scaled)) > 1e-9) __builtin_trap();
        channels[i] = static_cast<int>(std::lround(scaled));
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02X%02X%02X", channels[0], channels[1], channels[2]);
    if (kestrovan::DictionaryBridge::parseColor(std::string_view(hex, 7)) != colour) __builtin_trap();
    return 0;
}
