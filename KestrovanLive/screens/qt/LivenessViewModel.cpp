/*
 * Turns the session state and the animation clock into the values the capture screen draws. A
 * state change queues one `sync`, which passes the new inputs to `animations_`, decodes the best
 * image and feeds the guide; a clock change or a window frame runs `advance`, which moves `time_`
 * on. Both then emit `lookChanged` and `frameChanged`, and the getters work out their values from
 * the state and from the animations at `time_`. Until both a state and a clock are set there are
 * no animations, and the getters return fixed or unanimated values.
 */
#include "KestrovanLive/screens/qt/LivenessViewModel.h"

#include "KestrovanLive/screens/logic/CaptureLook.h"
#include "KestrovanLive/screens/qt/QtColor.h"

#include <QByteArray>
#include <QQuickWindow>

#include <algorithm>

namespace kestrovan {

using Phase = LivenessController::Phase;

LivenessViewModel::LivenessViewModel(QObject* parent) : QObject(parent), guideDriver_(this) {}

LivenessViewModel::~LivenessViewModel() = default;

void LivenessViewModel::setState(LivenessState* state) {
    if (state_ == state) return;
    QObject::disconnect(stateConnection_);
    state_ = state;
    // The old animations hold the inputs of the previous state, so they are dropped and the `sync`
    // below builds new ones. With a null state they stay absent.
    animations_.reset();
    if (state_) stateConnection_ = connect(state_, &LivenessState::changed, this, &LivenessViewModel::stateDirty);
    emit stateChanged();
    sync();
}

void LivenessViewModel::setClock(AnimationClock* clock) {
    if (clock_ == clock) return;
    QObject::disconnect(clockConnection_);
    clock_ = clock;
    // Animation times were taken from the old clock, so the animations are rebuilt on the new one.
    animations_.reset();
    if (clock_) clockConnection_ = connect(clock_, &AnimationClock::changed, this, &LivenessViewModel::advance);
    emit clockChanged();
    sync();
}

void LivenessViewModel::setView(QQuickItem* view) {
    if (view_ == view) return;
    QObject::disconnect(viewWindowConnection_);
    view_ = view;
    if (view_) viewWindowConnection_ = connect(view_, &QQuickItem::windowChanged, this, &LivenessViewModel::connectWindow);
    connectWindow();
    emit viewChanged();
}

// Runs when the view is set and again when it enters, leaves or changes its window. The old window
// is disconnected first, so frames come from the current window only. The `update` asks for a
// first frame, after which `onFrame` keeps the frames coming.
void LivenessViewModel::connectWindow() {
    QObject::disconnect(windowConnection_);
    QQuickWindow* window = view_ ? view_->window() : nullptr;
    if (!window) return;
    windowConnection_ = connect(window, &QQuickWindow::afterAnimating, this, &LivenessViewModel::onFrame);
    window->update();
}

// `afterAnimating` is emitted on the GUI thread before the scene graph is synchronised, so values
// changed here are part of the frame about to be drawn.
void LivenessViewModel::onFrame() {
    advance();
    // The stage dots redraw on every display frame, so while the clock runs the next frame
    // is always asked for.
    if (clock_ && !clock_->frozen() && view_ && view_->window()) view_->window()->update();
}

// Gathers a burst of changes into one `sync`: if phase, step and direction change in the same
// turn, `changed` comes three times but only the first queues a call. The inputs are then read
// after the whole burst, not halfway through it.
void LivenessViewModel::stateDirty() {
    if (syncQueued_) return;
    syncQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A frame may come before this queued call and run the `sync` itself in `advance`; the
            // flag is then clear and nothing is left to do.
            if (syncQueued_) sync();
        },
        Qt::QueuedConnection);
}

void LivenessViewModel::sync() {
    // Cleared first, so a state change caused by a slot of the signals below queues a new `sync`
    // and is not lost.
    syncQueued_ = false;
    if (state_ && clock_) {
        // Time never runs backwards for the animations: with `time_` at 5.2 and a clock reading of
        // 5.0, `time_` stays 5.2.
        time_ = std::max(time_, clock_->now());
        if (!animations_) {
            animations_ = std::make_unique<CaptureAnimations>(inputs(), time_);
        } else {
            animations_->update(inputs(), time_);
        }
    }
    decodeBestImage();
    feedGuide();
    emit lookChanged();
    emit frameChanged();
    // While the clock is frozen `onFrame` asks for no further frames, so a state change has to
    // request its own.
    if (view_ && view_->window()) view_->window()->update();
}

void LivenessViewModel::feedGuide() {
    // `guideVisible` is false without a state, so the state can be used unchecked after this line.
    if (!guideVisible()) return;
    guideDriver_.feed(state_->direction(), state_->ring(), state_->wrong());
}

void LivenessViewModel::advance() {
    // A pending state change is taken in before the frame is drawn. `sync` also brings the
    // animations to the current time and emits both signals, so nothing more is needed here.
    if (syncQueued_) {
        sync();
        return;
    }
    if (!clock_ || !animations_) return;
    time_ = std::max(time_, clock_->now());
    animations_->advance(time_);
    emit lookChanged();  // the tile's timer may have run
    emit frameChanged();
}

void LivenessViewModel::decodeBestImage() {
    const std::optional<std::string> text = state_ ? state_->bestImage() : std::nullopt;
    // `sync` runs on many changes that leave the image alone, so the last source text is kept and
    // compared. It is stored before decoding, which means a text that fails is not tried again,
    // and the image stays null.
    if (text == decodedFrom_) return;
    decodedFrom_ = text;
    bestImage_ = QImage();
    if (!text) return;
    // By default Qt skips invalid base64 characters and decodes the rest; with this option a
    // damaged text gives no data at all.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(*text),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (decoded) bestImage_ = QImage::fromData(*decoded);
}

CaptureAnimations::Inputs LivenessViewModel::inputs() const {
    CaptureAnimations::Inputs in;
    if (!state_) return in;
    in.phase = state_->controllerPhase();
    in.dir = state_->direction();
    in.step = state_->step();
    in.passTick = state_->passTick();
    in.failTick = state_->failTick();
    in.wrong = state_->wrong();
    in.outcome = state_->outcomeText();
    in.positionScore = state_->positionScore();
    in.ring = state_->ring();
    in.ovalOk = state_->ovalOk();
    in.ringColor = ringColor(ringState());
    return in;
}

RingState LivenessViewModel::ringState() const {
    RingState ring;
    if (!state_) return ring;
    const KestrovanConfig& config = state_->controller().config();
    ring.phase = state_->controllerPhase();
    ring.outcome = state_->outcomeText();
    ring.dir = state_->direction();
    ring.wrong = state_->wrong();
    ring.alert = state_->alert();
    ring.ovalOk = state_->ovalOk();
    ring.successColor = config.successColor();
    ring.errorColor = config.errorColor();
    return ring;
}

std::vector<RingStroke> LivenessViewModel::ringStrokes() const {
    const RingState ring = ringState();
    // Before the animations exist the ring is drawn straight from the state: its own colour, no
    // breathing and the raw progress, or 0 without a state.
    if (!animations_) return kestrovan::ringStrokes(ring, ringColor(ring), 0, state_ ? state_->ring() : 0);
    return kestrovan::ringStrokes(ring, animations_->ringColor(time_), animations_->breathe(time_),
                                  animations_->ringProgress(time_));
}

// From the published state.

QColor LivenessViewModel::backgroundColor() const {
    // The configuration is reached through the state's controller, so without a state the getters
    // here use fixed values, such as a white page and card, title size 24 and hint size 18.
    if (!state_) return Qt::white;
    return toQColor(kestrovan::backgroundColor(state_->flash(), state_->controller().config().pageColor()));
}

QColor LivenessViewModel::titleColor() const {
    return toQColor(kestrovan::titleColor(state_ ? state_->flash() : std::nullopt));
}

QColor LivenessViewModel::cardColor() const {
    if (!state_) return Qt::white;
    return toQColor(kestrovan::cardColor(state_->flash(), state_->controller().config().stageColor()));
}

QColor LivenessViewModel::hintColor() const {
    if (!state_) return Qt::black;
    return toQColor(kestrovan::hintColor(state_->wrong(), state_->alert(), state_->controller().config().errorColor()));
}

QColor LivenessViewModel::successColor() const {
    return state_ ? toQColor(state_->controller().config().successColor()) : QColor();
}

QColor LivenessViewModel::brandColor() const {
    return state_ ? toQColor(state_->controller().config().brandColor()) : QColor();
}

double LivenessViewModel::titleSize() const { return state_ ? state_->controller().config().titleSize() : 24; }

double LivenessViewModel::hintSize() const { return state_ ? state_->controller().config().hintSize() : 18; }

double LivenessViewModel::hintMinimumHeight() const { return kestrovan::hintMinimumHeight(hintSize()); }

bool LivenessViewModel::showsDots() const { return state_ && showsStageDots(state_->controllerPhase()); }

qint64 LivenessViewModel::dotsSteps() const {
    return state_ ? stageDotsSteps(state_->controllerPhase(), state_->steps()) : 0;
}

qint64 LivenessViewModel::dotsDone() const { return state_ ? state_->step() : 0; }

bool LivenessViewModel::showsPoseDebug() const {
    return state_ && kestrovan::showsPoseDebug(state_->controller().config().debugPose(), state_->controllerPhase(),
                                               state_->poseDebugText());
}

bool LivenessViewModel::showsBestImage() const { return state_ && kestrovan::showsBestImage(state_->controllerPhase()); }

bool LivenessViewModel::showsBand() const { return state_ && state_->controllerPhase() == Phase::submit; }

bool LivenessViewModel::guideVisible() const {
    return state_ && kestrovan::guideVisible(state_->controllerPhase(), state_->direction());
}

QString LivenessViewModel::tileFor() const {
    // Read from the animations and not from the state's direction, because the tile's timer can
    // change it between two state changes.
    if (!animations_ || !animations_->tileFor()) return {};
    return QString::fromStdString(*animations_->tileFor());
}

GuideColorsValue LivenessViewModel::guideColors() const {
    if (!state_) return {};
    const KestrovanConfig& config = state_->controller().config();
    return GuideColorsValue(tileGuideColors(config.guideColors(), state_->wrong(), config.errorColor()));
}

QColor LivenessViewModel::navy() const { return toQColor(capture_palette::navy); }
QColor LivenessViewModel::slate() const { return toQColor(capture_palette::slate); }
QColor LivenessViewModel::stageGreen() const { return toQColor(capture_palette::stageGreen); }
QColor LivenessViewModel::stageMint() const { return toQColor(capture_palette::stageMint); }
QColor LivenessViewModel::previewBackdrop() const { return toQColor(capture_palette::previewBackdrop); }

// At the current frame's time.

double LivenessViewModel::stageScale() const {
    if (!animations_ || !state_) return 1;
    return kestrovan::stageScale(state_->controllerPhase(), animations_->breathe(time_), animations_->hit(time_));
}

double LivenessViewModel::stageShift() const { return animations_ ? kestrovan::stageShift(animations_->shake(time_)) : 0; }

double LivenessViewModel::previewScale() const { return animations_ ? animations_->previewScale(time_) : 1; }

double LivenessViewModel::bandOffset() const { return scanBandOffset(animations_ ? animations_->sweep(time_) : 0); }

double LivenessViewModel::tileScale() const {
    if (!animations_) return tileScaleFor(false);
    // Coming and going, the tile also grows from 0.85.
    return animations_->tileScale(time_) * (0.85 + 0.15 * animations_->tilePresence(time_));
}

double LivenessViewModel::tileOffset() const { return animations_ ? animations_->tileOffset(time_) : tileOffsetFor(false); }

double LivenessViewModel::tilePresence() const { return animations_ ? std::clamp(animations_->tilePresence(time_), 0.0, 1.0) : 0; }

// A negative scale would draw the badge mirrored, so it stops at 0; values above 1 pass through.
double LivenessViewModel::badgeScale() const { return animations_ ? std::max(0.0, animations_->badgeScale(time_)) : 0; }

double LivenessViewModel::breathe() const { return animations_ ? animations_->breathe(time_) : 0; }

// Read directly from the clock and not from `time_`, so the dots move on without the animations.
double LivenessViewModel::dotsTime() const { return clock_ ? clock_->wallSeconds() : 0; }

}  // namespace kestrovan
