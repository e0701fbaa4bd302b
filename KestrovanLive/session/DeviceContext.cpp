/*
 * Assembles the device, network and location parts of a session's context, both as one record and
 * as separate pieces. buildDeviceContext layers the device record from its fixed entries and two
 * merges, then copies the finished parts into the record.
 */
#include "KestrovanLive/session/DeviceContext.h"

namespace kestrovan {

namespace {

// Assigning by key overwrites, so the order of calls decides who wins: an "os_version" in the
// device information replaces the one from the facts.
void mergeInto(Value& target, const Value& source) {
    if (!source.is_object()) return;
    for (const auto& [key, value] : source.items()) target[key] = value;
}

}  // namespace

Value deviceFixedEntries(const DeviceFacts& facts) {
    Value device = Value::object();
    device["platform"] = "linux";
    device["os"] = facts.osName;
    device["os_version"] = facts.osVersion;
    device["model"] = facts.model;
    device["manufacturer"] = facts.manufacturer;
    return device;
}

Value locationRecord(const LocationFix& fix) {
    Value location = Value::object();
    location["lat"] = fix.lat;
    location["lng"] = fix.lng;
    location["accuracy_m"] = fix.accuracyM;
    return location;
}

DeviceContext buildDeviceContext(const DeviceContextInputs& inputs) {
    DeviceContext context;
    context.device = deviceFixedEntries(inputs.facts);
    mergeInto(context.device, inputs.tamperChecks);
    mergeInto(context.device, inputs.deviceInfo);
    context.network = inputs.network.is_object() ? inputs.network : Value::object();

    context.record = Value::object();
    // Copied only after both merges; a later change to context.device would not reach the record.
    context.record["device"] = context.device;
    context.record["network"] = context.network;
    context.record["timing"] = Value::object();
    if (inputs.location) {
        context.location = locationRecord(*inputs.location);
        context.record["location"] = *context.location;
    }
    return context;
}

}  // namespace kestrovan
