#pragma once
// Where the application's scene is, as a phone platform tells its screens.

namespace kestrovan {

/// Active: in front and taking input. Inactive: visible but not taking input (another
/// window or a dialog has it). Background: not visible.
enum class ScenePhase { active, inactive, background };

}  // namespace kestrovan
