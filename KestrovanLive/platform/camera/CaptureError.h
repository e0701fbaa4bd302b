#pragma once
// Why a camera could not be opened or stopped delivering.

#include <stdexcept>
#include <string>

namespace kestrovan {

/// A camera that cannot be used, or failed while it streamed.
class CaptureError : public std::runtime_error {
public:
    enum class Kind {
        accessDenied,  ///< the user may not open the device (EACCES, EPERM)
        busy,          ///< another program holds the device (EBUSY)
        missing,       ///< no such device, or no source file
        unsupported,   ///< not a video capture device, or no format the engine reads
        deviceLost,    ///< the device went away while streaming (ENODEV, EIO)
        failed,        ///< any other failure
    };

    CaptureError(Kind kind, const std::string& message, int errnoValue = 0)
        : std::runtime_error(message), kind_(kind), errno_(errnoValue) {}

    Kind kind() const noexcept { return kind_; }
    /// The system error behind the failure; 0 when there is none.
    int errnoValue() const noexcept { return errno_; }

private:
    Kind kind_;
    int errno_;
};

}  // namespace kestrovan
