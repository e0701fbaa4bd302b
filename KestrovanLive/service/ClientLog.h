#pragma once
// The remote client log: one small fire-and-forget JSON POST per notable session event,
// never awaited, never retried, with no effect on the caller whatever happens to it.
//
// The configuration is process-wide: the latest `configureClientLog` applies to every
// controller. Call both operations on the main thread (they are also safe elsewhere).

#include "KestrovanLive/platform/device/DeviceFacts.h"
#include "KestrovanLive/platform/runtime/MainLoop.h"
#include "KestrovanLive/platform/value/Value.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrovan {

/// Path of the log, appended to the configured base URL as it is.
inline constexpr std::string_view clientLogPath = "/v1/clientlog";
/// Idle time-out of each event's transfer (HttpRequest::timeout).
inline constexpr Duration clientLogTimeout = std::chrono::seconds(6);
/// Longest message sent, in extended grapheme clusters.
inline constexpr std::size_t clientLogMessageLimit = 300;

/// Stores the base URL (exactly as given) and the switch, and builds the device
/// description "ua" (`clientLogUserAgent` of this machine and `version`).
void configureClientLog(std::string baseURL, std::string_view version, bool enabled);

/// Sends one event, or nothing when the log is off, its base URL is empty or base URL +
/// "/v1/clientlog" is not an http(s) URL: POST {"stage", "level", "message" (cut to 300
/// characters), "ua", "extra" (only when it is an object with entries)} with
/// "Content-Type: application/json", a 6 s time-out and the common headers, on the log's
/// own ephemeral HTTP session. Returns at once; never throws; the reply is ignored.
void clientLog(std::string_view stage, std::string_view level, std::string_view message,
               const Value& extra = Value::object());

/// Waits until every event sent so far has been answered or has failed, at most `limit`;
/// whether they have. For a host that exits right after a session, and for tests.
bool flushClientLog(Duration limit = std::chrono::seconds(60));

/// The device description: OS name and version, machine, library version, as
/// "Debian GNU/Linux 12; x86_64; KestrovanLive/ios-2.0.0-beta.69".
std::string clientLogUserAgent(const DeviceFacts& facts, std::string_view version);

/// The first `count` extended grapheme clusters of the UTF-8 `text` (all of it when it has
/// no more). Ill-formed bytes each count as one character and are kept as they are.
std::string firstGraphemes(std::string_view text, std::size_t count);

/// The event body as sent (before serialisation).
Value clientLogEvent(std::string_view stage, std::string_view level, std::string_view message, const Value& extra,
                     std::string_view ua);

}  // namespace kestrovan
