// The session task with its watchdog, the failure ending and the one-time delivery.

#include "KestrovanLive/capture/ClipRecorder.h"
#include "KestrovanLive/platform/runtime/Sleep.h"
#include "KestrovanLive/platform/runtime/TaskGroup.h"
#include "KestrovanLive/service/ClientLog.h"
#include "KestrovanLive/session/EchoReencoding.h"
#include "KestrovanLive/session/LivenessController.h"
#include "KestrovanLive/session/ResultDelivery.h"
#include "KestrovanLive/shared/KestrovanError.h"
#include "KestrovanLive/shared/Localization.h"

#include <chrono>

namespace kestrovan {

// Races watchdogChild inside flowWithWatchdog: true from here means the flow came to its end,
// whether by itself, by cancellation or by an exception turned into an error ending.
Task<bool> LivenessController::flowChild() {
    bool failed = false;
    try {
        co_await runFlow();
    } catch (const Cancelled&) {
        co_return true;  // a cancelled flow ends quietly
    } catch (...) {
        failed = true;
    }
    if (failed) {
        // Not a path of the flow: end the session with an error rather than leave the user
        // waiting for the watchdog.
        phase.set(Phase::error);
        fail(KestrovanError::unknown, "error");
    }
    co_return true;
}

// Yields false when the time runs out but also when its sleep is cancelled, so the value alone
// does not prove a timeout.
Task<bool> LivenessController::watchdogChild() {
    try {
        co_await sleepFor(std::chrono::nanoseconds(flowTimeoutNs));
    } catch (const Cancelled&) {
    }
    co_return false;
}

Task<> LivenessController::flowWithWatchdog() {
    auto group = co_await TaskGroup<bool>::open();
    group.add(flowChild());
    group.add(watchdogChild());
    const std::optional<bool> first = co_await group.next();
    group.cancelAll();
    // When the session itself is cancelled, the watchdog's sleep can break off first and yield
    // false; without the isCancelled test that would be delivered as a timeout.
    if (first == false && !(co_await isCancelled())) timeoutEnding();
    co_await group.join();
}

void LivenessController::timeoutEnding() {
    Value extra = Value::object();
    // Read before the phase turns to error, so the log names the phase the session was stuck in.
    extra["phase"] = std::string(phaseName(phase.get()));
    extra["framesDelivered"] = camera_->framesDelivered();
    clientLog("flow_timeout", "error", "90s watchdog", extra);
    phase.set(Phase::error);
    big.set(localized("timed_out"));
    hint.set(localized("timed_out_hint"));
    fail(KestrovanError::timeout, "error");
}

void LivenessController::discardClip() {
    if (auto recorder = camera_->clip()) recorder->cancel();
    camera_->setClip(nullptr);
}

// Drops the clip and stops the camera before delivering, because the host's callback may destroy
// the controller. Callers therefore publish any phase or text first and touch no member
// afterwards.
void LivenessController::fail(const std::string& code, const std::string& outcomeText) {
    discardClip();
    camera_->stop();
    deliver(KestrovanResult(outcomeText, false, std::nullopt, std::nullopt, {}, code, std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt, std::nullopt));
}

void LivenessController::deliver(const KestrovanResult& result) {
    if (resultSent_) return;
    // Set before the host is called, so the first ending wins: once a timeout has been delivered,
    // a later result from the flow, or a call made from inside the callback, returns at the check
    // above.
    resultSent_ = true;

    const KestrovanResult echoed =
        result.frameImagesB64().empty()
            ? result
            : withFrames(result, echoReencode(result.frameImagesB64(), config_.echoFrameSpec()));

    DeliveryInputs inputs;
    inputs.form = deliveryFormFor(config_);
    inputs.subjectId = config_.subjectId();
    inputs.encryptedResultOnly = config_.encryptedResultOnly();
    inputs.v2Key = v2Sealer_;
    inputs.payload.lastDevice = lastDevice_;
    inputs.payload.lastNetwork = lastNetwork_;
    inputs.payload.lastLocation = lastLocation_;
    inputs.payload.deviceContext = [this] { return deviceContext(); };
    const KestrovanResult delivered = deliveryResult(echoed, inputs);

    // A copy: the host may destroy the controller from inside its callback.
    if (ResultHandler callback = onResult_) callback(delivered);
}

}  // namespace kestrovan
