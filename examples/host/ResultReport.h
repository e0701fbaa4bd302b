#pragma once
// What the host shows and prints of the one result: the result dictionary, and what the
// service reads of it (the opened envelope of a sealed result, the payload of an
// images-only one).

#include "KestrovanLive/platform/value/Value.h"
#include "KestrovanLive/session/ResultDelivery.h"
#include "KestrovanLive/shared/KestrovanResult.h"

#include <optional>
#include <string>

namespace kestrovan::devserver {
class DevServer;
}

namespace kestrovan::host {

struct ResultReport {
    DeliveryForm form = DeliveryForm::sealed;
    /// The dictionary a dictionary host receives (`resultDict`).
    Value dictionary;
    /// A sealed result opened with the reference service's keys: {"version", "algorithm",
    /// "key_id", "session_id", "plaintext"} with the plaintext parsed when it is JSON.
    std::optional<Value> opened;
    /// Why a sealed result did not open.
    std::optional<std::string> openError;
    /// The payload of an images-only result.
    std::optional<Value> imagesPayload;

    /// Everything, as one JSON object for the session log.
    Value json() const;
};

/// The report of `result` in the form `form`; a sealed result is opened with `opener`'s keys
/// (the keys a `kv-devserver serve` started with its defaults holds too).
ResultReport reportResult(const KestrovanResult& result, DeliveryForm form, const devserver::DevServer& opener);

/// What the in-process service decided about the last verification it received, and why
/// (hosts never see this in the sealed and images-only forms); none before a verification.
std::optional<Value> serviceVerdict(const devserver::DevServer& server);

/// `value` with every text longer than 120 characters (the base64 images) cut to its first
/// characters and its length.
Value shortened(const Value& value);

/// "sealed", "images-only" or "plain".
const char* formName(DeliveryForm form);

}  // namespace kestrovan::host
