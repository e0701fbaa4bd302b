#pragma once
// The description of the device, its network and its location sent with a verification
// request and kept for the result payload.

#include "KestrovanLive/capture/LocationServices.h"
#include "KestrovanLive/platform/device/DeviceFacts.h"
#include "KestrovanLive/platform/value/Value.h"

#include <optional>

namespace kestrovan {

/// Everything the device context is made of, measured by the caller.
struct DeviceContextInputs {
    /// Operating system, model and maker of this machine.
    DeviceFacts facts;
    /// Results of anti-tamper checks, merged into the device record first (an object; the
    /// library runs none, so this is normally empty).
    Value tamperChecks = Value::object();
    /// The device information record (`deviceInfo`), merged after the tamper checks.
    Value deviceInfo = Value::object();
    /// The network monitor's snapshot; the empty record when there is no path yet.
    Value network = Value::object();
    /// The session's location (`sessionLocation`), when one is known.
    std::optional<LocationFix> location;
};

/// The device context and the parts the controller keeps as its "last" fields.
struct DeviceContext {
    /// {"device", "network", "timing" (empty), "location" (only when known)}.
    Value record;
    /// The device record (`lastDevice`).
    Value device;
    /// The network record (`lastNetwork`).
    Value network;
    /// The location record (`lastLocation`); none when no location is known, in which
    /// case the controller keeps its earlier one.
    std::optional<Value> location;
};

/// The device record's fixed entries for this machine, in this order: "platform"
/// ("linux"), "os" (the system's name), "os_version", "model", "manufacturer".
Value deviceFixedEntries(const DeviceFacts& facts);

/// {"lat", "lng", "accuracy_m"}, all numbers.
Value locationRecord(const LocationFix& fix);

/// Builds the device context: the fixed entries, then the tamper checks and the device
/// information merged in (a merged key replaces an existing one); the network snapshot
/// (anything but an object counts as the empty record); an empty "timing"; the location
/// when known. Non-object merge inputs are ignored.
DeviceContext buildDeviceContext(const DeviceContextInputs& inputs);

}  // namespace kestrovan
