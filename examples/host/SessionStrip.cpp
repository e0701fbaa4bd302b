/*
 * Turns session events into a timed log and a set of window pictures linked to it. A pictured
 * event is queued by its index in the log, and a single-shot timer decides when the window is
 * grabbed. One grab serves the whole queue, whether the timer, a user action or a flush sets it
 * off. The log and the contact sheet are then built from what has been gathered so far.
 */
#include "examples/host/SessionStrip.h"

#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace kestrovan::host {
namespace {

QString stamp(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return QString::fromLatin1(text);
}

}  // namespace

SessionStrip::SessionStrip(QQuickWindow& window, Options options) : window_(&window), options_(options) {
    clock_.start();
    settle_.setSingleShot(true);
    connect(&settle_, &QTimer::timeout, this, &SessionStrip::grab);
}

double SessionStrip::seconds() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e9; }

void SessionStrip::note(const std::string& kind, const std::string& text, bool pictured, int settleMs) {
    entries_.push_back(Entry{.seconds = seconds(), .kind = kind, .text = text, .picture = std::nullopt});
    if (!pictured) return;
    pending_.push_back(entries_.size() - 1);
    // A later event never cuts short the settling of an earlier one (a stage's transition).
    const int settle = settleMs >= 0 ? settleMs : options_.settleMs;
    // Restarting replaces the running deadline, hence the maximum: with 600 ms left, a 250 ms
    // event keeps 600, but with 100 ms left it extends the wait to 250.
    settle_.start(settle_.isActive() ? std::max(settle_.remainingTime(), settle) : settle);
}

void SessionStrip::noteAction(const std::string& kind, const std::string& text) {
    entries_.push_back(Entry{.seconds = seconds(), .kind = kind, .text = text, .picture = std::nullopt});
    pending_.push_back(entries_.size() - 1);
    // Events still settling are in the same queue, so they share this picture and need no timer of
    // their own.
    settle_.stop();
    grab();
}

void SessionStrip::flush() {
    if (!settle_.isActive()) return;
    settle_.stop();
    grab();
}

void SessionStrip::grab() {
    if (pending_.empty()) return;
    // The queue is emptied before the early returns, so events whose grab fails or exceeds the
    // limit stay without a picture and are not retried.
    std::vector<std::size_t> shown = std::exchange(pending_, {});
    if (!window_ || static_cast<int>(pictures_.size()) >= options_.maxPictures) return;
    QImage image = window_->grabWindow();
    if (image.isNull()) return;
    const Entry& last = entries_[shown.back()];
    const QString caption = stamp(last.seconds) + "  " + QString::fromStdString(last.kind) + "\n" +
                            QString::fromStdString(last.text);
    const int index = static_cast<int>(pictures_.size());
    for (std::size_t e : shown) entries_[e].picture = index;
    pictures_.push_back(StripPicture{.image = std::move(image), .caption = caption});
    // Kept in step with pictures_, since log() reads both by one index; this is the time of the
    // grab, while the caption carries the event's.
    pictureTimes_.push_back(seconds());
}

Value SessionStrip::log() const {
    Value events = Value::array();
    for (const Entry& e : entries_) {
        Value item = {{"t", e.seconds}, {"kind", e.kind}, {"text", e.text}};
        if (e.picture) item["picture"] = *e.picture;
        events.push_back(std::move(item));
    }
    Value pictures = Value::array();
    for (std::size_t i = 0; i < pictures_.size(); ++i) {
        pictures.push_back({{"index", i},
                            {"t", pictureTimes_[i]},
                            {"width", pictures_[i].image.width()},
                            {"height", pictures_[i].image.height()},
                            {"caption", pictures_[i].caption.toStdString()}});
    }
    return {{"events", std::move(events)}, {"pictures", std::move(pictures)}};
}

QImage SessionStrip::sheet(const SheetLayout& layout) const { return contactSheet(pictures_, layout); }

}  // namespace kestrovan::host
