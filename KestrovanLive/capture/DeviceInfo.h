#pragma once
// The device information record sent in the device context: cameras, host application,
// attestation support, memory and battery, measured when asked.

#include "KestrovanLive/platform/attest/AttestationProvider.h"
#include "KestrovanLive/platform/host/HostBundle.h"
#include "KestrovanLive/platform/value/Value.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace kestrovan {

/// Where `deviceInfo` looks; the defaults are this machine's.
struct DeviceInfoSources {
    std::filesystem::path devRoot = "/dev";
    std::filesystem::path powerSupplyRoot = "/sys/class/power_supply";
    /// Null: the host's main bundle.
    std::shared_ptr<const HostBundle> bundle;
    /// Null: the library's provider (`AttestationProvider::current()`; on Linux unsupported).
    std::shared_ptr<const AttestationProvider> attestation;
};

/// The battery as the power-supply class reports it.
struct BatteryState {
    /// Charge from 0 to 1; none when unknown.
    std::optional<double> level;
    /// Charging, or full on the charger.
    bool charging = false;

    friend bool operator==(const BatteryState&, const BatteryState&) = default;
};

/// The record: "num_cameras", "package_name", "host_application",
/// "supports_hardware_attestation", "total_memory_bytes", "battery_level" (only when
/// known) and "battery_charging". Nothing fails: unknown values are absent or neutral
/// (0 cameras, "" identifier, false flags).
Value deviceInfo(const DeviceInfoSources& sources = {});

/// Video capture devices: the "video<N>" entries of `devRoot` that open and answer
/// VIDIOC_QUERYCAP with a (single- or multi-planar) capture capability. An entry that
/// cannot be opened or queried is skipped.
int countCaptureDevices(const std::filesystem::path& devRoot);

/// The first system battery (in entry-name order) of a power-supply folder: an entry whose
/// "type" is "Battery", whose "scope" is not "Device" (a peripheral's battery) and whose
/// "present" is not "0". Level from "capacity" (percent, clamped to 0...100), else from
/// "energy_now"/"energy_full" or "charge_now"/"charge_full"; charging when "status" is
/// "Charging" or "Full". Missing or malformed files give an unknown level and not charging.
BatteryState readBattery(const std::filesystem::path& powerSupplyRoot);

/// Physical memory in bytes; 0 when the system does not say.
std::uint64_t physicalMemoryBytes();

}  // namespace kestrovan
