#pragma once
// The controller's published state as Qt properties, for QML bindings.

#include "KestrovanLive/session/LivenessController.h"
#include "KestrovanLive/session/Published.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrovan {

/// One object per controller. Each property follows its published property's own change
/// stream (no polling) and keeps its own copy of the value, so a QML binding reads the new
/// value inside the change signal. A change signal is emitted only when the value really
/// changed: the session assigns many properties over and over with the value they already
/// hold. Main thread only, like the controller, which must outlive it.
class LivenessState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by KestrovanLiveness for its controller")

    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString big READ big NOTIFY bigChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY hintChanged)
    Q_PROPERTY(QString poseDebug READ poseDebug NOTIFY poseDebugChanged)
    Q_PROPERTY(double ring READ ring NOTIFY ringChanged)
    Q_PROPERTY(bool ovalOk READ ovalOk NOTIFY ovalOkChanged)
    Q_PROPERTY(double positionScore READ positionScore NOTIFY positionScoreChanged)
    Q_PROPERTY(bool wrong READ wrong NOTIFY wrongChanged)
    Q_PROPERTY(bool alert READ alert NOTIFY alertChanged)
    Q_PROPERTY(qint64 step READ step NOTIFY stepChanged)
    Q_PROPERTY(qint64 steps READ steps NOTIFY stepsChanged)
    /// "left", "right", "up", "down"; empty for none.
    Q_PROPERTY(QString dir READ dir NOTIFY dirChanged)
    Q_PROPERTY(qint64 passTick READ passTick NOTIFY passTickChanged)
    Q_PROPERTY(qint64 failTick READ failTick NOTIFY failTickChanged)
    /// Invalid for none.
    Q_PROPERTY(QColor flashColor READ flashColor NOTIFY flashColorChanged)
    /// Empty for none.
    Q_PROPERTY(QString outcome READ outcome NOTIFY outcomeChanged)
    /// Null for none.
    Q_PROPERTY(QVariant score READ score NOTIFY scoreChanged)
    /// Empty for none.
    Q_PROPERTY(QString bestImageB64 READ bestImageB64 NOTIFY bestImageB64Changed)

public:
    /// The phases, in the controller's order.
    enum class Phase { Position, Hold, Action, Illum, Submit, Done, Error };
    Q_ENUM(Phase)

    explicit LivenessState(LivenessController& controller, QObject* parent = nullptr);

    LivenessController& controller() const { return controller_; }

    Phase phase() const { return static_cast<Phase>(phase_); }
    QString big() const { return QString::fromStdString(big_); }
    QString hint() const { return QString::fromStdString(hint_); }
    QString poseDebug() const { return QString::fromStdString(poseDebug_); }
    double ring() const { return ring_; }
    bool ovalOk() const { return ovalOk_; }
    double positionScore() const { return positionScore_; }
    bool wrong() const { return wrong_; }
    bool alert() const { return alert_; }
    qint64 step() const { return step_; }
    qint64 steps() const { return steps_; }
    QString dir() const { return dir_ ? QString::fromStdString(*dir_) : QString(); }
    qint64 passTick() const { return passTick_; }
    qint64 failTick() const { return failTick_; }
    QColor flashColor() const;
    QString outcome() const { return outcome_ ? QString::fromStdString(*outcome_) : QString(); }
    QVariant score() const { return score_ ? QVariant::fromValue<qint64>(*score_) : QVariant(); }
    QString bestImageB64() const { return bestImage_ ? QString::fromStdString(*bestImage_) : QString(); }

    // The same values in the controller's own types, for C++ users.

    LivenessController::Phase controllerPhase() const { return phase_; }
    const std::optional<std::string>& direction() const { return dir_; }
    const std::optional<Color>& flash() const { return flash_; }
    const std::optional<std::string>& outcomeText() const { return outcome_; }
    const std::optional<std::string>& bestImage() const { return bestImage_; }
    const std::string& poseDebugText() const { return poseDebug_; }

signals:
    void phaseChanged();
    void bigChanged();
    void hintChanged();
    void poseDebugChanged();
    void ringChanged();
    void ovalOkChanged();
    void positionScoreChanged();
    void wrongChanged();
    void alertChanged();
    void stepChanged();
    void stepsChanged();
    void dirChanged();
    void passTickChanged();
    void failTickChanged();
    void flashColorChanged();
    void outcomeChanged();
    void scoreChanged();
    void bestImageB64Changed();
    /// After any of the others.
    void changed();

private:
    /// Keeps `copy` equal to `property` and emits `signal` when an assignment changes it.
    template <class T>
    void follow(Published<T>& property, T& copy, void (LivenessState::*signal)());

    LivenessController& controller_;
    LivenessController::Phase phase_;
    std::string big_;
    std::string hint_;
    std::string poseDebug_;
    float ring_;
    bool ovalOk_;
    float positionScore_;
    bool wrong_;
    bool alert_;
    std::int64_t step_;
    std::int64_t steps_;
    std::optional<std::string> dir_;
    std::int64_t passTick_;
    std::int64_t failTick_;
    std::optional<Color> flash_;
    std::optional<std::string> outcome_;
    std::optional<std::int64_t> score_;
    std::optional<std::string> bestImage_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace kestrovan
