/*
 * A repeating timer drives everything here: a glance asks which button the current gate offers,
 * checks that it shows at rest, and adds up how long the same button has stayed so. Once that
 * reaches the reading time, the hands send the window a mouse press and, after a short delay, the
 * release. The flag for the consent gate and the count of location answers are set before the tap,
 * so the choice of the next button already takes the tap into account.
 */
#include "examples/host/GateHands.h"

#include "KestrovanLive/screens/qt/KestrovanLiveness.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QQuickItem>
#include <QQuickWindow>

#include <utility>

namespace kestrovan::host {

QQuickItem* findItem(QQuickItem* root, const char* name) {
    if (!root) return nullptr;
    if (root->objectName() == QLatin1String(name)) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
}

// Climbs from the item to the nearest one named "stageSlot", which may be the item itself, and
// wants its scale and opacity to be exactly 1, so a stage still growing or fading does not count.
// An item outside such a slot never counts.
bool showsAtRest(const QQuickItem& item) {
    if (!item.isVisible() || item.width() <= 0 || item.height() <= 0 || !item.isEnabled()) return false;
    for (const QQuickItem* p = &item; p; p = p->parentItem()) {
        if (p->objectName() == QLatin1String("stageSlot")) return p->scale() == 1 && p->opacity() == 1;
    }
    return false;
}

GateHands::GateHands(QQuickWindow& window, KestrovanLiveness& screen, Options options,
                     std::function<void(const std::string& label)> onTap)
    : window_(&window), screen_(&screen), options_(options), onTap_(std::move(onTap)) {
    connect(&timer_, &QTimer::timeout, this, &GateHands::glance);
    timer_.start(options_.glanceMs);
}

QQuickItem* GateHands::target() const {
    switch (screen_->screen()) {
        case KestrovanLiveness::Screen::ConsentGate:
            return consentPressed_ ? nullptr : findItem(screen_, "continueButton");
        case KestrovanLiveness::Screen::LocationGate: {
            // The gate's button shows only on a failure screen.
            QQuickItem* failure = findItem(screen_, "locationButton");
            if (!failure || !showsAtRest(*failure)) return nullptr;
            if (locationAnswers_ > 0) return findItem(screen_, "cancelLink");
            QQuickItem* tryAgain = findItem(screen_, "tryAgainLink");
            // No fix: the button itself tries again; refused or off: the link does.
            return tryAgain && showsAtRest(*tryAgain) ? tryAgain : failure;
        }
        case KestrovanLiveness::Screen::Capture: return nullptr;
    }
    return nullptr;
}

void GateHands::glance() {
    if (!window_ || !screen_) {
        timer_.stop();
        return;
    }
    QQuickItem* button = target();
    if (!button || !showsAtRest(*button)) {
        reading_ = nullptr;
        return;
    }
    // A button seen for the first time starts at 0 ms. With the default options, twelve further
    // glances of 100 ms bring it to 1200 ms and the tap follows; a glance that finds no button at
    // rest starts the count over.
    if (reading_ != button) {
        reading_ = button;
        restingMs_ = 0;
        return;
    }
    restingMs_ += options_.glanceMs;
    if (restingMs_ < options_.readMs) return;
    reading_ = nullptr;
    if (screen_->screen() == KestrovanLiveness::Screen::ConsentGate) {
        consentPressed_ = true;
    } else {
        ++locationAnswers_;
    }
    tap(*button);
}

void GateHands::tap(QQuickItem& button) {
    ++taps_;
    if (onTap_) onTap_(button.property("text").toString().toStdString());
    // The event goes to the window, so the button's centre is turned into scene coordinates, which
    // serve as both local and scene position.
    const QPointF at = button.mapToScene(QPointF(button.width() / 2, button.height() / 2));
    const QPointF global = window_->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier,
                      QPointingDevice::primaryPointingDevice());
    QCoreApplication::sendEvent(window_, &press);
    // The release keeps the two points and not the button, which may be gone by then.
    QTimer::singleShot(options_.pressMs, this, [this, at, global] {
        if (!window_) return;
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier,
                            QPointingDevice::primaryPointingDevice());
        QCoreApplication::sendEvent(window_, &release);
    });
}

}  // namespace kestrovan::host
