#include "KestrovanLive/screens/qt/EnginePreview.h"

#include "KestrovanLive/capture/FaceCamera.h"
#include "KestrovanLive/screens/qt/LivenessState.h"
#include "KestrovanLive/screens/qt/TextureFill.h"

#include <QImage>
#include <QMetaObject>
#include <QQuickWindow>
#include <QSGImageNode>

#include <atomic>
#include <mutex>

namespace kestrovan {

/// Carries "a frame arrived" from the camera queue to the item while the item lives. The
/// item detaches itself under the lock before it goes, so no callback reaches a dead item.
struct EnginePreview::Relay {
    std::mutex lock;
    EnginePreview* item = nullptr;
    std::atomic<bool> queued{false};

    void frameArrived() {
        if (queued.exchange(true)) return;  // one wake at a time
        std::lock_guard guard(lock);
        if (!item) return;
        QMetaObject::invokeMethod(
            item,
            [this, item = item] {
                queued = false;
                item->update();
            },
            Qt::QueuedConnection);
    }
};

namespace {

/// The bitmap's pixels as a QImage, without a copy: the image keeps the pixels alive.
QImage imageOf(const Bitmap& frame) {
    auto keep = std::make_unique<Bitmap>(frame);
    const Bitmap& pixels = *keep;
    // B, G, R, A bytes are 0xAARRGGBB words on this (little-endian) machine; camera frames
    // are opaque.
    return QImage(
        pixels.data(), pixels.width(), pixels.height(), static_cast<qsizetype>(pixels.stride()), QImage::Format_RGB32,
        [](void* held) { std::unique_ptr<Bitmap> adopted(static_cast<Bitmap*>(held)); }, keep.release());
}

}  // namespace

EnginePreview::EnginePreview(QQuickItem* parent) : QQuickItem(parent), relay_(std::make_shared<Relay>()) {
    setFlag(ItemHasContents, true);
    relay_->item = this;
}

EnginePreview::~EnginePreview() {
    {
        std::lock_guard guard(relay_->lock);
        relay_->item = nullptr;
    }
    if (preview_) preview_->setOnFrame(nullptr);
}

void EnginePreview::setState(LivenessState* state) {
    if (state_ == state) return;
    state_ = state;
    if (state_) setCamera(state_->controller().camera());
    emit stateChanged();
}

void EnginePreview::setCamera(FaceCamera& camera) { attach(camera.makePreview()); }

void EnginePreview::attach(std::shared_ptr<CameraPreview> preview) {
    if (preview_) preview_->setOnFrame(nullptr);
    preview_ = std::move(preview);
    if (preview_) preview_->setOnFrame([relay = relay_] { relay->frameArrived(); });
    update();
}

void EnginePreview::setMirrored(bool mirrored) {
    if (mirrored_ == mirrored) return;
    mirrored_ = mirrored;
    emit mirroredChanged();
    update();
}

QSGNode* EnginePreview::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGImageNode*>(old);
    if (preview_) {
        const std::uint64_t count = preview_->frameCount();
        if (count != shownFrame_) {
            if (const std::optional<Bitmap> frame = preview_->latestFrame()) {
                QSGTexture* texture = window()->createTextureFromImage(imageOf(*frame), QQuickWindow::TextureIsOpaque);
                if (!node) {
                    node = window()->createImageNode();
                    node->setOwnsTexture(true);
                    node->setFiltering(QSGTexture::Linear);
                }
                node->setTexture(texture);
                frameSize_ = QSizeF(frame->width(), frame->height());
                shownFrame_ = count;
                ++uploads_;
            }
        }
    }
    if (!node) return nullptr;
    node->setTextureCoordinatesTransform(mirrored_ ? QSGImageNode::MirrorHorizontally : QSGImageNode::NoTransform);
    node->setRect(boundingRect());
    node->setSourceRect(aspectFillSource(frameSize_, size()));
    return node;
}

}  // namespace kestrovan
