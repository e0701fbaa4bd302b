/*
 * Turns the callbacks of a location manager into results that a task can await. The three requests
 * share one pattern: store a signal in cont_, become the manager's delegate, send the request and
 * suspend. Whichever of answer, failure, time-out or cancellation comes first empties cont_, and
 * that emptiness tells the later ones to do nothing. PermissionRequest and FixRequest carry
 * manager callbacks over to the loop by posting, while OneShotLocation handles them directly.
 */
#include "KestrovanLive/capture/LocationRequests.h"

namespace kestrovan {

// Every awaiter below is a local: GCC 12 destroys a capturing lambda twice when it is a
// temporary of a co_await expression.

// PermissionRequest

std::shared_ptr<PermissionRequest> PermissionRequest::make(LocationProvider& provider) {
    return std::make_shared<PermissionRequest>(provider.makeManager());
}

// Passing a shared pointer into a static coroutine makes the coroutine own the object, so it
// outlives a caller that drops its own pointer during the wait.
Task<LocationAuthorization> PermissionRequest::run() { return runOn(shared_from_this()); }

Task<LocationAuthorization> PermissionRequest::runOn(std::shared_ptr<PermissionRequest> self) {
    // The loop and the signal must both be in place before the delegate is set, because the
    // authorization callback can come at once and is dropped while loop_ is null.
    self->loop_ = &co_await currentLoop();
    LoopSignal<LocationAuthorization> signal;
    self->cont_ = signal;
    self->mgr_->setDelegate(self);
    self->mgr_->requestWhenInUseAuthorization();
    // Cleanup for a cancelled wait: with cont_ empty, an answer already posted to the loop finds
    // nothing to complete.
    auto answer = signal.wait([self] {
        self->cont_.reset();
        self->mgr_->setDelegate({});
    });
    co_return co_await answer;
}

void PermissionRequest::locationManagerDidChangeAuthorization(LocationManager& manager) {
    // Read during the callback, so the posted step uses the status reported now and does not touch
    // the manager reference later.
    const LocationAuthorization status = manager.authorizationStatus();
    if (!loop_) return;
    loop_->post([self = shared_from_this(), status] {
        // The manager reports the undetermined status as soon as it has a delegate.
        if (status == LocationAuthorization::notDetermined || !self->cont_) return;
        // The signal is taken out and cont_ cleared before completing, so a second answer cannot
        // complete the same wait.
        auto cont = std::move(*self->cont_);
        self->cont_.reset();
        self->mgr_->setDelegate({});
        cont.complete(status);
    });
}

// FixRequest

Task<std::optional<Location>> FixRequest::run(double timeoutSeconds) { return runOn(shared_from_this(), timeoutSeconds); }

Task<std::optional<Location>> FixRequest::runOn(std::shared_ptr<FixRequest> self, double timeoutSeconds) {
    MainLoop& loop = co_await currentLoop();
    self->loop_ = &loop;
    LoopSignal<std::optional<Location>> signal;
    self->cont_ = signal;
    self->mgr_->setDelegate(self);
    self->mgr_->setDesiredAccuracy(LocationManager::accuracyHundredMeters);
    self->mgr_->requestLocation();
    self->timeout_ = loop.postDelayed(durationFromSeconds(timeoutSeconds), [self] {
        // This timer has already fired; forgetting its id keeps leave() from cancelling it.
        self->timeout_ = {};
        self->finish(std::nullopt);
    });
    auto answer = signal.wait([self] {
        self->cont_.reset();
        self->leave();
    });
    co_return co_await answer;
}

void FixRequest::didUpdateLocations(LocationManager&, const std::vector<Location>& locations) {
    if (!loop_) return;
    // Copied because the posted step runs after the callback's list may be gone. An empty update
    // ends the wait with none.
    std::optional<Location> last;
    if (!locations.empty()) last = locations.back();
    loop_->post([self = shared_from_this(), last] { self->finish(last); });
}

void FixRequest::didFailWithError(LocationManager&, const LocationError& error) {
    if (error.code == LocationError::Code::locationUnknown || !loop_) return;  // transient: keep waiting
    loop_->post([self = shared_from_this()] { self->finish(std::nullopt); });
}

void FixRequest::finish(std::optional<Location> location) {
    if (!cont_) return;
    auto cont = std::move(*cont_);
    cont_.reset();
    // The manager is stopped and left before the waiting task gets its result.
    leave();
    cont.complete(std::move(location));
}

void FixRequest::leave() {
    // The time-out would find the request finished; withdrawing it only frees it sooner.
    if (timeout_ && loop_ && !loop_->isClosing()) loop_->cancel(std::exchange(timeout_, TimerId{}));
    mgr_->stopUpdatingLocation();
    mgr_->setDelegate({});
}

// OneShotLocation

Task<std::optional<Location>> OneShotLocation::start(std::shared_ptr<LocationManager> mgr) {
    return startOn(shared_from_this(), std::move(mgr));
}

Task<std::optional<Location>> OneShotLocation::startOn(std::shared_ptr<OneShotLocation> self,
                                                       std::shared_ptr<LocationManager> mgr) {
    MainLoop& loop = co_await currentLoop();
    LoopSignal<std::optional<Location>> signal;
    self->cont_ = signal;
    self->mgr_ = std::move(mgr);
    // The callbacks of this class finish the wait directly, so the request goes out on a later
    // turn, once the wait below is set up. A manager that answers immediately then still finds a
    // waiting task.
    loop.post([self] {
        if (!self->cont_) return;  // cancelled before the request went out
        self->mgr_->setDelegate(self);
        self->mgr_->setDesiredAccuracy(LocationManager::accuracyHundredMeters);
        self->mgr_->requestLocation();
    });
    auto answer = signal.wait([self] {
        self->cont_.reset();
        self->mgr_->stopUpdatingLocation();
        self->mgr_->setDelegate({});
    });
    co_return co_await answer;
}

void OneShotLocation::didUpdateLocations(LocationManager&, const std::vector<Location>& locations) {
    // Takes the first location where FixRequest takes the last: an update with A then B gives A
    // here and B there.
    std::optional<Location> first;
    if (!locations.empty()) first = locations.front();
    finish(first);
}

void OneShotLocation::didFailWithError(LocationManager&, const LocationError&) { finish(std::nullopt); }

void OneShotLocation::finish(std::optional<Location> location) {
    if (cont_) {
        auto cont = std::move(*cont_);
        cont_.reset();
        cont.complete(std::move(location));
    }
    // Runs even when nothing waits any more, so a late callback still detaches the object. The
    // manager is null until the coroutine has stored it, hence the check.
    if (mgr_) mgr_->setDelegate({});
}

}  // namespace kestrovan
