#pragma once
// One sample of the device's motion, as a motion source reports it.

namespace kestrovan {

/// Three components along the device's axes.
struct Vector3 {
    double x = 0;
    double y = 0;
    double z = 0;

    friend bool operator==(const Vector3&, const Vector3&) = default;
};

/// The device's orientation in radians.
struct Attitude {
    double yaw = 0;    ///< about the axis out of the screen
    double pitch = 0;  ///< about the device's x axis (the screen tips forwards or back)
    double roll = 0;   ///< about the device's y axis (the screen tips sideways)

    friend bool operator==(const Attitude&, const Attitude&) = default;
};

/// One motion sample.
struct DeviceMotion {
    Vector3 rotationRate;      ///< radians per second
    Vector3 userAcceleration;  ///< in g (9.80665 m/s²), gravity removed
    Attitude attitude;

    friend bool operator==(const DeviceMotion&, const DeviceMotion&) = default;
};

}  // namespace kestrovan
