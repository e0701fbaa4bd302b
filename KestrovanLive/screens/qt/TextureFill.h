#pragma once
// Internal: how a picture fills an item with its aspect ratio kept, cropping what overflows.

#include <QRectF>
#include <QSizeF>

namespace kestrovan {

/// The part of a `picture`-sized source that fills `frame`: all of one dimension and the
/// centred middle of the other.
inline QRectF aspectFillSource(const QSizeF& picture, const QSizeF& frame) {
    if (picture.isEmpty() || frame.isEmpty()) return QRectF(QPointF(0, 0), picture);
    const double pictureAspect = picture.width() / picture.height();
    const double frameAspect = frame.width() / frame.height();
    if (pictureAspect > frameAspect) {
        const double width = picture.height() * frameAspect;
        return {(picture.width() - width) / 2, 0, width, picture.height()};
    }
    const double height = picture.width() / frameAspect;
    return {0, (picture.height() - height) / 2, picture.width(), height};
}

}  // namespace kestrovan
