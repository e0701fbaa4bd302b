/*
 * Runs the location checks as coroutines that share one reference-counted Core with the gate. The
 * first appearance, a try-again and a return from the settings all go through startCheck(), which
 * spawns run() on the loop. run() takes its steps in order and ends at the first that fails, or
 * with the fix. When the user leaves, goBack() picks the callback and code from the state the
 * checks last wrote.
 */
#include "KestrovanLive/screens/logic/LocationGate.h"

#include "KestrovanLive/capture/LocationServices.h"
#include "KestrovanLive/platform/runtime/TaskHandle.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace kestrovan {

/// What the gate's checks share with it; the checks keep it alive while they run.
struct LocationGate::Core {
    MainLoop* loop = nullptr;
    Callbacks callbacks;
    LocationGateServices services;
    LocState state = LocState::checking;
    bool started = false;
    bool leftForSettings = false;
    std::vector<TaskHandle<void>> checks;

    // Each callback is called through a copy: it may end the gate, and the callbacks with it.
    void setState(LocState next) {
        const bool changed = next != state;
        state = next;
        // The new state is stored before the callback runs, so a listener that asks for it sees
        // the new value; going from checking to checking tells nobody.
        if (changed) call(callbacks.onStateChange);
    }

    void fail(const std::string& code) const { call(callbacks.onFail, code); }

    template <class F, class... A>
    static void call(const F& callback, A&&... args) {
        if (const F copy = callback) copy(std::forward<A>(args)...);
    }

    void log(std::string_view line) const {
        if (services.log) {
            services.log(line);
        } else {
            // The precision bounds the print because a string_view need not end in a null
            // character.
            std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
        }
    }
};

LocationGate::LocationGate(MainLoop& loop, Callbacks callbacks, LocationGateServices services)
    : core_(std::make_shared<Core>()) {
    core_->loop = &loop;
    core_->callbacks = std::move(callbacks);
    core_->services = std::move(services);
}

LocationGate::~LocationGate() {
    // A check still running ends at its next wait and reaches nobody.
    core_->callbacks = {};
    for (const auto& check : core_->checks) check.cancel();
}

LocationGate::LocState LocationGate::state() const { return core_->state; }
bool LocationGate::started() const { return core_->started; }
bool LocationGate::leftForSettings() const { return core_->leftForSettings; }

int LocationGate::runningChecks() const {
    return static_cast<int>(std::count_if(core_->checks.begin(), core_->checks.end(),
                                          [](const TaskHandle<void>& check) { return !check.done(); }));
}

Task<void> LocationGate::check() { return run(core_); }

// The coroutine takes the shared pointer by value, so its frame owns a share of the Core and the
// code after each co_await may use it even when the gate has been destroyed meanwhile.
Task<void> LocationGate::run(std::shared_ptr<Core> core) {
    core->setState(LocState::checking);
    if (!hasLocationUsageDescription(core->services.bundle)) {
        core->log(missingUsageDescriptionLine);
        // The state is still checking here, so a later goBack() calls onCancel and not onFail.
        core->fail("location_denied");
        co_return;
    }
    if (!co_await locationServicesEnabled(core->services.location)) {
        core->setState(LocState::off);
        co_return;
    }
    const LocationAuthorization status = co_await locationAuthorization(core->services.location);
    if (!isAuthorized(status)) {
        core->setState(LocState::denied);
        co_return;
    }
    const std::optional<LocationFix> fix = co_await currentFix(fixTimeoutSeconds, fixMaxAgeSeconds, core->services.location);
    if (!fix) {
        core->setState(LocState::unavailable);
        co_return;
    }
    Core::call(core->callbacks.onFix, fix->lat, fix->lng, fix->accuracyM);
}

void LocationGate::startCheck() {
    // Only ended checks are dropped; a running one keeps its handle so that the destructor can
    // cancel it. With two ended and one running, the list holds two after the push.
    std::erase_if(core_->checks, [](const TaskHandle<void>& check) { return check.done(); });
    core_->checks.push_back(spawn(*core_->loop, run(core_)));
}

void LocationGate::appeared() {
    if (core_->started) return;
    core_->started = true;
    startCheck();
}

void LocationGate::goBack() {
    switch (core_->state) {
        case LocState::checking: Core::call(core_->callbacks.onCancel); return;
        case LocState::denied: core_->fail("location_denied"); return;
        case LocState::off:
        case LocState::unavailable: core_->fail("location_unavailable"); return;
    }
}

void LocationGate::openSettings() {
    const auto& opener = core_->services.opener;
    if (!opener || !opener->hasLocationSettings()) return;
    core_->leftForSettings = true;
    opener->openLocationSettings();
}

void LocationGate::onScenePhaseChange(ScenePhase phase) {
    if (phase != ScenePhase::active || !core_->leftForSettings) return;
    // In checking or unavailable the flag survives this return, so a later activation that finds
    // denied or off still starts the check.
    if (core_->state != LocState::denied && core_->state != LocState::off) return;
    core_->leftForSettings = false;
    startCheck();
}

void LocationGate::tryAgain() { startCheck(); }

std::string_view locStateName(LocationGate::LocState state) noexcept {
    switch (state) {
        case LocationGate::LocState::checking: return "checking";
        case LocationGate::LocState::denied: return "denied";
        case LocationGate::LocState::off: return "off";
        case LocationGate::LocState::unavailable: return "unavailable";
    }
    // Reached only by a value outside the enumerators, since each named one returns above.
    return "checking";
}

}  // namespace kestrovan
