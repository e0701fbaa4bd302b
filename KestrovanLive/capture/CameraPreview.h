#pragma once
// A live view of an engine's capture, for a UI layer to draw from.

#include "KestrovanLive/platform/image/Bitmap.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace kestrovan {

/// Holds the newest frame an engine has converted since the preview was made, and tells
/// the UI when one arrives. The engine presents frames on its camera queue; a UI thread
/// reads them. The UI also tells the preview the size it lays it out at. All operations
/// are thread-safe. The engine keeps only a weak reference: dropping the last owner ends
/// the preview.
class CameraPreview {
public:
    /// Called on the engine's camera queue after each new frame; a UI posts from there to
    /// its own thread and reads `latestFrame()` when it draws.
    using FrameArrived = std::function<void()>;

    /// The bounds of the view in the UI's units (points).
    struct Size {
        double width = 0;
        double height = 0;

        friend bool operator==(const Size&, const Size&) = default;
    };

    /// Called on the UI's thread after each layout, with the new size, for the engine.
    using LaidOut = std::function<void(Size)>;

    CameraPreview() = default;
    CameraPreview(const CameraPreview&) = delete;
    CameraPreview& operator=(const CameraPreview&) = delete;

    /// The newest frame, or none before the first one.
    std::optional<Bitmap> latestFrame() const;

    /// Frames presented so far, so that a UI can tell whether it has drawn the newest.
    std::uint64_t frameCount() const;

    /// Replaces the callback (none stops the calls). It is never called with the
    /// preview's lock held, so it may read the preview.
    void setOnFrame(FrameArrived onFrame);

    /// Stores a new frame and calls the callback. Called by the engine.
    void present(const Bitmap& frame);

    /// The size of the last layout; zero before the first one.
    Size size() const;

    /// Stores the size the UI lays the view out at and calls the layout callback. Called
    /// by the UI on its thread.
    void layout(Size size);

    /// Replaces the layout callback (none stops the calls); never called with the
    /// preview's lock held. Set by the engine that made the preview.
    void setOnLayout(LaidOut onLayout);

private:
    mutable std::mutex lock_;
    std::optional<Bitmap> latest_;
    std::uint64_t count_ = 0;
    FrameArrived onFrame_;
    Size size_;
    LaidOut onLayout_;
};

}  // namespace kestrovan
