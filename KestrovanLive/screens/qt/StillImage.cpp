/*
 * Shows an image through one texture node, cropped to the item's aspect ratio. The setter stores
 * and marks the image; the next `updatePaintNode` makes the texture, while a mere resize only
 * changes the rectangles.
 */
#include "KestrovanLive/screens/qt/StillImage.h"

#include "KestrovanLive/screens/qt/TextureFill.h"

#include <QQuickWindow>
#include <QSGImageNode>

namespace kestrovan {

StillImage::StillImage(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void StillImage::setImage(const QImage& image) {
    // Compares identity, not pixels: copies that share their data count as the same image.
    if (image.cacheKey() == image_.cacheKey()) return;
    image_ = image;
    imageDirty_ = true;
    emit imageChanged();
    update();
}

QSGNode* StillImage::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGImageNode*>(old);
    if (image_.isNull()) {
        // The node stays (it may come back with the next image) but covers nothing.
        imageDirty_ = false;
        if (node) node->setRect(QRectF());
        return node;
    }
    if (!node) {
        node = window()->createImageNode();
        // The node deletes its texture when another replaces it.
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        // A new node has no texture, even if the image is unchanged.
        imageDirty_ = true;
    }
    if (imageDirty_) {
        node->setTexture(window()->createTextureFromImage(image_));
        imageDirty_ = false;
    }
    node->setRect(boundingRect());
    node->setSourceRect(aspectFillSource(image_.size(), size()));
    return node;
}

}  // namespace kestrovan
