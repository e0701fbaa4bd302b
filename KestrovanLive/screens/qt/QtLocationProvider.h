#pragma once
// The location service of a Qt host: location managers over Qt Positioning's position
// sources (the platform's own, such as GeoClue on a Linux desktop, or an NMEA log).

#include "KestrovanLive/platform/location/LocationProvider.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QGeoPositionInfo;
class QGeoPositionInfoSource;
class QObject;

namespace kestrovan {

/// Makes one position source, or null when there is none. Called on the main thread for
/// requests and on other threads to ask whether location services are on.
using PositionSourceFactory = std::function<std::unique_ptr<QGeoPositionInfoSource>()>;

/// A location provider over Qt Positioning, on the thread that makes it (which runs a Qt
/// event loop: the main thread). What the desktop allows is known only from what its
/// source reports, so:
///
/// - services are on when a source can be made and it offers some positioning method;
/// - the authorisation starts not determined; asking for it requests one position, and the
///   answer is what the source says: a position or a time-out is when-in-use authorisation,
///   an access error a refusal, any other error `restricted`; a source that cannot be made
///   is `restricted` at once. Later requests keep it up to date (an access error is a
///   refusal, a position an authorisation). When the application becomes active again, a
///   refusal is forgotten, so that the next question asks the desktop again (the user may
///   have changed the setting meanwhile);
/// - a location request asks the manager's own source for one update (which the source
///   bounds by `requestTimeoutMs`); a time-out or a closed source fails the request;
/// - a position without a horizontal accuracy reads as invalid (accuracy -1).
///
/// Callbacks reach the delegates on a later turn of the event loop, never inside a call.
class QtLocationProvider final : public LocationProvider, public std::enable_shared_from_this<QtLocationProvider> {
public:
    /// How long a source may take to answer one request, in milliseconds.
    static constexpr int requestTimeoutMs = 30000;

    /// The platform's own sources (`QGeoPositionInfoSource::createDefaultSource`).
    static PositionSourceFactory platformSources();
    /// Sources that replay the NMEA log at `path` in simulation mode (the log's own timing),
    /// with accuracies estimated from `userEquivalentRangeError` metres.
    static PositionSourceFactory nmeaLog(QString path, double userEquivalentRangeError);

    explicit QtLocationProvider(PositionSourceFactory factory = platformSources());
    ~QtLocationProvider() override;

    std::shared_ptr<LocationManager> makeManager() override;
    bool locationServicesEnabled() override;

    LocationAuthorization authorization() const { return status_; }

    /// The application became active (connected to the application's state; public for
    /// tests).
    void applicationActivated();

private:
    class Manager;
    friend class Manager;

    /// Asks the source once, when the authorisation is not determined and no one asks yet.
    void askForAuthorization();
    void settle(LocationAuthorization status);
    void heard(const QGeoPositionInfo& info);
    void notifyManagers();

    PositionSourceFactory factory_;
    LocationAuthorization status_ = LocationAuthorization::notDetermined;
    std::optional<Location> last_;
    std::vector<std::weak_ptr<Manager>> managers_;
    /// The source of the authorisation question, while it is asked.
    std::unique_ptr<QGeoPositionInfoSource> question_;
    /// Questions asked so far; late answers to an earlier one are dropped.
    std::uint64_t questions_ = 0;
    /// Receives the application's state and the question's answer.
    std::unique_ptr<QObject> context_;
};

/// The location as the platform layer reports it.
Location locationOf(const QGeoPositionInfo& info);

/// Makes a `QtLocationProvider` on the platform's sources the process's location provider,
/// unless the host has set one. Main thread, with a QGuiApplication; it is dropped again
/// when the application goes.
void installQtLocationProvider();

}  // namespace kestrovan
