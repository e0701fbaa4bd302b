#pragma once
// The time the capture screen's animations and stage dots are drawn at.

#include <QElapsedTimer>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestrovan {

/// Live, it reads a monotonic clock (seconds since the clock was made) and the wall clock
/// (seconds since 2001-01-01, the stage dots' reference date). Frozen, both stand at the
/// times given, so a screenshot or a test shows exactly the moment it asks for.
class AnimationClock : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit AnimationClock(QObject* parent = nullptr);

    /// Monotonic seconds.
    double now() const;
    /// Seconds since 2001-01-01T00:00:00Z.
    double wallSeconds() const;

    /// Stops the clock at `now` (monotonic) and `wallSeconds`.
    void freeze(double now, double wallSeconds);
    /// Runs the clock again from where it stands.
    void unfreeze();
    bool frozen() const { return frozen_.has_value(); }

signals:
    /// The frozen time was set or the clock was unfrozen.
    void changed();

private:
    struct Frozen {
        double now;
        double wall;
    };

    QElapsedTimer elapsed_;
    double offset_ = 0;
    std::optional<Frozen> frozen_;
};

}  // namespace kestrovan
