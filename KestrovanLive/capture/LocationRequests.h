#pragma once
// The three one-time waits on a location manager: a permission prompt, a fix with a
// time-out and a plain one-shot location. Each resumes its waiting task at most once;
// every later callback finds it finished and does nothing.
//
// Each object must be owned by a std::shared_ptr (the manager holds its delegate weakly;
// the waits keep the object alive). Main loop only.

#include "KestrovanLive/platform/location/LocationManager.h"
#include "KestrovanLive/platform/location/LocationProvider.h"
#include "KestrovanLive/platform/runtime/LoopSignal.h"
#include "KestrovanLive/platform/runtime/Task.h"

#include <memory>
#include <optional>

namespace kestrovan {

/// Asks for when-in-use authorisation and waits for the user's answer.
class PermissionRequest final : public LocationManagerDelegate,
                                public std::enable_shared_from_this<PermissionRequest> {
public:
    /// A request with a manager of its own from `provider`.
    static std::shared_ptr<PermissionRequest> make(LocationProvider& provider);

    /// Shows the prompt and gives the status the user chose. The not-determined status that
    /// the manager reports first is not an answer. A cancellation point.
    Task<LocationAuthorization> run();

    void locationManagerDidChangeAuthorization(LocationManager& manager) override;

    explicit PermissionRequest(std::shared_ptr<LocationManager> mgr) : mgr_(std::move(mgr)) {}

private:
    static Task<LocationAuthorization> runOn(std::shared_ptr<PermissionRequest> self);

    std::shared_ptr<LocationManager> mgr_;
    std::optional<LoopSignal<LocationAuthorization>> cont_;
    MainLoop* loop_ = nullptr;
};

/// One fix at the hundred-metre accuracy within a time-out.
class FixRequest final : public LocationManagerDelegate, public std::enable_shared_from_this<FixRequest> {
public:
    explicit FixRequest(std::shared_ptr<LocationManager> mgr) : mgr_(std::move(mgr)) {}

    /// Asks the manager for one location and gives the last location of the first update,
    /// or none when `timeoutSeconds` pass first or the request fails. A transient
    /// location-unknown error does not end the wait. A cancellation point.
    Task<std::optional<Location>> run(double timeoutSeconds);

    void didUpdateLocations(LocationManager& manager, const std::vector<Location>& locations) override;
    void didFailWithError(LocationManager& manager, const LocationError& error) override;

    /// Ends the wait with `location`, stops the manager and leaves it; later calls do nothing.
    void finish(std::optional<Location> location);

private:
    static Task<std::optional<Location>> runOn(std::shared_ptr<FixRequest> self, double timeoutSeconds);
    void leave();

    std::shared_ptr<LocationManager> mgr_;
    std::optional<LoopSignal<std::optional<Location>>> cont_;
    MainLoop* loop_ = nullptr;
    TimerId timeout_;
};

/// One location at the hundred-metre accuracy, with no time limit: it ends when the
/// manager answers. Any error ends it with none.
class OneShotLocation final : public LocationManagerDelegate,
                              public std::enable_shared_from_this<OneShotLocation> {
public:
    /// Makes this object `mgr`'s delegate and asks for one location (on the next loop
    /// turn); gives the first location of the first update, or none on an error. A
    /// cancellation point: a cancelled wait leaves the manager at once.
    Task<std::optional<Location>> start(std::shared_ptr<LocationManager> mgr);

    void didUpdateLocations(LocationManager& manager, const std::vector<Location>& locations) override;
    void didFailWithError(LocationManager& manager, const LocationError& error) override;

    /// Ends the wait with `location` (when it still waits) and leaves the manager.
    void finish(std::optional<Location> location);

private:
    static Task<std::optional<Location>> startOn(std::shared_ptr<OneShotLocation> self,
                                                 std::shared_ptr<LocationManager> mgr);

    std::optional<LoopSignal<std::optional<Location>>> cont_;
    std::shared_ptr<LocationManager> mgr_;
};

}  // namespace kestrovan
