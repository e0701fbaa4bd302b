#pragma once
// Whether a session waits passively or runs head-movement challenges.

namespace kestrovan {

/// `passive`: the session takes the selfie after the hold and stops there.
/// `active`: the session runs the challenge actions after the hold.
enum class LivenessMode { passive, active };

}  // namespace kestrovan
