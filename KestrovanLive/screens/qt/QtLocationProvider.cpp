/*
 * Turns Qt position sources into the location provider and managers the screens use. The provider
 * holds what its managers share: the authorization status, the last position heard and the open
 * authorization question. Qt is asked for a position to learn the authorization, and the outcome
 * becomes the status. Each manager then makes its own source for its requests and answers its
 * delegate. Source signals arrive queued, so flags and counters decide whether a late answer still
 * counts.
 */
#include "KestrovanLive/screens/qt/QtLocationProvider.h"

#include <QCoreApplication>
#include <QFile>
#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QGuiApplication>
#include <QMetaObject>
#include <QNmeaPositionInfoSource>
#include <QObject>

#include <algorithm>
#include <utility>

namespace kestrovan {
namespace {

// The log a replaying source reads; a base of the source so that it outlives it.
struct NmeaLogFile {
    explicit NmeaLogFile(const QString& path) : file(path) {}
    QFile file;
};

class NmeaLogSource final : private NmeaLogFile, public QNmeaPositionInfoSource {
public:
    NmeaLogSource(const QString& path, double uere)
        : NmeaLogFile(path), QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode) {
        // Qt uses this range error to estimate the accuracy of the replayed positions, which
        // `locationOf` reads.
        setUserEquivalentRangeError(uere);
        setDevice(&file);
    }
};

LocationError errorOf(QGeoPositionInfoSource::Error error) {
    switch (error) {
        case QGeoPositionInfoSource::AccessError: return {LocationError::Code::denied, "the desktop refused the location"};
        case QGeoPositionInfoSource::ClosedError: return {LocationError::Code::other, "location services were closed"};
        case QGeoPositionInfoSource::UpdateTimeoutError: return {LocationError::Code::other, "no position in time"};
        default: return {LocationError::Code::other, "the position source failed"};
    }
}

// Runs `job` on `context`'s thread on a later turn of its event loop, unless the context goes first.
template <class F>
void later(QObject* context, F job) {
    QMetaObject::invokeMethod(context, std::move(job), Qt::QueuedConnection);
}

}  // namespace

// Without a horizontal accuracy the result carries -1, and without a valid timestamp it carries 0,
// which loses to any dated position in `location()`.
Location locationOf(const QGeoPositionInfo& info) {
    const auto accuracy = info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)
                              ? info.attribute(QGeoPositionInfo::HorizontalAccuracy)
                              : -1.0;
    const QDateTime when = info.timestamp();
    const qint64 ms = when.isValid() ? when.toMSecsSinceEpoch() : 0;
    // Clamped before the unsigned cast: a time of -1 ms would otherwise wrap to
    // 18446744073709551615 and count as the newest position.
    return {info.coordinate().latitude(), info.coordinate().longitude(), accuracy,
            static_cast<std::uint64_t>(std::max<qint64>(ms, 0))};
}

// Holds the provider strongly while the provider holds its managers weakly, so there is no
// ownership cycle. It must live in a shared_ptr, as the queued jobs rely on `weak_from_this`.
class QtLocationProvider::Manager final : public LocationManager, public std::enable_shared_from_this<Manager> {
public:
    explicit Manager(std::shared_ptr<QtLocationProvider> provider)
        : provider_(std::move(provider)), context_(std::make_unique<QObject>()) {}

    ~Manager() override { dropSource(); }

    LocationAuthorization authorizationStatus() const override { return provider_->status_; }

    std::optional<Location> location() const override {
        std::optional<Location> newest = provider_->last_;
        if (source_) {
            const QGeoPositionInfo known = source_->lastKnownPosition();
            if (known.isValid()) {
                const Location l = locationOf(known);
                // On equal times the provider's position stays: with `last_` at 5000, a known
                // position at 5000 is ignored and one at 5001 replaces it.
                if (!newest || l.timestampMs > newest->timestampMs) newest = l;
            }
        }
        return newest;
    }

    void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) override {
        delegate_ = std::move(delegate);
        // A new delegate hears the current status on a later turn, not inside this call.
        if (!delegate_.expired()) notifyAuthorization();
    }

    void setDesiredAccuracy(double meters) override { desiredAccuracy_ = meters; }

    void requestWhenInUseAuthorization() override { provider_->askForAuthorization(); }

    // Asks for one position. Failures found here also go through `fail`, so the delegate is never
    // called before this method returns.
    void requestLocation() override {
        if (!isAuthorized(provider_->status_)) {
            fail({LocationError::Code::denied, "not authorised"});
            return;
        }
        if (!source_) makeSource();
        if (!source_) {
            fail({LocationError::Code::other, "no position source"});
            return;
        }
        requesting_ = true;
        // The limit is exclusive: 10 metres allows all methods, 20 leaves satellites out.
        source_->setPreferredPositioningMethods(desiredAccuracy_ < 20
                                                    ? QGeoPositionInfoSource::AllPositioningMethods
                                                    : QGeoPositionInfoSource::NonSatellitePositioningMethods);
        source_->requestUpdate(requestTimeoutMs);
    }

    void stopUpdatingLocation() override {
        // Answers already queued can still arrive after the source is dropped; with the flag
        // cleared they are ignored.
        requesting_ = false;
        dropSource();
    }

    bool hasDelegate() const { return !delegate_.expired(); }

    void notifyAuthorization() {
        later(context_.get(), [weak = weak_from_this()] {
            // The locked pointer keeps the manager alive through the callback, even if the
            // delegate lets go of it there.
            auto self = weak.lock();
            if (!self) return;
            if (auto d = self->delegate_.lock()) d->locationManagerDidChangeAuthorization(*self);
        });
    }

private:
    void makeSource() {
        source_ = provider_->factory_ ? provider_->factory_() : nullptr;
        if (!source_) return;
        // Queued: a source may answer from inside requestUpdate (a replayed log does).
        std::weak_ptr<Manager> weak = weak_from_this();
        QObject::connect(
            source_.get(), &QGeoPositionInfoSource::positionUpdated, context_.get(),
            [weak](const QGeoPositionInfo& info) {
                if (auto self = weak.lock()) self->positionUpdated(info);
            },
            Qt::QueuedConnection);
        QObject::connect(
            source_.get(), &QGeoPositionInfoSource::errorOccurred, context_.get(),
            [weak](QGeoPositionInfoSource::Error error) {
                if (auto self = weak.lock()) self->errorOccurred(error);
            },
            Qt::QueuedConnection);
    }

    void dropSource() {
        // Never destroyed inside one of its own signals: those reach us queued.
        if (source_) source_.release()->deleteLater();
    }

    void positionUpdated(const QGeoPositionInfo& info) {
        // An invalid position leaves the request open, waiting for a valid one or an error.
        if (!requesting_ || !info.isValid()) return;
        // Cleared before the delegate runs: if its callback calls `requestLocation` again,
        // clearing afterwards would discard that request's answer.
        requesting_ = false;
        provider_->heard(info);
        if (auto d = delegate_.lock()) d->didUpdateLocations(*this, {locationOf(info)});
    }

    void errorOccurred(QGeoPositionInfoSource::Error error) {
        if (error == QGeoPositionInfoSource::NoError || !requesting_) return;
        requesting_ = false;
        // Settled first, so a delegate that reads the authorization while handling the failure
        // already sees denied.
        if (error == QGeoPositionInfoSource::AccessError) provider_->settle(LocationAuthorization::denied);
        if (auto d = delegate_.lock()) d->didFailWithError(*this, errorOf(error));
    }

    void fail(LocationError error) {
        later(context_.get(), [weak = weak_from_this(), error] {
            auto self = weak.lock();
            if (!self) return;
            if (auto d = self->delegate_.lock()) d->didFailWithError(*self, error);
        });
    }

    std::shared_ptr<QtLocationProvider> provider_;
    std::weak_ptr<LocationManagerDelegate> delegate_;
    /// Receives the source's signals; going with the manager, it cuts them.
    std::unique_ptr<QObject> context_;
    std::unique_ptr<QGeoPositionInfoSource> source_;
    double desiredAccuracy_ = LocationManager::accuracyHundredMeters;
    // True from `requestLocation` until the first valid position, an error or a stop.
    bool requesting_ = false;
};

PositionSourceFactory QtLocationProvider::platformSources() {
    return [] { return std::unique_ptr<QGeoPositionInfoSource>(QGeoPositionInfoSource::createDefaultSource(nullptr)); };
}

PositionSourceFactory QtLocationProvider::nmeaLog(QString path, double userEquivalentRangeError) {
    // Each call makes a source with its own file, so one source's reading does not move another's
    // place in the log.
    return [path, userEquivalentRangeError]() -> std::unique_ptr<QGeoPositionInfoSource> {
        return std::make_unique<NmeaLogSource>(path, userEquivalentRangeError);
    };
}

QtLocationProvider::QtLocationProvider(PositionSourceFactory factory)
    : factory_(std::move(factory)), context_(std::make_unique<QObject>()) {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::applicationStateChanged, context_.get(), [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) applicationActivated();
        });
    }
}

QtLocationProvider::~QtLocationProvider() {
    if (question_) question_.release()->deleteLater();
}

// The provider must itself be owned by a shared_ptr for `shared_from_this`. Expired entries are
// cleared here, which keeps the list from growing with every manager made.
std::shared_ptr<LocationManager> QtLocationProvider::makeManager() {
    auto manager = std::make_shared<Manager>(shared_from_this());
    std::erase_if(managers_, [](const auto& m) { return m.expired(); });
    managers_.push_back(manager);
    return manager;
}

bool QtLocationProvider::locationServicesEnabled() {
    if (!factory_) return false;
    // A throwaway source is made just to read its methods; no position is requested.
    const std::unique_ptr<QGeoPositionInfoSource> source = factory_();
    return source && source->supportedPositioningMethods() != QGeoPositionInfoSource::NoPositioningMethods;
}

void QtLocationProvider::applicationActivated() {
    // A refusal may have been lifted while the user was elsewhere, so it becomes undetermined and
    // can be asked again. Managers are not notified of this.
    if (status_ == LocationAuthorization::denied || status_ == LocationAuthorization::restricted)
        status_ = LocationAuthorization::notDetermined;
}

void QtLocationProvider::askForAuthorization() {
    // One question serves all managers: a second call while it is open returns, and `settle` later
    // notifies each manager with a delegate.
    if (status_ != LocationAuthorization::notDetermined || question_) return;
    question_ = factory_ ? factory_() : nullptr;
    if (!question_) {
        settle(LocationAuthorization::restricted);
        return;
    }
    // Answers of a question settled before are dropped.
    const std::uint64_t asked = ++questions_;
    QObject::connect(
        question_.get(), &QGeoPositionInfoSource::positionUpdated, context_.get(),
        [this, asked](const QGeoPositionInfo& info) {
            // With question 2 open, a late answer to question 1 finds `question_` set, but its
            // `asked` of 1 differs from 2.
            if (!question_ || questions_ != asked) return;
            heard(info);
            settle(LocationAuthorization::authorizedWhenInUse);
        },
        Qt::QueuedConnection);
    QObject::connect(
        question_.get(), &QGeoPositionInfoSource::errorOccurred, context_.get(),
        [this, asked](QGeoPositionInfoSource::Error error) {
            if (!question_ || questions_ != asked) return;
            switch (error) {
                case QGeoPositionInfoSource::NoError: return;
                // A timeout is not a refusal, so it counts as authorised; `requestLocation` deals
                // with a missing position.
                case QGeoPositionInfoSource::UpdateTimeoutError: settle(LocationAuthorization::authorizedWhenInUse); return;
                case QGeoPositionInfoSource::AccessError: settle(LocationAuthorization::denied); return;
                default: settle(LocationAuthorization::restricted); return;
            }
        },
        Qt::QueuedConnection);
    question_->requestUpdate(requestTimeoutMs);
}

void QtLocationProvider::settle(LocationAuthorization status) {
    if (question_) question_.release()->deleteLater();
    // Compared before the assignment; settling on the same status closes the question without
    // notifying anyone.
    const bool changed = status != status_;
    status_ = status;
    if (changed) notifyManagers();
}

void QtLocationProvider::heard(const QGeoPositionInfo& info) {
    if (!info.isValid()) return;
    last_ = locationOf(info);
}

void QtLocationProvider::notifyManagers() {
    // `notifyAuthorization` only queues, so no delegate runs during this loop and none can change
    // the list under it.
    for (const auto& weak : managers_)
        if (auto manager = weak.lock(); manager && manager->hasDelegate()) manager->notifyAuthorization();
}

namespace {

void dropQtLocationProvider() {
    // Another provider set in the meantime is left in place.
    if (dynamic_cast<QtLocationProvider*>(LocationProvider::shared().get())) LocationProvider::setShared(nullptr);
}

}  // namespace

void installQtLocationProvider() {
    // Replaces only the unavailable placeholder, so a provider chosen earlier stays and a repeated
    // call does nothing.
    if (!dynamic_cast<UnavailableLocationProvider*>(LocationProvider::shared().get())) return;
    LocationProvider::setShared(std::make_shared<QtLocationProvider>());
    // The static registers the routine once, however often a provider is installed. Qt runs it as
    // the application object is destroyed, ahead of the shared pointer's own end at exit.
    static const bool dropAtExit = [] {
        qAddPostRoutine(dropQtLocationProvider);
        return true;
    }();
    (void)dropAtExit;
}

}  // namespace kestrovan
