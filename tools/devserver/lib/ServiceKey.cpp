/*
 * Derives a key's published fields once, in the constructor: the exchange name, then the SPKI,
 * then its Base64 and fingerprint, which both read spki_. An unsupported key throws before
 * anything is encoded.
 */
#include "tools/devserver/lib/ServiceKey.h"

#include "tools/devserver/lib/DevServerError.h"

#include <utility>

namespace kestrovan::devserver {

ServiceKey::ServiceKey(PkeyPtr key) : key_(std::move(key)) {
    if (!key_) {
        throw DevServerError("no key");
    }
    if (isP256(*key_)) {
        ec_ = true;
        keyExchange_ = "ECIES-P256";
    } else if (isRsa(*key_)) {
        keyExchange_ = "RSA-" + std::to_string(keyBits(*key_));
    } else {
        throw DevServerError("the service's keys must be RSA or P-256");
    }
    spki_ = devserver::spkiDer(*key_);
    spkiB64_ = base64Encode(spki_);
    keyId_ = keyFingerprint(spki_);
}

}  // namespace kestrovan::devserver
