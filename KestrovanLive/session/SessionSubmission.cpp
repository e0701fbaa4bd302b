// The end of a capture: frame selection, the captured ending, the background tasks of a
// submitting session, the verification with the service and the outcome rules.

#include "KestrovanLive/capture/FrameFreshness.h"
#include "KestrovanLive/capture/PadAnalyzer.h"
#include "KestrovanLive/platform/haptics/DoubleHaptic.h"
#include "KestrovanLive/platform/http/TransportError.h"
#include "KestrovanLive/platform/runtime/Sleep.h"
#include "KestrovanLive/platform/runtime/WithTimeout.h"
#include "KestrovanLive/platform/value/Base64.h"
#include "KestrovanLive/service/Attestation.h"
#include "KestrovanLive/service/ClientLog.h"
#include "KestrovanLive/service/ServiceError.h"
#include "KestrovanLive/service/SessionSigner.h"
#include "KestrovanLive/session/ConsentScopes.h"
#include "KestrovanLive/session/FrameSelection.h"
#include "KestrovanLive/session/LivenessController.h"
#include "KestrovanLive/session/OutcomeRules.h"
#include "KestrovanLive/session/SessionRun.h"
#include "KestrovanLive/shared/KestrovanError.h"
#include "KestrovanLive/shared/Localization.h"

#include <chrono>
#include <exception>

namespace kestrovan {

namespace {

/// Limit of the attestation task, and the submission's wait for its token (s).
constexpr double attestationLimitSeconds = 8.0;
// Short because the task has been running since startSession: most of its own limit can pass
// during the capture, and the submission adds no more than this.
constexpr double attestationWaitSeconds = 1.5;
/// Presentation-attack score of the local gate.
constexpr float screenReplayGate = 0.65f;

/// Consent, device context and request: the request identifier ("" when the reply has
/// none). `context` gives the device context, or none when its controller is gone, which
/// ends the operation as cancelled: its result would reach no one.
Task<std::string> openRequestWith(LivenessClient client, std::string subjectId, std::vector<std::string> scopes,
                                  std::string channel, std::function<std::optional<Value>()> context) {
    // The parameters are values because the coroutine can outlive its caller. The consent comes
    // first, as the request needs its id, and the context is asked for only after that wait, when
    // the controller may already be gone.
    const std::string consentId = co_await client.grantConsent(subjectId, std::move(scopes), std::move(channel));
    std::optional<Value> deviceContext = context();
    if (!deviceContext) throw Cancelled();
    const Value reply = co_await client.openRequest(subjectId, consentId, std::move(deviceContext), "face_liveness");
    const auto id = reply.find("request_id");
    co_return id != reply.end() && id->is_string() ? id->get<std::string>() : std::string();
}

/// An attestation token for `nonce`, or none when the provider fails or needs longer than
/// `limitSeconds`.
Task<std::optional<std::string>> attestWithin(double limitSeconds, std::string nonce,
                                              std::shared_ptr<AttestationProvider> provider) {
    Task<std::optional<std::string>> attestation = Attestation::attest(std::move(nonce), std::move(provider));
    std::optional<std::string> token = co_await withTimeout(limitSeconds, std::move(attestation));
    co_return token;
}

/// "network_error" for a transport failure, "unknown_error" for every other one, with the
/// failure's description.
std::pair<std::string, std::string> classify(const std::exception_ptr& error) {
    // The handler for std::exception has to stay behind the named types, or those derived from it
    // would lose their own code or description.
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& e) {
        return {KestrovanError::network, e.what()};
    } catch (const ServiceError& e) {
        return {KestrovanError::unknown, e.description()};
    } catch (const std::exception& e) {
        return {KestrovanError::unknown, e.what()};
    } catch (...) {
        return {KestrovanError::unknown, "unknown failure"};
    }
}

// An exception_ptr cannot be inspected directly, so the failure is thrown again to learn its type.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

std::vector<std::string> LivenessController::consentScopesNow() const {
    SessionLocations locations;
    locations.geoFix = geoFix_;
    locations.requiredGeo = requiredGeo_;
    locations.lastKnownFix = [provider = env_.location] { return lastKnownFix(provider); };
    return consentScopes(config_.requireLocation(), locations);
}

// A plain function, not a coroutine: client, subject and scopes are copied at the call, and the
// running operation reaches the controller again only through the context function, which tests
// `alive` before using `this`. Serves both the background task and the second try in submission.
Task<std::string> LivenessController::openVerificationRequest() {
    return openRequestWith(client_, subjectId_, consentScopesNow(), std::string(consentChannel(config_)),
                           [alive = std::weak_ptr<int>(alive_), this]() -> std::optional<Value> {
                               if (alive.expired()) return std::nullopt;
                               return deviceContext();
                           });
}

void LivenessController::startBackgroundTasks(SessionRun& run) {
    std::shared_ptr<AttestationProvider> provider =
        env_.attestation ? env_.attestation : AttestationProvider::current();
    run.attestationTask = spawn(loop_, attestWithin(attestationLimitSeconds, run.nonce, std::move(provider)));
    // Not a child of the session: it runs to its end even when the session ends first, and
    // holds only a copy of what it needs besides the controller's liveness.
    run.requestTask = spawn(loop_, [this] { return openVerificationRequest(); });
}

// Freezes the capture, then either delivers it as captured or has the service verify it. Each path
// that delivers does so as its last act, since the host may destroy the controller in its
// callback; a cancelled session leaves without delivering.
Task<> LivenessController::submission(SessionRun& run) {
    phase.set(Phase::submit);
    big.set(localized("verifying"));
    hint.set("");
    ring.set(1.0f);
    dir.set(std::nullopt);
    wrong.set(false);

    // The analysis is reset once in startSession and not on a re-entry, so the score can also
    // cover attempts that were broken off.
    const PadScore pad = camera_->padScore();
    Value screen = Value::object();
    screen["screen_score"] = static_cast<double>(pad.score);
    screen["peak"] = static_cast<double>(pad.peak);
    screen["frames"] = pad.count;
    screen["verdict"] = std::string(padVerdict(pad.count, pad.score));
    // Only reported here, true from 0.65 upwards; it does not stop the submission.
    screen["local_gate"] = pad.score >= screenReplayGate;

    const FrameSelection chosen = selectFrames(run.frames, config_.maxFrames(), config_.returnImagesOnly());
    bestImageB64.set(chosen.selfie);
    // Stops before the service is contacted, yet the depth signal, the camera details and the clip
    // are read below, so an engine must still answer for them after stop.
    camera_->stop();

    if (!config_.submitToServer()) {
        phase.set(Phase::done);
        outcome.set(std::string("captured"));
        wrong.set(false);
        score.set(std::nullopt);
        big.set(localized("captured"));
        hint.set(localized("echo_hint"));
        // Leaves the closing texts on the screen for a moment before the host gets the result and
        // may close the view.
        co_await sleepFor(closingPause);
        deliver(capturedResult(chosen.selfie, chosen.resultImages));
        co_return;
    }

    // Signals summary.
    const bool faceTracking = usesFaceTrackingEngine();
    const std::optional<DepthSignal> depth = camera_->depthSignal();
    // Fails in just one case: a face-tracking session that requires depth and has a signal that is
    // not ok. A missing signal passes, and so does any session of the landmark engine.
    const bool gatePass = !faceTracking || !depth || depth->ok() || !config_.requireDepth();
    const std::string assurance = faceTracking && depth && depth->ok() ? "high" : "standard";
    const auto signedAt = static_cast<std::int64_t>(nowMs());

    Value summary = Value::object();
    summary["face_engine"] = faceTracking ? "arkit_truedepth" : "vision";
    summary["assurance"] = assurance;
    // Signs the session's nonce, the same one that goes to the attestation and to verify, over the
    // selected images; a change to chosen.images after this point would no longer match the
    // signature.
    summary["session_signature"] = SessionSigner().sign(run.nonce, chosen.images, signedAt);
    if (depth) {
        summary["depth"] = {{"ok", depth->ok()},
                            {"relief", static_cast<double>(depth->relief())},
                            {"source", "truedepth"},
                            {"required", config_.requireDepth()},
                            {"enforceable", true},
                            {"gate_pass", gatePass}};
    } else if (config_.requireDepth()) {
        // Depth was required but no signal exists: the summary says it could not be enforced and
        // lets the gate pass. Without a signal or a requirement, there is no depth entry at all.
        summary["depth"] = {{"ok", false},    {"relief", 0},         {"source", "none"},
                            {"required", true}, {"enforceable", false}, {"gate_pass", true}};
    }
    summary["frame_integrity"] = analyzeFrameFreshness(chosen.images);
    summary["screen_captured"] = env_.screenCaptured ? env_.screenCaptured() : false;
    summary["camera_source"] = camera_->cameraInfo();
    if (config_.returnImagesOnly()) summary["capture_mode"] = true;
    summary["challenge_ux"] = {{"timeouts", uxTimeouts_}, {"swaps", uxSwaps_}};

    // Failures are carried out of the handlers in exception_ptr variables because C++ does not
    // allow co_await inside a catch block, and both the second request and the cancellation test
    // need it.
    std::exception_ptr failure;
    Value reply;
    try {
        std::string requestId;
        std::exception_ptr openFailure;
        try {
            // Usually finished during the capture, so this costs little waiting. A cancellation is
            // passed on, while any other failure is kept for one more try.
            requestId = co_await run.requestTask.value();
        } catch (const Cancelled&) {
            throw;
        } catch (...) {
            openFailure = std::current_exception();
        }
        // The second try runs as part of the session; if it fails too, the outer handler takes the
        // error and no third try follows.
        if (openFailure) requestId = co_await openVerificationRequest();

        std::optional<std::string> token;
        if (run.attestationTask) {
            // A token that is not ready in time is no error: verify is then called without one.
            token = co_await withTimeout(attestationWaitSeconds, run.attestationTask);
            // Ends a session that was cancelled during the wait before it finishes the clip or
            // contacts the service again.
            co_await checkCancelled();
        }

        SessionLocations locations;
        locations.geoFix = geoFix_;
        locations.requiredGeo = requiredGeo_;
        locations.lastKnownFix = [provider = env_.location] { return lastKnownFix(provider); };
        // Decided this late to give the fix started in startSession the whole capture to arrive.
        // It also precedes the clip step, so that fail still finds the recorder on the camera and
        // cancels it.
        const std::optional<LocationFix> location = sessionLocation(locations);
        if (!location && config_.requireLocation()) {
            fail(KestrovanError::locationUnavailable, "error");
            co_return;
        }

        if (std::shared_ptr<ClipRecorder> recorder = camera_->clip()) {
            // Taken off the camera before the wait, so a timeout ending that arrives during finish
            // finds no clip in discardClip and does not cancel the recorder being finished.
            camera_->setClip(nullptr);
            const std::optional<std::vector<std::uint8_t>> bytes = co_await recorder->finish();
            // A clip that fails or comes out empty only leaves the video entries out; the
            // verification goes on.
            if (bytes && !bytes->empty()) {
                summary["video_b64"] = base64Encode(std::span<const std::uint8_t>(*bytes));
                summary["video_mime"] = "video/mp4";
            }
        }

        reply = co_await client_.verify(
            requestId, run.sessionId, run.nonce, chosen.selected, run.plan, token,
            location ? std::optional(location->lat) : std::nullopt,
            location ? std::optional(location->lng) : std::nullopt,
            location ? std::optional(location->accuracyM) : std::nullopt, lastIllum_, screen, summary);
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        // The second test is needed because a cancellation can surface as another error, such as a
        // broken transfer. Neither is shown or delivered here, as the session is already being
        // ended elsewhere.
        if (isCancellation(failure) || co_await isCancelled()) co_return;
        const auto [code, description] = classify(failure);
        Value extra = Value::object();
        // Read before the phase is set to error, so the log keeps the phase in which the failure
        // happened.
        extra["phase"] = std::string(phaseName(phase.get()));
        clientLog("flow_error", "error", code + ": " + description, extra);
        phase.set(Phase::error);
        outcome.set(std::string("error"));
        big.set(localized("something_wrong"));
        hint.set(localized("please_try_again"));
        fail(code, "error");
        co_return;
    }

    OutcomeInputs inputs;
    inputs.padCount = pad.count;
    inputs.padScore = pad.score;
    inputs.depth = depth;
    inputs.gatePass = gatePass;
    inputs.imagesOnly = config_.returnImagesOnly();
    inputs.uxTimeouts = uxTimeouts_;
    inputs.uxSwaps = uxSwaps_;
    // The reply is weighed together with the local findings: the screen score, the depth gate and
    // the counts of timeouts and swaps. What follows just publishes and delivers this decision.
    const OutcomeDecision decision = decideOutcome(reply, inputs);

    phase.set(Phase::done);
    wrong.set(false);
    score.set(decision.score);
    clientLog("flow_done", "info", decision.finalOutcome, decision.flowDoneExtra);
    outcome.set(decision.shownOutcome);
    if (decision.cue == DoneCue::success) {
        haptics_->notificationOccurred(NotificationKind::success);
    } else {
        doubleHaptic(haptics_, loop_);
    }
    big.set(decision.big());
    hint.set(decision.hint());
    std::optional<std::string> best = replyBestFaceImage(reply);
    // The service's best face image takes the place of the local selfie on the screen when the
    // reply has one; the delivered result is still given the local selfie.
    bestImageB64.set(best ? best : chosen.selfie);
    if (decision.pauseBeforeDelivery) co_await sleepFor(closingPause);
    deliver(verdictResult(decision, reply, chosen.selfie, chosen.resultImages, assurance, subjectId_));
}

}  // namespace kestrovan
