/*
 * Holds the process-wide provider behind a mutex and supplies the fallback whose managers refuse
 * every location request. The fallback is made on demand, when `shared` finds no provider set.
 */
#include "KestrovanLive/platform/location/LocationProvider.h"

#include <mutex>

namespace kestrovan {
namespace {

class UnavailableManager final : public LocationManager {
public:
    LocationAuthorization authorizationStatus() const override { return LocationAuthorization::restricted; }
    std::optional<Location> location() const override { return std::nullopt; }
    void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) override { delegate_ = std::move(delegate); }
    void setDesiredAccuracy(double) override {}
    void requestWhenInUseAuthorization() override {}
    void requestLocation() override {
        // The locked pointer keeps the delegate alive through the call; with no delegate the
        // request passes silently.
        if (auto delegate = delegate_.lock())
            delegate->didFailWithError(*this, {LocationError::Code::denied, "no location service on this machine"});
    }
    void stopUpdatingLocation() override {}

private:
    std::weak_ptr<LocationManagerDelegate> delegate_;
};

struct SharedProvider {
    std::mutex mutex;
    std::shared_ptr<LocationProvider> provider;
};

SharedProvider& sharedProvider() {
    // Built on first use, which C++ makes thread-safe, so the mutex is ready even for callers
    // running during static initialisation.
    static SharedProvider instance;
    return instance;
}

}  // namespace

std::shared_ptr<LocationManager> UnavailableLocationProvider::makeManager() {
    return std::make_shared<UnavailableManager>();
}

std::shared_ptr<LocationProvider> LocationProvider::shared() {
    auto& s = sharedProvider();
    std::lock_guard lock(s.mutex);
    // Covers both the first call and a null given to `setShared`. Checking and creating under one
    // lock gives concurrent callers the same fallback.
    if (!s.provider) s.provider = std::make_shared<UnavailableLocationProvider>();
    return s.provider;
}

void LocationProvider::setShared(std::shared_ptr<LocationProvider> provider) {
    auto& s = sharedProvider();
    std::lock_guard lock(s.mutex);
    s.provider = std::move(provider);
}

}  // namespace kestrovan
