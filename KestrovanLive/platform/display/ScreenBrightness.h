#pragma once
// The screen's brightness, which the capture screen raises to light the user's face.

#include <filesystem>
#include <memory>

namespace kestrovan {

/// The main screen's brightness, 0 (darkest) to 1 (brightest). Main thread.
/// Implementations: `BacklightBrightness` (a backlight device of this machine),
/// `RecordedBrightness` (no backlight: the value is only remembered) and, for tests,
/// `RecordingBrightness`.
class ScreenBrightness {
public:
    ScreenBrightness() = default;
    ScreenBrightness(const ScreenBrightness&) = delete;
    ScreenBrightness& operator=(const ScreenBrightness&) = delete;
    virtual ~ScreenBrightness() = default;

    /// The current brightness.
    virtual double brightness() const = 0;
    /// Sets the brightness (clamped to 0..1).
    virtual void setBrightness(double value) = 0;

    /// This machine's screen: its backlight when it has one under `backlightRoot`, else a
    /// remembered value that starts at 1.
    static std::unique_ptr<ScreenBrightness> standard(
        const std::filesystem::path& backlightRoot = "/sys/class/backlight");
};

/// A screen whose brightness cannot be changed: it remembers the last value set.
class RecordedBrightness final : public ScreenBrightness {
public:
    explicit RecordedBrightness(double initial = 1.0);
    double brightness() const override { return value_; }
    void setBrightness(double value) override;

private:
    double value_;
};

/// Clamps to 0..1; NaN gives 0.
double clampBrightness(double value) noexcept;

}  // namespace kestrovan
