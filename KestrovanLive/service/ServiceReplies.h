#pragma once
// Pure readers of the service's replies and the writer of request bodies, apart from any
// transfer so that each can be tested and fuzzed on its own.

#include "KestrovanLive/platform/value/Value.h"
#include "KestrovanLive/service/ResolvedEncKey.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrovan {

/// Reply bytes kept in a service error's description.
inline constexpr std::size_t serviceErrorBodyLimit = 300;
/// Nesting depth of lists and maps accepted in a reply; deeper replies do not parse.
inline constexpr std::size_t replyMaxDepth = 64;

/// The description of a refused call: path + " -> " + status + ": " + the first 300 bytes
/// of `body` when they are valid UTF-8, else nothing after ": ".
std::string serviceErrorDescription(std::string_view path, int status, std::string_view body);

/// The reply object of a service call: `status` 200 to 299 and a JSON body give the
/// object, or an empty object for any other JSON value; throws ReplyParseError for an
/// accepted reply that is not JSON (or nested deeper than `replyMaxDepth`) and
/// ServiceError for every other status.
Value readServiceReply(std::string_view path, int status, std::string_view body);

/// The "consent_id" of a consent reply when it is text, else "".
std::string consentIdOf(const Value& reply);

/// The key of a key-endpoint reply: status exactly 200, a JSON object with text
/// "keyId" and "publicKey" (and "sessionId" when `sessionKey`), the key exchange from
/// "algorithm"."keyExchange" when that is text, else derived from the key
/// (`keyExchangeFor`). None for anything else. The session identifier is empty unless
/// `sessionKey`.
std::optional<ResolvedEncKey> readKeyReply(int status, std::string_view body, bool sessionKey);

/// The compact JSON text of a request body. Throws BodyEncodingError for a value JSON
/// cannot hold: a number that is not finite, or binary data.
std::string encodeJsonBody(const Value& body);

}  // namespace kestrovan
