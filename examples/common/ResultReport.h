#pragma once
// What the example hosts show and print of the one result: the result dictionary, and what
// the service reads of it (the opened envelope of a sealed result, the payload of an
// images-only one), and what the in-process service decided.

#include "KestrovanLive/platform/value/Value.h"
#include "KestrovanLive/session/ResultDelivery.h"
#include "KestrovanLive/shared/KestrovanResult.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrovan::devserver {
class DevServer;
}

namespace kestrovan::examples {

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
    /// The report as the command-line hosts print it, one entry a block: the dictionary,
    /// then what the service read; long texts shortened unless `full`.
    std::vector<std::string> printed(bool full) const;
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

/// A printed block: a blank line, "== " and `title`, then `value` as indented JSON (its long
/// texts shortened unless `full`).
std::string titledJson(const std::string& title, const Value& value, bool full);

/// "sealed", "images-only" or "plain".
const char* formName(DeliveryForm form);

}  // namespace kestrovan::examples
