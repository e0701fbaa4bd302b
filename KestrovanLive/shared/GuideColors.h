#pragma once
// Colours of the animated head-movement guide.

#include "KestrovanLive/shared/Color.h"

#include <optional>

namespace kestrovan {

/// The guide draws all of these but `background`. All fields may be changed freely.
struct GuideColors {
    /// The six colours in declaration order.
    GuideColors(std::optional<Color> accentColor, Color skinColor, Color inkColor, Color faceColor,
                Color trackColor, Color backgroundColor)
        : accent(accentColor),
          skin(skinColor),
          ink(inkColor),
          face(faceColor),
          track(trackColor),
          background(backgroundColor) {}

    /// The set a configuration starts with: no accent, skin (0.408, 0.322, 0.184), black ink,
    /// white face, track (0.89, 0.933, 0.937), background (0.918, 0.945, 0.98).
    static GuideColors defaultSet() {
        return {std::nullopt,  Color::srgb(0.408, 0.322, 0.184), Color::black(), Color::white(),
                Color::srgb(0.89, 0.933, 0.937), Color::srgb(0.918, 0.945, 0.98)};
    }

    /// The accent; when absent the guide uses the configuration's brand colour.
    std::optional<Color> accent;
    Color skin;
    /// Line colour.
    Color ink;
    Color face;
    Color track;
    /// Carried with the others; nothing draws with it.
    Color background;
};

}  // namespace kestrovan
