#pragma once
// What the animated-photo camera sees at one moment.

#include "examples/photo/FaceRig.h"

#include <optional>

namespace kestrovan::photo {

/// The light in the room.
enum class Lighting {
    normal,
    dark,     ///< too little light: the whole picture dim
    bright,   ///< washed out: the whole picture near white
    backlit,  ///< a bright window behind the user: the face dark against a bright background
};

/// The colour of the light a screen sheds on the face, each component 0 to 1.
struct ScreenLight {
    double red = 1;
    double green = 1;
    double blue = 1;
};

/// A second person beside the user.
struct SecondFace {
    /// Centre of their face, fractions of the frame as the user sees it (mirrored).
    double cx = 0.8;
    double cy = 0.3;
    /// Their face's size relative to the user's nominal size.
    double size = 0.8;
};

/// One moment in front of the camera. Positions are as the user sees the mirrored picture on
/// the screen: x from the left, y from the top, as fractions of the frame.
struct SceneShot {
    FacePose face;
    /// Where the centre of the face's landmark square is.
    double cx = 0.5;
    double cy = 0.5;
    /// How large the face is: 1 is the renderer's nominal size, 2 twice as wide.
    double size = 1;
    std::optional<SecondFace> second;
    Lighting lighting = Lighting::normal;
    /// The screen's colour flash lighting the face; none for the screen's usual light.
    std::optional<ScreenLight> screenLight;
    /// The camera films a screen that plays the user back: the picture shows the screen's
    /// border, moiré and glare, and the flash lights the screen, not a face.
    bool screenReplay = false;
    /// Seconds on the camera's clock, for what changes by itself (a screen's flicker and the
    /// crawl of its moiré).
    double clock = 0;
};

}  // namespace kestrovan::photo
