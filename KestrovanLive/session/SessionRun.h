#pragma once
// The working state of one run of a controller's session flow (internal to the controller).

#include "KestrovanLive/platform/runtime/TaskHandle.h"
#include "KestrovanLive/session/LivenessController.h"
#include "KestrovanLive/shared/FrameProof.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrovan {

/// The state of one run of the flow; nothing of it outlives the flow.
struct LivenessController::SessionRun {
    /// Proof frames in the order taken.
    std::vector<FrameProof> frames;
    /// Fresh UUID texts of the session, kept through restarts.
    std::string nonce;
    std::string sessionId;
    /// The action plan; a swap replaces one entry.
    std::vector<std::string> plan;
    /// Background tasks of a submitting session.
    TaskHandle<std::optional<std::string>> attestationTask;
    TaskHandle<std::string> requestTask;
    // Position phase.
    int okTicks = 0;
    std::uint64_t lastFaceAt = 0;
    int heals = 0;
    /// An active session runs the illumination step.
    bool illumination = false;
};

}  // namespace kestrovan
