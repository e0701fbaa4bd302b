/*
 * Serves the compiled-in public key as text and as a ready record, both from one build constant.
 */
#include "KestrovanLive/service/BuiltinKey.h"

#include "KestrovanLive/BuildSettings.h"

#include <string>

namespace kestrovan {

// A 550-byte DER key gives 4 * ceil(550 / 3) = 736 characters; any other length stops the build.
static_assert(std::string_view(build::builtinRsaPublicKeyB64).size() == builtinPublicKeyLength,
              "KV_BUILTIN_RSA_PUBLIC_KEY_FILE must hold an RSA-4096 public key");

std::string_view builtinPublicKeyB64() { return build::builtinRsaPublicKeyB64; }

const ResolvedEncKey& builtinEncKey() {
    // A local static is initialised once, even with concurrent first calls.
    static const ResolvedEncKey key{keyFingerprint(builtinPublicKeyB64()), std::string(builtinPublicKeyB64()),
                                    std::string(keyExchangeRsa), std::string()};
    return key;
}

}  // namespace kestrovan
