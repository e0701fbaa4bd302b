#pragma once
// The result key built into the library: the service operator's RSA-4096 public key
// (build setting KV_BUILTIN_RSA_PUBLIC_KEY_FILE). Only the public half is ever built in.

#include "KestrovanLive/service/ResolvedEncKey.h"

#include <cstddef>
#include <string_view>

namespace kestrovan {

/// Characters of the base64 DER SubjectPublicKeyInfo of an RSA-4096 key.
inline constexpr std::size_t builtinPublicKeyLength = 736;

/// The built-in key as one line of base64 of its DER SubjectPublicKeyInfo.
std::string_view builtinPublicKeyB64();

/// The built-in key's record: key identifier = its fingerprint (computed once),
/// "RSA-4096", no session identifier.
const ResolvedEncKey& builtinEncKey();

}  // namespace kestrovan
