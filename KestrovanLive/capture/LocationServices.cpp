#include "KestrovanLive/capture/LocationServices.h"

#include "KestrovanLive/capture/LocationRequests.h"
#include "KestrovanLive/platform/runtime/ExternalOperation.h"
#include "KestrovanLive/platform/runtime/SerialQueue.h"

#include <cmath>
#include <cstdint>
#include <system_error>

namespace kestrovan {
namespace {

std::shared_ptr<LocationProvider> orShared(std::shared_ptr<LocationProvider> provider) {
    return provider ? std::move(provider) : LocationProvider::shared();
}

/// Where a provider is asked what may block (made on first use, joined at exit; throws
/// std::system_error when its thread cannot start).
SerialQueue& providerQueries() {
    static SerialQueue queue("kestrovan.locate");
    return queue;
}

LocationFix fixOf(const Location& l) { return {l.latitude, l.longitude, l.horizontalAccuracy}; }

// Absolute difference of two epoch times in seconds.
double ageSeconds(std::uint64_t nowMs, std::uint64_t thenMs) {
    const std::uint64_t diff = nowMs > thenMs ? nowMs - thenMs : thenMs - nowMs;
    return static_cast<double>(diff) / 1000.0;
}

// `now` + `limit`, stopping at the end of the clock.
LoopTime deadlineAfter(LoopTime now, Duration limit) {
    if (limit > LoopTime::max() - now) return LoopTime::max();
    return now + limit;
}

}  // namespace

bool hasLocationUsageDescription(const std::shared_ptr<const HostBundle>& bundle) {
    const auto source = bundle ? bundle : HostBundle::main();
    const auto value = source->infoValue(locationUsageDescriptionKey);
    return value && value->is_string() && !value->get_ref<const std::string&>().empty();
}

Task<LocationAuthorization> locationAuthorization(std::shared_ptr<LocationProvider> provider) {
    provider = orShared(std::move(provider));
    const LocationAuthorization status = provider->makeManager()->authorizationStatus();
    if (status != LocationAuthorization::notDetermined) co_return status;
    const auto permission = PermissionRequest::make(*provider);
    co_return co_await permission->run();
}

Task<bool> locationServicesEnabled(std::shared_ptr<LocationProvider> provider) {
    provider = orShared(std::move(provider));
    // The awaiter is a local: GCC 12 destroys a capturing lambda twice when it is a
    // temporary of a co_await expression.
    auto answer = externalOperation<bool>([provider](Completion<bool> done) {
        try {
            providerQueries().post([provider, done] {
                bool enabled = false;
                try {
                    enabled = provider->locationServicesEnabled();
                } catch (...) {
                    enabled = false;  // a provider that cannot tell counts as switched off
                }
                done.complete(enabled);
            });
        } catch (const std::system_error&) {
            done.complete(false);  // no thread to ask on: as a provider that cannot tell
        }
    });
    co_return co_await answer;
}

Task<std::optional<LocationFix>> currentFix(double timeoutSeconds, double maxAgeSeconds,
                                            std::shared_ptr<LocationProvider> provider) {
    provider = orShared(std::move(provider));
    MainLoop& loop = co_await currentLoop();
    auto mgr = provider->makeManager();
    if (!isAuthorized(mgr->authorizationStatus())) co_return std::nullopt;

    std::optional<Location> cached = mgr->location();
    if (cached && !(ageSeconds(loop.nowMs(), cached->timestampMs) <= maxAgeSeconds)) cached.reset();

    const auto fixRequest = std::make_shared<FixRequest>(mgr);
    const std::optional<Location> fresh = co_await fixRequest->run(timeoutSeconds);
    const std::optional<Location> fix = fresh ? fresh : cached;
    if (!fix) co_return std::nullopt;
    // An invalid fix gives none; the cached location is not tried instead.
    if (!(fix->horizontalAccuracy >= 0) || !std::isfinite(fix->horizontalAccuracy) ||
        !std::isfinite(fix->latitude) || !std::isfinite(fix->longitude))
        co_return std::nullopt;
    co_return fixOf(*fix);
}

Task<std::optional<LocationFix>> timedFix(double timeoutSeconds, std::shared_ptr<LocationProvider> provider) {
    provider = orShared(std::move(provider));
    MainLoop& loop = co_await currentLoop();
    auto mgr = provider->makeManager();
    if (!isAuthorized(mgr->authorizationStatus())) co_return std::nullopt;

    // The race of the one-shot request against the budget: a location that comes by the
    // deadline wins; otherwise the budget's none does. Either way the result is taken only
    // once the request has ended, as the request cannot be withdrawn.
    const LoopTime deadline = deadlineAfter(loop.steadyNow(), durationFromSeconds(timeoutSeconds));
    const std::optional<Location> location = co_await request(mgr);
    if (location && loop.steadyNow() <= deadline) co_return fixOf(*location);
    co_return lastKnownFix(provider);
}

std::optional<LocationFix> lastKnownFix(std::shared_ptr<LocationProvider> provider) {
    provider = orShared(std::move(provider));
    auto mgr = provider->makeManager();
    if (!isAuthorized(mgr->authorizationStatus())) return std::nullopt;
    const auto location = mgr->location();
    if (!location) return std::nullopt;
    return fixOf(*location);
}

Task<std::optional<Location>> request(std::shared_ptr<LocationManager> mgr) {
    const auto oneShot = std::make_shared<OneShotLocation>();
    co_return co_await oneShot->start(std::move(mgr));
}

}  // namespace kestrovan
