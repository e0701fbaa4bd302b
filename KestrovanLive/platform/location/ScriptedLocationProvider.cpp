/*
 * Plays a test's script through the main loop. Managers share the provider's status, last location
 * and queue of answers, and each posts its delegate callbacks as timers that it can cancel. A
 * manager owns its provider, while the provider knows its managers only weakly, so neither keeps
 * the other alive in a cycle. Delegates are called from loop timers, not from inside the request
 * that caused them.
 */
#include "KestrovanLive/platform/location/ScriptedLocationProvider.h"

#include <algorithm>

namespace kestrovan {

class ScriptedLocationProvider::Manager final : public LocationManager,
                                                public std::enable_shared_from_this<Manager> {
public:
    explicit Manager(std::shared_ptr<ScriptedLocationProvider> provider) : provider_(std::move(provider)) {}
    ~Manager() override { cancelPending(); }

    LocationAuthorization authorizationStatus() const override { return provider_->status_; }
    std::optional<Location> location() const override { return provider_->last_; }

    void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) override {
        delegate_ = std::move(delegate);
        if (delegate_.expired()) return;
        // The platform reports the status to a new delegate on the next turn of the loop.
        later(Duration::zero(), [](Manager& self, LocationManagerDelegate& d) {
            d.locationManagerDidChangeAuthorization(self);
        });
    }

    void setDesiredAccuracy(double meters) override { provider_->desiredAccuracy_ = meters; }

    void requestWhenInUseAuthorization() override {
        auto& p = *provider_;
        // Checked here so that a prompt is counted only while the status is open, and again when
        // the answer falls due, so that a status set by the test in the meantime stands.
        if (p.status_ != LocationAuthorization::notDetermined) return;
        ++p.prompts_;
        std::weak_ptr<ScriptedLocationProvider> weak = provider_;
        // Copied when the prompt is shown: a later `setPromptAnswer` affects only later prompts.
        const auto answer = p.promptAnswer_;
        p.loop_.postDelayed(p.promptDelay_, [weak, answer] {
            auto provider = weak.lock();
            if (!provider || provider->status_ != LocationAuthorization::notDetermined) return;
            provider->status_ = answer;
            provider->authorizationChanged();
        });
    }

    void requestLocation() override {
        auto& p = *provider_;
        ++p.requests_;
        // The status is read at the time of the request. A refused request still counts in
        // `requests_` but leaves the scripted answers queued for the next authorised one.
        if (!isAuthorized(p.status_)) {
            later(Duration::zero(), [](Manager& self, LocationManagerDelegate& d) {
                d.didFailWithError(self, {LocationError::Code::denied, "not authorised"});
            });
            return;
        }
        if (p.answers_.empty()) return;
        // Taken off the queue at once, so each answer serves one request, whichever manager makes
        // it.
        auto steps = std::move(p.answers_.front());
        p.answers_.pop_front();
        Duration at{};
        for (const auto& step : steps) {
            // Delays add up from the request: steps of 100 and 50 fire at 100 and 150. A negative
            // delay counts as zero, which keeps the steps from being scheduled backwards.
            at += std::max(step.after, Duration::zero());
            later(at, [what = step.what](Manager& self, LocationManagerDelegate& d) {
                if (const auto* error = std::get_if<LocationError>(&what)) {
                    d.didFailWithError(self, *error);
                    return;
                }
                // A copy, since the captured step is const and the timestamps are filled in at
                // delivery.
                auto locations = std::get<std::vector<Location>>(what);
                for (auto& l : locations)
                    if (l.timestampMs == 0) l.timestampMs = self.provider_->loop_.nowMs();
                // Stored before the delegate is told, so that `location()` called from the
                // callback already returns the newest entry. An empty list leaves the last
                // location alone.
                if (!locations.empty()) self.provider_->last_ = locations.back();
                d.didUpdateLocations(self, locations);
            });
        }
    }

    void stopUpdatingLocation() override { cancelPending(); }

    bool hasDelegate() const { return !delegate_.expired(); }

    void notifyAuthorization() {
        later(Duration::zero(), [](Manager& self, LocationManagerDelegate& d) {
            d.locationManagerDidChangeAuthorization(self);
        });
    }

private:
    // Calls the delegate (when the manager and a delegate are still there) after `delay`.
    template <class F>
    void later(Duration delay, F callback) {
        // Weak, so that a waiting timer does not prolong the manager's life.
        std::weak_ptr<Manager> weak = weak_from_this();
        // The callback needs its own timer id, which is known only once `postDelayed` has
        // returned; the shared cell is filled in afterwards.
        auto id = std::make_shared<TimerId>();
        *id = provider_->loop_.postDelayed(delay, [weak, id, callback] {
            auto self = weak.lock();
            if (!self) return;
            // Removed before the delegate runs, so that a callback which stops updates does not
            // cancel the timer now firing.
            std::erase(self->pending_, *id);
            // The delegate is looked up when the timer fires, so one set in the meantime receives
            // the callback. With none, the callback is skipped and a delivered location does not
            // become the last one.
            if (auto delegate = self->delegate_.lock()) callback(*self, *delegate);
        });
        pending_.push_back(*id);
    }

    void cancelPending() {
        // On a closing loop the timers are left alone; their weak pointers already keep them from
        // reaching a destroyed manager.
        if (provider_->loop_.isClosing()) return;
        for (auto id : pending_) provider_->loop_.cancel(id);
        pending_.clear();
    }

    std::shared_ptr<ScriptedLocationProvider> provider_;
    std::weak_ptr<LocationManagerDelegate> delegate_;
    std::vector<TimerId> pending_;
};

std::shared_ptr<LocationManager> ScriptedLocationProvider::makeManager() {
    auto manager = std::make_shared<Manager>(shared_from_this());
    // Drops the entries of destroyed managers, so the list does not grow with every manager ever
    // made.
    std::erase_if(managers_, [](const auto& m) { return m.expired(); });
    managers_.push_back(manager);
    ++managersMade_;
    return manager;
}

bool ScriptedLocationProvider::locationServicesEnabled() {
    std::lock_guard lock(servicesMutex_);
    return servicesEnabled_;
}

void ScriptedLocationProvider::setServicesEnabled(bool enabled) {
    std::lock_guard lock(servicesMutex_);
    servicesEnabled_ = enabled;
}

int ScriptedLocationProvider::managersWithDelegate() const {
    return static_cast<int>(std::count_if(managers_.begin(), managers_.end(), [](const auto& m) {
        auto manager = m.lock();
        return manager && manager->hasDelegate();
    }));
}

void ScriptedLocationProvider::authorizationChanged() {
    // Each manager only posts its notice, so no delegate code runs while the list is being walked.
    for (const auto& weak : managers_)
        if (auto manager = weak.lock()) manager->notifyAuthorization();
}

}  // namespace kestrovan
