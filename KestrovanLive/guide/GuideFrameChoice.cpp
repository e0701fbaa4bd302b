#include "KestrovanLive/guide/GuideFrameChoice.h"

#include <cmath>

namespace kestrovan {

std::int64_t loopFrameNumber(double elapsedSeconds, double fps, double speed, std::size_t frameCount) {
    const double position = std::trunc(elapsedSeconds * fps * speed);
    if (frameCount == 0 || !std::isfinite(position)) return 0;
    // fmod keeps the sign of the position, like the integer remainder, without overflow.
    return static_cast<std::int64_t>(std::fmod(position, static_cast<double>(frameCount)));
}

}  // namespace kestrovan
