#pragma once
// The head-movement guide animation as a scene item.

#include "KestrovanLive/guide/GuideFrames.h"
#include "KestrovanLive/screens/qt/AnimationClock.h"
#include "KestrovanLive/screens/qt/GuideColorsValue.h"
#include "KestrovanLive/screens/qt/GuideDriverObject.h"
#include "KestrovanLive/screens/qt/GuidePainter.h"
#include "KestrovanLive/shared/Color.h"

#include <QColor>
#include <QMetaObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kestrovan {

/// Plays the guide animation (`GuideFrames::shared()`), fitted whole and centred in the
/// item, in the colours of `colors` (the accent, or `brand` without one). The QML type
/// `GuideAnimation` is this item made one accessibility element labelled "guide_a11y".
///
/// With a `driver`, each display frame shows the frame the driver chooses for the time of
/// the frame. Without one it loops the whole animation at `speed` times its frame rate,
/// counted from `start`. Times are read from `clock` (or, without one, from a live clock
/// of the item's own). While the clock runs and the item is visible it asks its window for
/// every display frame; a frozen clock shows the moment it stands at. When there is no
/// animation the item shows a fixed picture instead (`paintGuideFallback`).
///
/// The palette is resolved when the colours change, and the paths and strokes are prepared
/// once for the item's pixel scale (again only when it changes much: see `GuidePainter`),
/// so a frame only looks up and fills. An item less than a device pixel wide or high (no
/// size yet, a negative one) prepares and paints nothing until it grows. Main thread.
class GuideAnimationItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

    /// The host's guide colours (`background` is not drawn).
    Q_PROPERTY(kestrovan::GuideColorsValue colors READ colors WRITE setColors NOTIFY colorsChanged)
    /// Used where `colors.accent` is none.
    Q_PROPERTY(QColor brand READ brand WRITE setBrand NOTIFY colorsChanged)
    /// Chooses the frames; none for the demonstration loop of the whole animation.
    Q_PROPERTY(kestrovan::GuideDriverObject* driver READ driver WRITE setDriver NOTIFY driverChanged)
    /// Playback rate without a driver (0.6 unless set).
    Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY speedChanged)
    /// The clock frames are timed by; none for the item's own.
    Q_PROPERTY(kestrovan::AnimationClock* clock READ clock WRITE setClock NOTIFY clockChanged)
    /// The clock's time the loop is counted from; unless set, the time the item was made.
    Q_PROPERTY(double start READ start WRITE setStart NOTIFY startChanged)
    /// The frame shown; -1 while the fallback picture shows (or before the first frame).
    Q_PROPERTY(int frameNumber READ frameNumber NOTIFY frameNumberChanged)

public:
    explicit GuideAnimationItem(QQuickItem* parent = nullptr);
    ~GuideAnimationItem() override;

    GuideColorsValue colors() const { return colors_; }
    void setColors(const GuideColorsValue& colors);
    QColor brand() const;
    void setBrand(const QColor& brand);
    GuideDriverObject* driver() const { return driver_; }
    void setDriver(GuideDriverObject* driver);
    double speed() const { return speed_; }
    void setSpeed(double speed);
    AnimationClock* clock() const { return clock_; }
    void setClock(AnimationClock* clock);
    double start() const { return start_.value_or(0); }
    void setStart(double start);
    int frameNumber() const { return frameNumber_; }

    /// Draws `frames` (which must outlive the item) instead of the process's animation;
    /// null shows the fallback picture.
    void setFrames(const GuideFrames* frames);

    /// The palette in use, one colour per palette entry.
    const std::vector<Color>& palette() const { return palette_; }

    void paint(QPainter* painter) override;

signals:
    void colorsChanged();
    void driverChanged();
    void speedChanged();
    void clockChanged();
    void startChanged();
    void frameNumberChanged();
    /// The paths and strokes were prepared for `pixelsPerUnit` device pixels per drawing unit.
    void painterPrepared(double pixelsPerUnit);

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    const AnimationClock& timeSource() const;
    double now() const;
    double pixelRatio() const;
    bool coversAPixel() const;
    void attachClock();
    void useFrames(const GuideFrames* frames);
    void preparePainter();
    void resolvePalette();
    void connectWindow(QQuickWindow* window);
    void onFrame();
    void chooseFrame();
    void requestFrame();

    GuideColorsValue colors_;
    Color brand_;
    QPointer<GuideDriverObject> driver_;
    double speed_ = 0.6;
    QPointer<AnimationClock> clock_;
    AnimationClock ownClock_;
    std::optional<double> start_;

    bool framesChosen_ = false;
    const GuideFrames* frames_ = nullptr;
    std::unique_ptr<GuidePainter> painter_;
    std::vector<Color> palette_;
    int frameNumber_ = -1;

    QMetaObject::Connection windowConnection_;
    QMetaObject::Connection clockConnection_;
};

}  // namespace kestrovan
