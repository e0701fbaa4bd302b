#pragma once
// The camera engine's live preview in the capture screen's window.

#include "KestrovanLive/capture/CameraPreview.h"
#include "KestrovanLive/platform/image/Bitmap.h"
#include "KestrovanLive/screens/qt/LivenessState.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace kestrovan {

class FaceCamera;

/// Shows the newest frame of a `CameraPreview`, mirrored (the user sees themselves as in a
/// mirror) and filling the item with its aspect ratio kept. The preview is made once, when
/// the item gets its camera (`state`'s controller's camera, or `setCamera`). A frame that
/// arrives on the camera queue only asks for a new frame of the window; the upload happens
/// on the render thread while the scene is synchronised: the newest frame's pixels (shared,
/// not copied) become a scene-graph texture, at most once per new frame.
class EnginePreview : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(kestrovan::LivenessState* state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY mirroredChanged)

public:
    explicit EnginePreview(QQuickItem* parent = nullptr);
    ~EnginePreview() override;

    LivenessState* state() const { return state_; }
    void setState(LivenessState* state);
    /// Makes the preview of `camera` (which must outlive nothing: the preview is shared).
    void setCamera(FaceCamera& camera);
    bool mirrored() const { return mirrored_; }
    void setMirrored(bool mirrored);

    /// Frames uploaded so far (render thread's count, read after a frame was rendered).
    std::uint64_t uploads() const { return uploads_.load(); }

signals:
    void stateChanged();
    void mirroredChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

private:
    struct Relay;

    void attach(std::shared_ptr<CameraPreview> preview);

    QPointer<LivenessState> state_;
    bool mirrored_ = true;
    std::shared_ptr<CameraPreview> preview_;
    std::shared_ptr<Relay> relay_;
    // Render thread (while the GUI thread waits).
    std::uint64_t shownFrame_ = 0;
    QSizeF frameSize_;
    std::atomic<std::uint64_t> uploads_{0};
};

}  // namespace kestrovan
