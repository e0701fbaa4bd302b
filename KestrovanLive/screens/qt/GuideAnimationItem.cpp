/*
 * Plays the guide animation by picking a frame number from a clock and painting that frame. The
 * window's afterAnimating signal calls onFrame, which runs chooseFrame and asks the window for
 * another frame, so the loop keeps itself going while the item is visible and the clock is
 * running. chooseFrame loads the frames on first use, keeps a painter fit for the current pixel
 * scale and requests a repaint when the number changes. Without frames, paint draws a still
 * fallback picture instead.
 */
#include "KestrovanLive/screens/qt/GuideAnimationItem.h"

#include "KestrovanLive/guide/GuideFrameChoice.h"
#include "KestrovanLive/screens/qt/QtColor.h"
#include "KestrovanLive/shared/KestrovanConfig.h"

#include <QPainter>
#include <QQuickWindow>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kestrovan {

namespace {

LoopTime loopTimeOf(double seconds) {
    return LoopTime(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)));
}

}  // namespace

GuideAnimationItem::GuideAnimationItem(QQuickItem* parent)
    : QQuickPaintedItem(parent), brand_(KestrovanConfig::defaults("", "").brandColor()) {
    setAntialiasing(true);
    attachClock();
}

GuideAnimationItem::~GuideAnimationItem() = default;

void GuideAnimationItem::setColors(const GuideColorsValue& colors) {
    if (colors == colors_) return;
    colors_ = colors;
    // The palette is handed to the painter on each paint, so new colours need a repaint but no new
    // painter.
    resolvePalette();
    emit colorsChanged();
}

QColor GuideAnimationItem::brand() const { return toQColor(brand_); }

void GuideAnimationItem::setBrand(const QColor& brand) {
    const Color value = fromQColor(brand);
    if (value == brand_) return;
    brand_ = value;
    resolvePalette();
    emit colorsChanged();
}

void GuideAnimationItem::setDriver(GuideDriverObject* driver) {
    if (driver_ == driver) return;
    driver_ = driver;
    emit driverChanged();
    chooseFrame();
}

void GuideAnimationItem::setSpeed(double speed) {
    if (speed_ == speed) return;
    speed_ = speed;
    emit speedChanged();
    chooseFrame();
}

void GuideAnimationItem::setClock(AnimationClock* clock) {
    if (clock_ == clock) return;
    clock_ = clock;
    // Must follow the assignment, because attachClock listens to whatever timeSource returns now.
    attachClock();
    emit clockChanged();
    chooseFrame();
}

void GuideAnimationItem::setStart(double start) {
    if (start_ == start) return;
    start_ = start;
    emit startChanged();
    chooseFrame();
}

void GuideAnimationItem::setFrames(const GuideFrames* frames) {
    useFrames(frames);
    chooseFrame();
}

// Null is a valid choice: framesChosen_ is still set, so chooseFrame does not load the shared
// frames and paint shows the fallback. The old painter was built from the old frames and has to go
// before a new one is prepared. `frames` is kept as a plain pointer and must stay alive while the
// item uses it.
void GuideAnimationItem::useFrames(const GuideFrames* frames) {
    framesChosen_ = true;
    frames_ = frames;
    painter_.reset();
    resolvePalette();
    preparePainter();
}

double GuideAnimationItem::pixelRatio() const { return window() ? window()->effectiveDevicePixelRatio() : 1; }

bool GuideAnimationItem::coversAPixel() const {
    const double dpr = pixelRatio();
    // Sizes are tested in device pixels: at ratio 2 a side of 0.5 counts as 1 and passes, while
    // 0.4 counts as 0.8 and does not.
    return std::isfinite(width()) && std::isfinite(height()) && width() * dpr >= 1 && height() * dpr >= 1;
}

void GuideAnimationItem::preparePainter() {
    // Below a pixel the scale is zero or meaningless, and no painter would suit the next
    // frame either: wait for a size to draw at.
    if (!frames_ || !coversAPixel()) return;
    const double pixels = GuidePainter::pixelsPerUnitFor(*frames_, size(), pixelRatio());
    // A painter that still suits the scale is kept, so small size changes do not rebuild it.
    if (painter_ && painter_->suits(pixels)) return;
    painter_ = std::make_unique<GuidePainter>(*frames_, pixels);
    emit painterPrepared(pixels);
    update();
}

void GuideAnimationItem::resolvePalette() {
    palette_ = frames_ ? frames_->paletteColors(colors_.colors(), brand_) : std::vector<Color>{};
    update();
}

const AnimationClock& GuideAnimationItem::timeSource() const { return clock_ ? *clock_ : ownClock_; }

double GuideAnimationItem::now() const { return timeSource().now(); }

void GuideAnimationItem::attachClock() {
    // Drops the previous clock's connection first, so a replaced clock can no longer move the
    // animation.
    QObject::disconnect(clockConnection_);
    // A frozen clock set to another moment shows that moment at once.
    clockConnection_ = connect(&timeSource(), &AnimationClock::changed, this, [this] {
        chooseFrame();
        requestFrame();
    });
}

void GuideAnimationItem::componentComplete() {
    QQuickPaintedItem::componentComplete();
    // A start given before completion is kept; otherwise the loop counts from this moment.
    if (!start_) {
        start_ = now();
        emit startChanged();
    }
    chooseFrame();
}

void GuideAnimationItem::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange) connectWindow(value.window);
    // While hidden, requestFrame does nothing and the loop stops, so becoming visible has to start
    // it again.
    if (change == ItemVisibleHasChanged && value.boolValue) {
        chooseFrame();
        requestFrame();
    }
}

void GuideAnimationItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // A move without a resize leaves the pixel scale as it was.
    if (newGeometry.size() != oldGeometry.size()) preparePainter();
}

void GuideAnimationItem::connectWindow(QQuickWindow* window) {
    QObject::disconnect(windowConnection_);
    if (!window) return;
    windowConnection_ = connect(window, &QQuickWindow::afterAnimating, this, &GuideAnimationItem::onFrame);
    // afterAnimating comes only when the window renders, so an idle window needs this push to
    // start the loop.
    window->update();
}

void GuideAnimationItem::onFrame() {
    chooseFrame();
    // With a frozen clock the frame stays the same until the clock's changed signal arrives, and
    // the fallback does not move, so neither asks for more frames.
    if (!timeSource().frozen() && frames_) requestFrame();
}

void GuideAnimationItem::requestFrame() {
    if (window() && isVisible()) window()->update();
}

void GuideAnimationItem::chooseFrame() {
    // Frames are chosen (and a driver asked) only while the item is on screen.
    if (!isComponentComplete() || !isVisible()) return;
    // The animation is decoded on the first use of any guide view.
    if (!framesChosen_) useFrames(GuideFrames::shared());
    // Prepared again only when the item's pixel scale has moved far from the painter's.
    preparePainter();
    int frame = -1;
    if (frames_) {
        const GuideFrames& frames = *frames_;
        // A driver is given the clock's reading as it is, while the plain loop counts from
        // start().
        const std::int64_t n = driver_ ? driver_->driver().frameIndex(loopTimeOf(now()))
                                       : loopFrameNumber(now() - start(), frames.fps, speed_, frames.frames.size());
        // Holds the number within the frames: with 48 frames, 50 becomes 47 and -2 becomes 0.
        // Without frames it stays -1, which paint takes as nothing to draw.
        frame = static_cast<int>(std::clamp<std::int64_t>(n, 0, static_cast<std::int64_t>(frames.frames.size()) - 1));
    }
    // The window may tick faster than the animation, so a tick that lands on the same frame ends
    // here without a repaint.
    if (frame == frameNumber_) return;
    frameNumber_ = frame;
    emit frameNumberChanged();
    update();
}

void GuideAnimationItem::paint(QPainter* painter) {
    // Until the frames have been chosen nothing is drawn, so the fallback does not flash up before
    // the animation.
    if (!framesChosen_ || !coversAPixel()) return;
    if (frames_) {
        if (painter_ && frameNumber_ >= 0) painter_->paint(*painter, frameNumber_, palette_, size());
        return;
    }
    const GuideColors& c = colors_.colors();
    // The fallback has no palette to resolve, so the brand colour stands in here for an accent
    // that is not set.
    paintGuideFallback(*painter, size(), toQColor(c.face), toQColor(c.skin), toQColor(c.accent.value_or(brand_)));
}

}  // namespace kestrovan
