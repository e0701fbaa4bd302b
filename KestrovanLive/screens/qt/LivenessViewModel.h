#pragma once
// What the capture screen's QML draws: the colours, sizes and visibility derived from the
// published state, and the animated values at the current frame's time.

#include "KestrovanLive/screens/logic/CaptureAnimations.h"
#include "KestrovanLive/screens/logic/StageRing.h"
#include "KestrovanLive/screens/qt/AnimationClock.h"
#include "KestrovanLive/screens/qt/GuideColorsValue.h"
#include "KestrovanLive/screens/qt/GuideDriverObject.h"
#include "KestrovanLive/screens/qt/LivenessState.h"

#include <QColor>
#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace kestrovan {

/// The capture screen's state. It reads the controller's published state (never writes
/// it) through `state`, runs the screen's own animations (`CaptureAnimations`) on `clock`,
/// and drives a frame of `view`'s window after every animation step while the clock runs.
/// Changes of the published state are taken together once the job that made them is done,
/// as one new state. It owns the screen's guide driver and feeds it the direction, the
/// progress (the ring) and the wrong flag each time it takes in a state in which the guide
/// shows, and only then. Main thread.
class LivenessViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(kestrovan::LivenessState* state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(kestrovan::AnimationClock* clock READ clock WRITE setClock NOTIFY clockChanged)
    /// The item whose window's frames advance the animations.
    Q_PROPERTY(QQuickItem* view READ view WRITE setView NOTIFY viewChanged)

    // From the published state.
    Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY lookChanged)
    Q_PROPERTY(QColor titleColor READ titleColor NOTIFY lookChanged)
    Q_PROPERTY(QColor cardColor READ cardColor NOTIFY lookChanged)
    Q_PROPERTY(QColor hintColor READ hintColor NOTIFY lookChanged)
    Q_PROPERTY(QColor successColor READ successColor NOTIFY lookChanged)
    Q_PROPERTY(QColor brandColor READ brandColor NOTIFY lookChanged)
    Q_PROPERTY(double titleSize READ titleSize NOTIFY lookChanged)
    Q_PROPERTY(double hintSize READ hintSize NOTIFY lookChanged)
    Q_PROPERTY(double hintMinimumHeight READ hintMinimumHeight NOTIFY lookChanged)
    Q_PROPERTY(bool showsDots READ showsDots NOTIFY lookChanged)
    Q_PROPERTY(qint64 dotsSteps READ dotsSteps NOTIFY lookChanged)
    Q_PROPERTY(qint64 dotsDone READ dotsDone NOTIFY lookChanged)
    Q_PROPERTY(bool showsPoseDebug READ showsPoseDebug NOTIFY lookChanged)
    Q_PROPERTY(bool showsBestImage READ showsBestImage NOTIFY lookChanged)
    Q_PROPERTY(bool showsBand READ showsBand NOTIFY lookChanged)
    Q_PROPERTY(bool guideVisible READ guideVisible NOTIFY lookChanged)
    /// The direction the guide tile is large for; empty while it is small.
    Q_PROPERTY(QString tileFor READ tileFor NOTIFY lookChanged)
    /// The decoded best image; null when there is none or it does not decode.
    Q_PROPERTY(QImage bestImage READ bestImage NOTIFY lookChanged)
    /// The guide tile's colours (the error colour as the accent while wrong).
    Q_PROPERTY(kestrovan::GuideColorsValue guideColors READ guideColors NOTIFY lookChanged)
    /// The screen's guide driver, for the guide tile.
    Q_PROPERTY(kestrovan::GuideDriverObject* guideDriver READ guideDriver CONSTANT)

    // The fixed colours.
    Q_PROPERTY(QColor navy READ navy CONSTANT)
    Q_PROPERTY(QColor slate READ slate CONSTANT)
    Q_PROPERTY(QColor stageGreen READ stageGreen CONSTANT)
    Q_PROPERTY(QColor stageMint READ stageMint CONSTANT)
    Q_PROPERTY(QColor previewBackdrop READ previewBackdrop CONSTANT)

    // At the current frame's time.
    Q_PROPERTY(double stageScale READ stageScale NOTIFY frameChanged)
    Q_PROPERTY(double stageShift READ stageShift NOTIFY frameChanged)
    Q_PROPERTY(double previewScale READ previewScale NOTIFY frameChanged)
    Q_PROPERTY(double bandOffset READ bandOffset NOTIFY frameChanged)
    Q_PROPERTY(double tileScale READ tileScale NOTIFY frameChanged)
    Q_PROPERTY(double tileOffset READ tileOffset NOTIFY frameChanged)
    Q_PROPERTY(double tilePresence READ tilePresence NOTIFY frameChanged)
    Q_PROPERTY(double badgeScale READ badgeScale NOTIFY frameChanged)
    Q_PROPERTY(double breathe READ breathe NOTIFY frameChanged)
    /// Seconds since the stage dots' reference date.
    Q_PROPERTY(double dotsTime READ dotsTime NOTIFY frameChanged)

public:
    explicit LivenessViewModel(QObject* parent = nullptr);
    ~LivenessViewModel() override;

    LivenessState* state() const { return state_; }
    void setState(LivenessState* state);
    AnimationClock* clock() const { return clock_; }
    void setClock(AnimationClock* clock);
    QQuickItem* view() const { return view_; }
    void setView(QQuickItem* view);

    QColor backgroundColor() const;
    QColor titleColor() const;
    QColor cardColor() const;
    QColor hintColor() const;
    QColor successColor() const;
    QColor brandColor() const;
    double titleSize() const;
    double hintSize() const;
    double hintMinimumHeight() const;
    bool showsDots() const;
    qint64 dotsSteps() const;
    qint64 dotsDone() const;
    bool showsPoseDebug() const;
    bool showsBestImage() const;
    bool showsBand() const;
    bool guideVisible() const;
    QString tileFor() const;
    QImage bestImage() const { return bestImage_; }
    GuideColorsValue guideColors() const;
    GuideDriverObject* guideDriver() { return &guideDriver_; }

    QColor navy() const;
    QColor slate() const;
    QColor stageGreen() const;
    QColor stageMint() const;
    QColor previewBackdrop() const;

    double stageScale() const;
    double stageShift() const;
    double previewScale() const;
    double bandOffset() const;
    double tileScale() const;
    double tileOffset() const;
    double tilePresence() const;
    double badgeScale() const;
    double breathe() const;
    double dotsTime() const;

    /// What the ring layer strokes at the current frame's time.
    std::vector<RingStroke> ringStrokes() const;

    /// Takes in the published state now and moves the animations to the clock's time.
    Q_INVOKABLE void advance();

signals:
    void stateChanged();
    void clockChanged();
    void viewChanged();
    void lookChanged();
    void frameChanged();

private:
    CaptureAnimations::Inputs inputs() const;
    RingState ringState() const;
    void stateDirty();
    void sync();
    void connectWindow();
    void onFrame();
    void decodeBestImage();
    void feedGuide();

    QPointer<LivenessState> state_;
    QPointer<AnimationClock> clock_;
    QPointer<QQuickItem> view_;
    QMetaObject::Connection stateConnection_;
    QMetaObject::Connection clockConnection_;
    QMetaObject::Connection windowConnection_;
    QMetaObject::Connection viewWindowConnection_;
    std::unique_ptr<CaptureAnimations> animations_;
    double time_ = 0;
    bool syncQueued_ = false;
    std::optional<std::string> decodedFrom_;
    QImage bestImage_;
    GuideDriverObject guideDriver_;
};

}  // namespace kestrovan
